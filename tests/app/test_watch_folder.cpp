// SPDX-License-Identifier: GPL-2.0-or-later
// The watch folder's parts: when a file counts as written, the record of
// what was converted, and the folder watch over a real folder (with the
// clock given by the test, so nothing waits).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/automation/WatchFolder.h"
#include "app/automation/WatchRecord.h"
#include "support/MediaMaker.h"

using namespace kolmo;
using namespace std::chrono_literals;
using kolmo::testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

const TWatchClock::time_point t0{};

void append(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

std::vector<std::string> names(const std::vector<TSettledFile>& files) {
    std::vector<std::string> out;
    for (const TSettledFile& f : files) out.push_back(fs::path(f.Path).filename().string());
    return out;
}

}  // namespace

TEST(WatchFolder, AFileCountsOnceItsStampStaysTheSameForTheSettleInterval) {
    TSettleTracker tracker(2s);
    const TFileStamp a{100, 1}, grown{200, 2};
    // (time, stamp of "x" seen then or none, what has settled after it)
    const struct {
        TWatchClock::duration at;
        std::optional<TFileStamp> seen;
        bool settled;
    } steps[] = {{0s, a, false},      {1s, a, false},        {1500ms, grown, false},  // still growing
                 {3s, grown, false},  {3499ms, grown, false}, {3500ms, std::nullopt, true},
                 {4s, grown, false},  {5s, std::nullopt, false}};  // seen again: a new wait
    for (const auto& s : steps) {
        if (s.seen) tracker.Observe("x", *s.seen, t0 + s.at);
        const auto settled = tracker.TakeSettled(t0 + s.at);
        EXPECT_EQ(settled.size(), s.settled ? 1u : 0u) << "at " << std::chrono::duration<double>(s.at).count();
        if (s.settled) {
            EXPECT_EQ(settled[0].second, grown) << "the stamp it settled with";
        }
    }
    EXPECT_EQ(tracker.Pending(), std::vector<std::string>{"x"});
    tracker.Forget("x");
    EXPECT_TRUE(tracker.Empty());
}

TEST(WatchFolder, TheRecordKeepsOddNamesAndEveryWatchersLines) {
    const std::string odd = "/in/new\nline \\ back\tslash.mp4";
    const TFileStamp stamp{123456789, 1700000000123456789};
    const std::string line = TWatchRecord::Line(odd, stamp);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto back = TWatchRecord::ParseLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, odd);
    EXPECT_EQ(back->second, stamp);
    for (const char* bad : {"", "# comment", "12 34", "12 34 relative.mp4", "-1 34 /a", "x 34 /a", "12 34 /a\\q"})
        EXPECT_FALSE(TWatchRecord::ParseLine(bad)) << bad;

    TempDir dir;
    const std::string path = TWatchRecord::PathIn(dir.path().string());
    TWatchRecord first(path), second(path);  // two watchers writing into one output folder
    first.Add("/in/a.mp4", {1, 1});
    second.Add("/in/b.mp4", {2, 2});
    first.Add("/in/a.mp4", {3, 3});  // a changed again
    append(path, "garbage line\n");
    const TWatchRecord reread(path);
    EXPECT_EQ(reread.Size(), 2u);
    EXPECT_TRUE(reread.Contains("/in/a.mp4", {3, 3}));
    EXPECT_FALSE(reread.Contains("/in/a.mp4", {1, 1}));
    EXPECT_TRUE(reread.Contains("/in/b.mp4", {2, 2}));
}

TEST(WatchFolder, NewFilesAreFoundSettledOnceAndPassedOverAfterARestart) {
    TempDir dir;
    const fs::path in = dir.path() / "in";
    fs::create_directories(in);
    append(in / "before.mp4", "1234");
    append(in / ".partial.mp4", "1234");
    append(in / "backup.mp4~", "1234");
    std::ofstream(in / "empty.mp4").flush();
    fs::create_directories(in / "sub.mp4");
    const std::string record = TWatchRecord::PathIn((dir.path() / "out").string());
    {
        TWatchFolder watch(in.string(), record, 2s);
        EXPECT_TRUE(names(watch.Poll(t0)).empty());
        EXPECT_TRUE(watch.Waiting());
        append(in / "new.mp4", "ab");  // found through the kernel's notice
        EXPECT_TRUE(names(watch.Poll(t0 + 1s)).empty());
        append(in / "new.mp4", "cd");  // still growing
        EXPECT_EQ(names(watch.Poll(t0 + 2s)), std::vector<std::string>{"before.mp4"});
        const auto settled = watch.Poll(t0 + 4s);
        ASSERT_EQ(names(settled), std::vector<std::string>{"new.mp4"});
        EXPECT_EQ(settled[0].Stamp.Size, 4);
        watch.Converted(settled[0]);
        watch.PassedOver({(in / "before.mp4").string(), *StampOf((in / "before.mp4").string())});
        EXPECT_FALSE(watch.Waiting());
        EXPECT_TRUE(names(watch.Poll(t0 + 10s)).empty());
        append(in / "empty.mp4", "now written");
        watch.Poll(t0 + 11s);
        EXPECT_EQ(names(watch.Poll(t0 + 13s)), std::vector<std::string>{"empty.mp4"});
    }
    append(in / "later.mp4", "xyz");
    TWatchFolder restarted(in.string(), record, 2s);
    restarted.Poll(t0);
    EXPECT_EQ(names(restarted.Poll(t0 + 2s)), (std::vector<std::string>{"before.mp4", "empty.mp4", "later.mp4"}))
        << "new.mp4 was converted; a file only passed over is looked at again after a restart";

    fs::remove_all(in);
    EXPECT_THROW(restarted.Poll(t0 + 3s), std::runtime_error);
}

// A claim holds while its process lives: on this host while the process is
// there (the same process, not a new one under its number), from another
// host for the lease. A claim taken over loses the output its process began.
TEST(WatchRecord, ClaimsHoldWhileTheirProcessLivesAndAreTakenOverAfter) {
    TempDir dir;
    const std::string path = (dir.path() / "record").string();
    TWatchRecord record(path, 60);
    const TClaimant me = TClaimant::Me();
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);  // a process that is gone
    const struct {
        TClaimant by;
        TWatchRecord::TClaimResult result;
    } cases[] = {
        {{me.Host, child, 0, me.Since}, TWatchRecord::TClaimResult::Taken},
        {{me.Host, getppid(), 0, me.Since}, TWatchRecord::TClaimResult::Busy},
        {{me.Host, 1, 12345, me.Since}, TWatchRecord::TClaimResult::Taken},  // its number, another process
        {{"elsewhere", 1, 1, me.Since - 10}, TWatchRecord::TClaimResult::Busy},
        {{"elsewhere", 1, 1, me.Since - 120}, TWatchRecord::TClaimResult::Taken},
    };
    const TFileStamp stamp{10, 20, 30};
    int n = 0;
    for (const auto& c : cases) {
        const std::string source = "/in/" + std::to_string(++n) + ".mp4";
        const fs::path output = dir.path() / (std::to_string(n) + "_(new).mp4");
        append(output, "half");
        append(path, TWatchRecord::Line({TRecordEntry::Claim, source, stamp, c.by, output.string()}) + "\n");
        const auto claim = record.Claim(source, stamp, [&] { return output.string(); });
        const bool taken = c.result == TWatchRecord::TClaimResult::Taken;
        EXPECT_EQ(claim.Result, c.result) << "case " << n;
        EXPECT_EQ(fs::exists(output), !taken) << "case " << n;
        EXPECT_EQ(claim.RemovedOutput, taken ? output.string() : "") << "case " << n;
    }
    TWatchRecord other(path);
    EXPECT_EQ(other.Claim("/in/1.mp4", stamp, {}).Result, TWatchRecord::TClaimResult::Busy) << "held by this process";
    record.Add("/in/1.mp4", stamp);
    EXPECT_EQ(other.Claim("/in/1.mp4", stamp, {}).Result, TWatchRecord::TClaimResult::Done);
    EXPECT_EQ(other.Claim("/in/1.mp4", {10, 20, 31}, {}).Result, TWatchRecord::TClaimResult::Taken)
        << "other content under the same stamp";
    other.Release("/in/1.mp4", {10, 20, 31});
    EXPECT_EQ(record.Claim("/in/1.mp4", {10, 20, 31}, {}).Result, TWatchRecord::TClaimResult::Taken);
}

// A line that a crash cut short counts for nothing, and the next writer
// starts a line of its own; the older record's lines still count.
TEST(WatchRecord, ALineCutShortByACrashIsPassedOver) {
    TempDir dir;
    const std::string path = (dir.path() / "record").string();
    append(path, "4 5 /in/older.mp4\n");
    TWatchRecord(path).Add("/in/a.mp4", {1, 1, 1});
    const std::string whole = TWatchRecord::Line("/in/cut.mp4", {2, 2, 2});
    for (std::size_t cut : {whole.size() - 1, whole.size() - 2, whole.size() / 2}) {
        append(path, whole.substr(0, cut));  // no line break: the crash came first
        TWatchRecord(path).Add("/in/b.mp4", {3, 3, 3});
        const TWatchRecord reread(path);
        EXPECT_TRUE(reread.Contains("/in/older.mp4", {4, 5}));
        EXPECT_TRUE(reread.Contains("/in/a.mp4", {1, 1, 1}));
        EXPECT_TRUE(reread.Contains("/in/b.mp4", {3, 3, 3})) << "the line after the cut one reads";
        EXPECT_FALSE(reread.Contains("/in/cut.mp4", {2, 2, 2})) << cut;
        EXPECT_EQ(reread.Size(), 3u);
    }
}
