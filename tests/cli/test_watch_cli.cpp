// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert's watch folder, claims and plans run as a user or a
// scheduler runs them: files there at the start, restarts after a stop, slow
// writers, files rewritten while they convert, two watchers on one folder,
// folders made later, a plan run twice with a worker killed; and the names
// and folders the system refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <QJsonArray>
#include <QJsonObject>

#include "BackgroundProgram.h"
#include "JsonLines.h"
#include "RunProgram.h"
#include "support/MediaMaker.h"

using namespace kolmo::clitest;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The outputs in a folder and below, relative to it (the record and its lock left out).
std::set<std::string> outputsIn(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().filename().string()[0] != '.')
            found.insert(it->path().lexically_relative(folder).string());
    return found;
}

using Lines = std::vector<std::string>;

std::function<bool(const Lines&)> containing(const std::string& text, std::size_t n = 1) {
    return [text, n](const Lines& lines) {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                   return l.find(text) != std::string::npos;
               })) >= n;
    };
}

const auto fileEvents = [](std::size_t n) { return containing("{\"event\":\"file\"", n); };
const auto watching = containing("Watching ");
const auto converting = containing("\"event\":\"progress\"");
// A report from the middle of a conversion (the last one says 100 % as the
// file ends): a worker killed then has its output half written.
const auto midway = [](const Lines& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("\"event\":\"progress\"") != std::string::npos && l.find("\"percent\":100") == std::string::npos;
    });
};

class WatchCli : public ::testing::Test {
protected:
    std::map<std::string, std::string> env() const {
        return {{"HOME", (dir.path() / "home").string()},
                {"KOLMO_CONFIG_DIR", (dir.path() / "config").string()},
                {"XDG_STATE_HOME", (dir.path() / "state").string()},
                {"KOLMO_DATA_DIR", ""}};
    }
    // A clip made once per length and container, copied where it is wanted.
    fs::path clip(double seconds, const std::string& ext = "mp4") {
        const fs::path made = dir.path() / "clips" / (std::to_string(static_cast<int>(seconds * 10)) + "." + ext);
        if (!fs::exists(made)) {
            fs::create_directories(made.parent_path());
            ClipSpec spec;
            spec.durationSeconds = seconds;
            if (ext == "ts") spec.container = "mpegts";  // readable while half written
            makeClip(made, spec);
        }
        return made;
    }
    std::vector<std::string> watchArgs(const std::string& profile, std::vector<std::string> more = {}) const {
        std::vector<std::string> args{"--watch", in.string(), "--profile", profile, "--out", out.string(),
                                      "--json", "--settle", "0.4", "--poll", "0.1"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Ends a watch and checks its summary; returns its file events.
    std::vector<QJsonObject> stop(BackgroundProgram& watch, int status, int converted) {
        watch.Signal(SIGTERM);
        EXPECT_EQ(watch.Wait(), status) << watch.Errors();
        const std::vector<QJsonObject> lines = jsonLines(watch.Lines());
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return {};
        EXPECT_EQ(lines.back()["event"].toString(), "summary");
        EXPECT_EQ(lines.back()["converted"].toInt(), converted);
        EXPECT_EQ(lines.back()["exit_status"].toInt(), status);
        return events(lines, "file");
    }

    void SetUp() override {
        fs::create_directories(in);
    }

    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
};

}  // namespace

// Files already in the folder are converted at the start, oldest first,
// each once; what is not media is passed over.
TEST_F(WatchCli, FilesThereAtTheStartConvertOnceOldestFirst) {
    fs::copy_file(clip(1), in / "a.mp4");
    fs::copy_file(clip(1), in / "b.mp4");
    std::ofstream(in / "notes.txt") << "not a video";
    fs::last_write_time(in / "b.mp4", fs::last_write_time(in / "a.mp4") - 1h);
    BackgroundProgram watch(KOLMO_CONVERT_EXE, watchArgs("300"), env());
    ASSERT_TRUE(watch.ReadUntil(fileEvents(2))) << watch.Errors();
    std::this_thread::sleep_for(1s);  // time to convert anything twice
    const std::vector<QJsonObject> files = stop(watch, 0, 2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fs::path(files[0]["file"].toString().toStdString()).filename(), "b.mp4") << "the oldest first";
    EXPECT_EQ(fs::path(files[1]["file"].toString().toStdString()).filename(), "a.mp4");
    EXPECT_EQ(outputsIn(out), (std::set<std::string>{"a_(new).mp3", "b_(new).mp3"}));
}

// A stop in the middle of a file removes its part and records nothing: the
// next start converts it, whole, into the name the stop had left free.
TEST_F(WatchCli, AFileInterruptedByAStopConvertsAfterARestart) {
    fs::copy_file(clip(30), in / "long.mp4");
    {
        BackgroundProgram watch(KOLMO_CONVERT_EXE, watchArgs("0"), env());
        ASSERT_TRUE(watch.ReadUntil(converting)) << watch.Errors();
        const std::vector<QJsonObject> files = stop(watch, 0, 0);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0]["outcome"].toString(), "stopped");
        EXPECT_TRUE(outputsIn(out).empty()) << "the part written is removed";
    }
    BackgroundProgram again(KOLMO_CONVERT_EXE, watchArgs("0"), env());
    ASSERT_TRUE(again.ReadUntil(fileEvents(1), 120s)) << again.Errors();
    const std::vector<QJsonObject> files = stop(again, 0, 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["outcome"].toString(), "converted");
    EXPECT_EQ(outputsIn(out), std::set<std::string>{"long_(new).mp4"});
    EXPECT_NEAR(readClip(out / "long_(new).mp4").durationSeconds(), 30.0, 0.5);
}

// A writer that keeps its file open and pauses longer than the settle time:
// the file converts once, from the whole of it, and nothing counts as failed.
TEST_F(WatchCli, ASlowWriterConvertsOnceFromTheWholeFile) {
    const std::string bytes = fileText(clip(2, "ts"));
    BackgroundProgram watch(KOLMO_CONVERT_EXE, watchArgs("300"), env());
    ASSERT_TRUE(watch.ReadUntil(watching)) << watch.Errors();
    {
        std::ofstream writer(in / "slow.ts", std::ios::binary);
        for (std::size_t part = 0; part < 4; ++part) {
            writer << bytes.substr(part * bytes.size() / 4, (part + 1) * bytes.size() / 4 - part * bytes.size() / 4);
            writer.flush();
            std::this_thread::sleep_for(1s);  // more than twice the settle time
        }
    }
    ASSERT_TRUE(watch.ReadUntil(fileEvents(1))) << watch.Errors();
    std::this_thread::sleep_for(1s);
    const std::vector<QJsonObject> files = stop(watch, 0, 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["outcome"].toString(), "converted");
    EXPECT_EQ(outputsIn(out), std::set<std::string>{"slow_(new).mp3"});
    EXPECT_NEAR(readClip(out / "slow_(new).mp3").durationSeconds(), 2.0, 0.1) << "from the whole file";
}

// A file rewritten while it converts: that conversion is stopped and its
// output removed; the file converts once, from what it holds in the end.
TEST_F(WatchCli, AFileRewrittenWhileItConvertsConvertsOnceFromTheFinalContent) {
    fs::copy_file(clip(30), in / "clip.mp4");
    BackgroundProgram watch(KOLMO_CONVERT_EXE, watchArgs("0"), env());
    ASSERT_TRUE(watch.ReadUntil(converting)) << watch.Errors();
    std::ofstream(in / "clip.mp4", std::ios::binary | std::ios::trunc) << fileText(clip(2));
    ASSERT_TRUE(watch.ReadUntil(fileEvents(1))) << watch.Errors();
    std::this_thread::sleep_for(1s);
    const std::vector<QJsonObject> files = stop(watch, 0, 1);
    ASSERT_EQ(files.size(), 1u) << "the interrupted attempt is not reported";
    EXPECT_EQ(files[0]["outcome"].toString(), "converted");
    EXPECT_EQ(outputsIn(out), std::set<std::string>{"clip_(new).mp4"});
    EXPECT_NEAR(readClip(out / "clip_(new).mp4").durationSeconds(), 2.0, 0.2);
}

// Two watchers on one folder, into one output folder (one record): each
// file converts once, by one of them.
TEST_F(WatchCli, TwoWatchersOnOneFolderConvertEachFileOnce) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) fs::copy_file(clip(1), in / name);
    BackgroundProgram first(KOLMO_CONVERT_EXE, watchArgs("300"), env());
    BackgroundProgram second(KOLMO_CONVERT_EXE, watchArgs("300"), env());
    ASSERT_TRUE(first.ReadUntil(watching)) << first.Errors();
    ASSERT_TRUE(second.ReadUntil(watching)) << second.Errors();
    fs::copy_file(clip(1), in / "e.mp4");  // one more while both watch
    for (int i = 0; i < 150 && outputsIn(out).size() < 5; ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(2s);  // time for a second conversion of anything
    int converted = 0;
    std::size_t fileLines = 0;
    for (BackgroundProgram* watch : {&first, &second}) {
        watch->Signal(SIGTERM);
        EXPECT_EQ(watch->Wait(), 0) << watch->Errors();
        const std::vector<QJsonObject> lines = jsonLines(watch->Lines());
        ASSERT_FALSE(lines.empty());
        converted += lines.back()["converted"].toInt();
        fileLines += events(lines, "file").size();
    }
    EXPECT_EQ(converted, 5);
    EXPECT_EQ(fileLines, 5u);
    EXPECT_EQ(outputsIn(out), (std::set<std::string>{"a_(new).mp3", "b_(new).mp3", "c_(new).mp3", "d_(new).mp3",
                                                     "e_(new).mp3"}));
}

// With --recursive, a folder made after the start and one moved in are
// watched; their outputs go into the same folders below the output folder.
TEST_F(WatchCli, FoldersMadeOrMovedInAfterTheStartAreWatchedWithRecursive) {
    fs::create_directories(in / "old");
    fs::copy_file(clip(1), in / "old" / "o.mp4");
    fs::create_directories(dir.path() / "staging" / "moved");
    fs::copy_file(clip(1), dir.path() / "staging" / "moved" / "m.mp4");
    BackgroundProgram watch(KOLMO_CONVERT_EXE, watchArgs("300", {"--recursive"}), env());
    ASSERT_TRUE(watch.ReadUntil(watching)) << watch.Errors();
    fs::create_directories(in / "new" / "deeper");
    fs::copy_file(clip(1), in / "new" / "deeper" / "n.mp4");
    fs::rename(dir.path() / "staging" / "moved", in / "moved");
    ASSERT_TRUE(watch.ReadUntil(fileEvents(3))) << watch.Errors();
    stop(watch, 0, 3);
    EXPECT_EQ(outputsIn(out), (std::set<std::string>{"old/o_(new).mp3", "new/deeper/n_(new).mp3", "moved/m_(new).mp3"}));
}

// A plan's commands stand alone; run twice over, with a worker killed in the
// middle of a file, every file converts once and nothing is left half written.
TEST_F(WatchCli, APlanRunTwiceWithAKilledWorkerConvertsEachFileOnce) {
    fs::create_directories(in / "sub");
    fs::copy_file(clip(1), in / "p it's.mp4");  // quoted for the shell
    fs::copy_file(clip(1), in / "sub" / "q.mp4");
    fs::copy_file(clip(90), in / "sub" / "long.mp4");  // long enough to be killed midway on a fast machine
    const RunResult plan = RunProgram(
        KOLMO_CONVERT_EXE,
        {"--plan", "--recursive", "--profile", "0", "--size", "320x240", "--json", "--out", out.string(), in.string()},
        env());
    ASSERT_EQ(plan.exitCode, 0) << plan.output;
    const std::vector<std::string> lines = splitLines(plan.output);
    ASSERT_EQ(lines.size(), 3u) << plan.output;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("'/", 0), 0u) << "the program by its absolute path: " << line;
        EXPECT_NE(line.find("'--claim' '" + (out / ".kolmo-watch-record").string() + "'"), std::string::npos) << line;
        EXPECT_NE(line.find("'--choices-only'"), std::string::npos) << line;
        EXPECT_NE(line.find("'--para' 'paravideosize=320x240'"), std::string::npos) << "the choices resolved: " << line;
    }
    const std::string longLine = lines[1];  // in name order: p it's.mp4, sub/long.mp4, sub/q.mp4
    ASSERT_NE(longLine.find("long.mp4'"), std::string::npos) << longLine;
    {
        BackgroundProgram killed("/bin/sh", {"-c", "exec " + longLine}, env());
        ASSERT_TRUE(killed.ReadUntil(midway)) << killed.Errors();
        killed.Signal(SIGKILL);
        killed.Wait();
    }
    ASSERT_EQ(outputsIn(out), std::set<std::string>{"sub/long_(new).mp4"}) << "half written by the killed worker";
    for (int round = 0; round < 2; ++round)
        for (const std::string& line : lines) {
            const RunResult r = RunProgram("/bin/sh", {"-c", line}, env());
            EXPECT_EQ(r.exitCode, 0) << r.output;
            const std::vector<QJsonObject> files = events(jsonLines(splitLines(r.output)), "file");
            EXPECT_EQ(files.size(), round == 0 ? 1u : 0u) << "the second round passes over every file: " << r.output;
        }
    EXPECT_EQ(outputsIn(out), (std::set<std::string>{"p it's_(new).mp4", "sub/q_(new).mp4", "sub/long_(new).mp4"}));
    EXPECT_NEAR(readClip(out / "sub" / "long_(new).mp4").durationSeconds(), 90.0, 0.5) << "whole, not the killed part";
    EXPECT_EQ(readClip(out / "sub" / "q_(new).mp4").firstStream(AVMEDIA_TYPE_VIDEO)->width, 320) << "with the choices";
}

// A 255-byte name (the longest a file may have) converts: the output's stem
// is cut on a character's boundary to leave room for the suffix, and the
// conversion's log says so.
TEST_F(WatchCli, TheLongestFileNameConvertsWithAShortenedStem) {
    std::string stem;
    for (int i = 0; i < 125; ++i) stem += "\xc3\xa9";  // é, two bytes
    stem += "x";
    const fs::path source = in / (stem + ".mp4");
    ASSERT_EQ(source.filename().string().size(), 255u);
    fs::copy_file(clip(1), source);
    const RunResult r = RunProgram(KOLMO_CONVERT_EXE, {"--profile", "300", "--out", out.string(), source.string()}, env());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::set<std::string> outputs = outputsIn(out);
    ASSERT_EQ(outputs.size(), 1u) << r.output;
    const std::string name = *outputs.begin();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name, stem.substr(0, 244) + "_(new).mp3") << "cut before a whole character";
    bool logged = false;
    for (const auto& e : fs::directory_iterator(dir.path() / "state" / "kolmo" / "logs"))
        logged = logged || fileText(e.path()).find("name was shortened") != std::string::npos;
    EXPECT_TRUE(logged);
}

// An output folder that cannot be made: each file fails with the system's
// reason, in the table and in its own JSON event.
TEST_F(WatchCli, AnOutputFolderThatCannotBeMadeNamesTheSystemsReason) {
    // Root writes into read-only folders; sysfs refuses even root.
    fs::path readOnly = dir.path() / "ro";
    if (::geteuid() == 0) {
        readOnly = "/sys/kolmo-test-read-only";
    } else {
        fs::create_directories(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const fs::path target = readOnly / "newsub";
    // The reason the system gives for this folder, as the first folder that cannot be made finds it.
    const int made = ::mkdir(readOnly.c_str(), 0755);
    if (made != 0 && errno == EEXIST) ASSERT_NE(::mkdir(target.c_str(), 0755), 0);
    else ASSERT_NE(made, 0);
    const std::string reason = std::strerror(errno);
    fs::copy_file(clip(1), in / "a.mp4");
    for (const bool json : {false, true}) {
        std::vector<std::string> args{"--profile", "300", "--out", target.string(), (in / "a.mp4").string()};
        if (json) args.push_back("--json");
        const RunResult r = RunProgram(KOLMO_CONVERT_EXE, args, env());
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("Cannot create output directory:" + target.string() + ": " + reason), std::string::npos)
            << r.output;
        if (!json) continue;
        const std::vector<QJsonObject> files = events(jsonLines(splitLines(r.output)), "file");
        ASSERT_EQ(files.size(), 1u) << r.output;
        EXPECT_EQ(files[0]["outcome"].toString(), "failed");
        EXPECT_NE(files[0]["reason"].toString().toStdString().find(reason), std::string::npos) << r.output;
    }
}

// A My profiles file that is a symbolic link (a dotfiles folder) stays a
// link when a profile is saved: the file it points to gets the profile.
TEST_F(WatchCli, SavingAProfileThroughALinkKeepsTheLink) {
    const fs::path dotfiles = dir.path() / "dotfiles" / "myprofiles.ini";
    const fs::path store = dir.path() / "config" / "kolmopspvideoconverter-myprofiles.ini";
    fs::create_directories(dotfiles.parent_path());
    fs::create_directories(store.parent_path());
    std::ofstream(dotfiles) << "";
    fs::create_symlink(dotfiles, store);
    const RunResult r = RunProgram(KOLMO_CONVERT_EXE, {"--profile", "300", "--save-profile", "Linked"}, env());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(store));
    EXPECT_NE(fileText(dotfiles).find("Linked"), std::string::npos) << "the link's target has the profile";
}
