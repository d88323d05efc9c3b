// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert unattended: My profiles on the command line, the watch
// folder and the JSON lines, as a user or a script runs them.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BackgroundProgram.h"
#include "JsonLines.h"
#include "RunProgram.h"
#include "support/MediaMaker.h"

using namespace kolmo::clitest;
using namespace kolmo::testsupport;
namespace fs = std::filesystem;

namespace {

// Fixture that runs the converter as a separate process. Home, settings, saved profiles and logs
// live under one temporary folder, and googletest builds a new fixture for each test. What one run
// saves is therefore there for the next run of the same test, but not for another test.
class UnattendedCli : public ::testing::Test {
protected:
    // The same paths come back on each call, so successive processes share one profile store and
    // one state folder. loggedEncoderOptions() reads below the XDG_STATE_HOME set here, so the two
    // must change together.
    std::map<std::string, std::string> env() const {
        return {{"HOME", (dir.path() / "home").string()},
                {"KOLMO_CONFIG_DIR", config().string()},
                {"XDG_STATE_HOME", (dir.path() / "state").string()},
                {"KOLMO_DATA_DIR", ""}};
    }
    RunResult run(const std::vector<std::string>& args, const std::string& interruptOn = {}) {
        return RunProgram(KOLMO_CONVERT_EXE, args, env(), interruptOn);
    }
    fs::path config() const { return dir.path() / "config"; }
    fs::path store() const { return config() / "kolmopspvideoconverter-myprofiles.ini"; }

    // Writes into the temporary folder itself, not into a watched one, so a test can make a whole
    // clip first and then copy it to where the program looks.
    std::string clip(const std::string& name, double seconds = 1.0, const std::string& container = {}) {
        ClipSpec spec;
        spec.durationSeconds = seconds;
        spec.container = container;
        makeClip(dir.file(name), spec);
        return dir.file(name).string();
    }

    // The encoder options the logs of the conversions since the last call name.
    std::vector<std::string> loggedEncoderOptions() {
        const fs::path logs = dir.path() / "state" / "kolmo" / "logs";
        std::vector<std::string> found;
        // Throws when the folder does not exist, so call this only after a conversion has written
        // a log. The order of the entries is unspecified, which does not matter while there is one
        // conversion between two calls.
        for (const auto& e : fs::directory_iterator(logs))
            for (const std::string& line : splitLines(fileText(e.path())))
                if (line.rfind("Encoder options: ", 0) == 0) found.push_back(line);
        // Clearing the logs is what makes "since the last call" true. Otherwise the second call in
        // the round trip test could return the original's line as well and the comparison would
        // fail.
        fs::remove_all(logs);
        return found;
    }

    TempDir dir;
};

}  // namespace

// Saved from a command line, renamed, exported, deleted and imported again,
// the My profile converts exactly as that command line did, whatever the
// settings say for its base profile meanwhile.
TEST_F(UnattendedCli, AMyProfileGoesRoundAndConvertsLikeTheOriginal) {
    const std::string source = clip("film.mp4");
    // Used both for the direct conversion and for saving the profile, so the two cannot drift
    // apart.
    const std::vector<std::string> choices{"--profile", "0", "--size", "368x208", "--vcodec", "h264",
                                           "--fps", "24", "--zoom", "full", "--volume", "150"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = choices;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    RunResult r = run(with({"--out", (dir.path() / "original").string(), source}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> original = loggedEncoderOptions();
    // Checked before original[0] is read, and it shows that exactly one conversion was logged.
    ASSERT_EQ(original.size(), 1u);
    EXPECT_NE(original[0].find("VideoCodec=libx264; VideoPreset=libx264-psp"), std::string::npos) << original[0];

    r = run(with({"--save-profile", "Film"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Saved My profile \"Film\": profile 0 with"), std::string::npos) << r.output;
    // The new name holds a comma and a space, so the export, the deletion, the import and the
    // lookup below all have to carry such a name whole.
    ASSERT_EQ(run({"--rename-profile", "Film", "Film, small"}).exitCode, 0);
    const fs::path shared = dir.file("shared profile.ini");
    ASSERT_EQ(run({"--export-profile", "Film, small", shared.string()}).exitCode, 0);
    // The profile has to go before the import, because an import under a name already in use is
    // refused, as the next test shows.
    ASSERT_EQ(run({"--delete-profile", "Film, small"}).exitCode, 0);
    EXPECT_EQ(run({"--list-profiles"}).output.find("My:"), std::string::npos);
    r = run({"--import-profile", shared.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = run({"--list-profiles"});
    EXPECT_NE(r.output.find("My     My profiles (base 0)      mp4   My: Film, small\n"), std::string::npos) << r.output;

    // Written after the import and before the conversion. Size and zoom contradict the saved
    // 368x208 and full, so a profile that took them from the base profile's settings would give
    // another width and other encoder options below.
    std::ofstream(config() / "kolmopspvideoconverter.ini") << "[formatInfo0]\nparaVideoSize=720x480\nparaZoom=pan\n";
    // Asked for in another case than it was saved in; the output must still show the stored
    // spelling "Film, small".
    r = run({"--profile", "My: film, SMALL", "--out", (dir.path() / "mine").string(), source});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("My: Film, small (Profile 0: PSP MPEG-4 Excellent Quality (*.mp4))"), std::string::npos)
        << r.output;
    // Compares the whole list, so both the number of logged conversions and the full text of the
    // options must match.
    EXPECT_EQ(loggedEncoderOptions(), original);
    const ClipInfo a = readClip(dir.path() / "original" / "film_(new).mp4");
    const ClipInfo b = readClip(dir.path() / "mine" / "film_(new).mp4");
    ASSERT_NE(b.firstStream(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(b.firstStream(AVMEDIA_TYPE_VIDEO)->codecName, "h264");
    EXPECT_EQ(b.firstStream(AVMEDIA_TYPE_VIDEO)->width, 368);
    EXPECT_EQ(b.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames, a.firstStream(AVMEDIA_TYPE_VIDEO)->decodedFrames);

    // An unknown name gives status 2, whereas the refused imports in the next test give 1.
    r = run({"--profile", "My: nobody", source});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("there is no My profile named \"nobody\""), std::string::npos) << r.output;
}

// Compares the store's full text after each refusal, so even a partly taken profile or a rewritten
// file would show.
TEST_F(UnattendedCli, AnImportThatCannotBeTakenChangesNothing) {
    // Creates the store that must stay unchanged, and the name the last case collides with.
    ASSERT_EQ(run({"--profile", "2", "--save-profile", "Keep"}).exitCode, 0);
    const std::string before = fileText(store());
    // Well formed and with a known base, so the name already in use is left as the reason to
    // refuse it.
    const std::string good = "[My profile]\nName=Keep\nBase=2\n[Choices]\nparaZoom=full\n";
    const struct {
        std::string text;
        const char* said;
    } cases[] = {
        {"<html>a web page</html>\n", "line 1 is neither a section"},
        {"[My profile]\nName=New\nBase=4711\n", "base profile 4711 is not in the catalogue"},
        {"[My profile]\nName=New\nEdition=general\nBase=2\n", "general edition"},
        {"[My profile]\nName=New\nBase=2\n[Choices]\nparaVideoSize=wide\n", "'paraVideoSize' is 'wide'"},
        {good, "already a My profile named \"Keep\""},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts. Truncating keeps a longer earlier case from leaving its tail behind.
        std::ofstream(dir.file("in.ini"), std::ios::trunc) << c.text;
        const RunResult r = run({"--import-profile", dir.file("in.ini").string()});
        EXPECT_EQ(r.exitCode, 1) << c.text << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(fileText(store()), before) << "refused, and nothing changed:\n" << c.text;
    }
    EXPECT_NE(run({"--import-profile", dir.file("missing.ini").string()}).output.find("Cannot read"), std::string::npos);
    EXPECT_EQ(fileText(store()), before);
}

// Three files arrive (one written slowly over two seconds): each converts
// once, complete. After a restart only a fourth, new file converts.
TEST_F(UnattendedCli, AWatchedFolderConvertsEachFileOnceAcrossARestart) {
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    fs::create_directories(in);
    const std::string slowSource = clip("slow.ts", 2.0, "mpegts");  // readable while half written
    const std::vector<std::string> args{"--watch", in.string(), "--profile", "300", "--out", out.string(),
                                        "--json", "--settle", "1", "--poll", "0.1"};
    // Makes a condition for ReadUntil that holds once n or more lines start with a file event. The
    // event key must come first in the object to be counted. More than n also passes, so exact
    // numbers are checked separately afterwards.
    const auto fileEvents = [](std::size_t n) {
        return [n](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                       return l.find("{\"event\":\"file\"") == 0;
                   }) >= static_cast<long>(n);
        };
    };
    // Looks at the last line alone. Waiting for it before copying makes sure the files arrive
    // while the program is already watching, not before.
    const auto watching = [](const std::vector<std::string>& lines) {
        return !lines.empty() && lines.back().find("Watching ") != std::string::npos;
    };
    {
        // The inner block ends this process's object before the second one starts on the same
        // folders.
        BackgroundProgram watch(KOLMO_CONVERT_EXE, args, env());
        ASSERT_TRUE(watch.ReadUntil(watching)) << watch.Errors();
        fs::copy_file(clip("a.mp4"), in / "a.mp4");
        fs::copy_file(clip("b.mp4"), in / "b.mp4");
        const std::string bytes = fileText(slowSource);
        // Eight pieces, each followed by a 250 ms pause, keep the file growing for about two
        // seconds under the eyes of the running watch. The bounds are rounded down from the total,
        // so no byte is lost or doubled: 1001 bytes give 0 to 125 for the first piece and 875 to
        // 1001 for the last.
        for (std::size_t part = 0; part < 8; ++part) {
            std::ofstream(in / "slow.ts", std::ios::app | std::ios::binary)
                << bytes.substr(part * bytes.size() / 8, (part + 1) * bytes.size() / 8 - part * bytes.size() / 8);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ASSERT_TRUE(watch.ReadUntil(fileEvents(3))) << watch.Errors();
        // The summary is written when the watch ends, so the signal and Wait() must come before
        // the lines are examined.
        watch.Signal(SIGTERM);
        EXPECT_EQ(watch.Wait(), 0) << watch.Errors();
        const std::vector<QJsonObject> lines = jsonLines(watch.Lines());
        const QJsonObject summary = lines.back();
        EXPECT_EQ(summary["event"].toString(), "summary");
        EXPECT_EQ(summary["converted"].toInt(), 3);
        EXPECT_EQ(summary["exit_status"].toInt(), 0);
    }
    // A set, because directory order is unspecified. Names starting with a dot are left out; any
    // other additional output, such as a second conversion under a new name, makes the comparison
    // fail.
    std::set<std::string> outputs;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename().string()[0] != '.') outputs.insert(e.path().filename().string());
    EXPECT_EQ(outputs, (std::set<std::string>{"a_(new).mp3", "b_(new).mp3", "slow_(new).mp3"}));
    // The source lasts 2 s, so a conversion begun on a half-written file would come out too short.
    EXPECT_NEAR(readClip(out / "slow_(new).mp3").durationSeconds(), 2.0, 0.1) << "converted once it was whole";

    // Same arguments and environment as before, with the three old files still in the folder, so
    // only what the first process remembered can keep them from being converted again.
    BackgroundProgram again(KOLMO_CONVERT_EXE, args, env());
    ASSERT_TRUE(again.ReadUntil(watching)) << again.Errors();
    fs::copy_file(clip("zz_fourth.mp4"), in / "zz_fourth.mp4");
    ASSERT_TRUE(again.ReadUntil(fileEvents(1))) << again.Errors();
    // Ctrl-C is a normal end for a watch and gives 0, unlike the 130 of an interrupted plain
    // conversion in the next test.
    again.Signal(SIGINT);
    EXPECT_EQ(again.Wait(), 0) << again.Errors();
    const std::vector<QJsonObject> files = events(jsonLines(again.Lines()), "file");
    // Exactly one event: an old file converted again before the program ended would make it two.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]["file"].toString().toStdString()).filename(), "zz_fourth.mp4");
    EXPECT_EQ(files[0]["outcome"].toString(), "converted");
}

// Every line of --json is a JSON object, the last one the summary, whose
// outcomes agree with the exit status: all converted, one failed, stopped.
TEST_F(UnattendedCli, JsonLinesParseAndTheSummaryMatchesTheExitStatus) {
    // Long enough that Ctrl-C at its first report always finds it converting,
    // however slowly this test reads the reports.
    const std::string good = clip("good.mp4"), longer = clip("long.mp4", 120.0);
    std::ofstream(dir.file("broken.mp4")) << "not a video at all";
    const std::string broken = dir.file("broken.mp4").string();
    // Files never begun count as stopped too: interrupted in the first of three, the run reports 0
    // converted and 3 stopped. Status 130 is the usual 128 plus 2, the number of SIGINT.
    const struct {
        std::vector<std::string> files;
        const char* interruptOn;
        int status, converted, failed, stopped;
    } cases[] = {
        {{good}, "", 0, 1, 0, 0},
        {{good, broken}, "", 1, 1, 1, 0},
        {{longer, good}, "\"event\":\"progress\"", 130, 0, 0, 2},
        {{longer, good, clip("third.mp4")}, "\"event\":\"progress\"", 130, 0, 0, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--json", "--profile", "0", "--out", (dir.path() / "out").string()};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const RunResult r = run(args, c.interruptOn);
        EXPECT_EQ(r.exitCode, c.status) << r.output;
        const std::vector<QJsonObject> lines = jsonLines(splitLines(r.output));
        // back() on an empty vector is undefined, so the test has to end here if there was no
        // output.
        ASSERT_FALSE(lines.empty());
        const QJsonObject summary = lines.back();
        EXPECT_EQ(summary["event"].toString(), "summary") << r.output;
        EXPECT_EQ(summary["exit_status"].toInt(), c.status);
        EXPECT_EQ(summary["files"].toInt(), static_cast<int>(c.files.size()));
        EXPECT_EQ(summary["converted"].toInt(), c.converted) << r.output;
        EXPECT_EQ(summary["failed"].toInt(), c.failed) << r.output;
        EXPECT_EQ(summary["stopped"].toInt(), c.stopped) << r.output;
        const QJsonArray results = summary["results"].toArray();
        // Must hold before the loop, which uses the same index for c.files. The results are
        // expected in the order of the command line.
        ASSERT_EQ(results.size(), static_cast<int>(c.files.size()));
        for (int i = 0; i < results.size(); ++i) {
            const QJsonObject result = results[i].toObject();
            EXPECT_EQ(result["file"].toString().toStdString(), c.files[i]);
            const bool converted = result["outcome"].toString() == "converted";
            // States an implication: for a converted file the output must exist, while for any
            // other outcome both sides are false and the check passes.
            EXPECT_EQ(converted && fs::exists(result["output"].toString().toStdString()), converted) << r.output;
            // An output is named only when it is there (the part a stop kept).
            if (!result["output"].isNull()) {
                EXPECT_TRUE(fs::exists(result["output"].toString().toStdString())) << r.output;
            }
            // A reason is given exactly when the file failed; converted and stopped files have
            // null there.
            EXPECT_EQ(result["reason"].isNull(), result["outcome"].toString() != "failed") << r.output;
        }
        EXPECT_EQ(events(lines, "file").size(), c.files.size()) << "one line per file, also those stopped";
    }
}
