// SPDX-License-Identifier: GPL-2.0-or-later
// A batch as the window runs it: stopping never waits for the conversions,
// the ends arrive as news, and a conversion that hangs is given up without
// anything of it left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <algorithm>
#include <cstdlib>

#include <sys/resource.h>

#include "app/batch/BatchSession.h"
#include "app/settings/IniFile.h"
#include "support/MediaMaker.h"
#include "support/PictureReader.h"

using namespace kolmo;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Pictures that take their time, or (Block) hang like a library call that
// never returns until the test lets them go.
class SlowPictures final : public TBatchPictures {
public:
    explicit SlowPictures(bool block) : block_(block) {}
    bool PrepareTask(int, const TlvFilesRecord&, TPictureSize, std::vector<std::string>&) override { return true; }
    void Draw(int, Bitmap24&) override {
        std::unique_lock<std::mutex> l(m_);
        ++drawn_;
        cv_.notify_all();
        if (block_) cv_.wait(l, [this] { return released_; });
        else cv_.wait_for(l, 20ms, [this] { return released_; });
    }
    bool waitForDrawing() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, 20s, [this] { return drawn_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> l(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    const bool block_;
    std::mutex m_;
    std::condition_variable cv_;
    int drawn_ = 0;
    bool released_ = false;
};

class BatchSession : public ::testing::Test {
protected:
    void SetUp() override {
        global.ApplyEdition(EditionOf(EditionKind::Psp), dir.path().string(), KOLMO_SOURCE_DATA_DIR);
        IniFile settings(global.SettingsIniPath());
        settings.WriteInteger("settings", "FormatCode", 204);  // AVI
        settings.WriteString("settings", "OutPutDir", out().string());
    }
    fs::path out() const { return dir.path() / "out"; }
    std::vector<TBatchJob> jobs(int count, double seconds) {
        std::vector<TBatchJob> list;
        for (int i = 0; i < count; ++i) {
            const std::string file = dir.file("clip" + std::to_string(i) + ".mp4").string();
            ClipSpec c;
            c.width = 160;
            c.height = 120;
            c.durationSeconds = seconds;
            makeClip(file, c);
            TBatchJob job;
            job.Record.SourceFile = job.Caption = file;
            list.push_back(job);
        }
        return list;
    }
    // Takes the news every display interval, as the window does, until the
    // batch has ended; false when it has not within the limit.
    bool followToTheEnd(TBatchSession& session, std::chrono::seconds limit, std::vector<TTaskOutcome>& ended) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            TBatchNews news = session.TakeNews();
            ended.insert(ended.end(), news.Ended.begin(), news.Ended.end());
            if (news.BatchEnded) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool waitUntilQuiet(TBatchSession& session, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!session.Quiet() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        return session.Quiet();
    }

    TempDir dir;
    TGlobalObject global;
};

}  // namespace

// Every file converts, each report and end reaches the window as news, and
// the batch's copies of the records carry what the batch set.
TEST_F(BatchSession, ConvertsAndReportsEveryFileAsNews) {
    TBatchSession session(global);
    ASSERT_EQ(session.Start(jobs(3, 1.0), 2, {}), TBatchStart::Started);
    std::vector<TTaskOutcome> ended;
    ASSERT_TRUE(followToTheEnd(session, 60s, ended));
    ASSERT_EQ(ended.size(), 3u);
    for (const TTaskOutcome& o : session.Outcomes()) {
        EXPECT_EQ(o.Result, TTaskOutcome::Converted) << o.Source << ": " << o.Message;
        EXPECT_TRUE(fs::exists(o.Output)) << o.Output;
        EXPECT_EQ(session.Job(o.Row).Zoom, "lbox") << "the zoom the batch used";
    }
    EXPECT_TRUE(session.Ended());
    EXPECT_TRUE(session.TakeNews().Ended.empty()) << "news is given once";
    EXPECT_TRUE(waitUntilQuiet(session, 10s));
}

// A stop asked while files convert (their pictures are slow) returns at
// once; the files end as stopped news, the one not started never starts.
TEST_F(BatchSession, AStopIsNewsNotAWait) {
    auto pictures = std::make_shared<SlowPictures>(false);
    TBatchSession session(global);
    ASSERT_EQ(session.Start(jobs(2, 20.0), 1, {}, pictures), TBatchStart::Started);
    ASSERT_TRUE(pictures->waitForDrawing());
    session.RequestStop();
    EXPECT_TRUE(session.StopRequested());
    std::vector<TTaskOutcome> ended;
    ASSERT_TRUE(followToTheEnd(session, 30s, ended));
    ASSERT_EQ(session.Outcomes().size(), 2u);
    for (const TTaskOutcome& o : session.Outcomes()) EXPECT_EQ(o.Result, TTaskOutcome::Stopped) << o.Source;
    EXPECT_FALSE(fs::exists(session.Outcomes()[1].Output)) << "the second file never started";
    EXPECT_TRUE(waitUntilQuiet(session, 10s));
}

// A conversion that hangs in a call that never returns (its picture hook
// blocks) is given up a few seconds after the stop: its file fails with a
// reason, its unfinished output is removed, the batch ends. The session is
// not quiet until the hang ends, and is freed only then.
TEST_F(BatchSession, AConversionThatHangsIsGivenUpAndLeavesNothing) {
    auto pictures = std::make_shared<SlowPictures>(true);
    auto session = std::make_unique<TBatchSession>(global);
    ASSERT_EQ(session->Start(jobs(1, 5.0), 1, {}, pictures), TBatchStart::Started);
    ASSERT_TRUE(pictures->waitForDrawing());
    session->RequestStop();
    std::vector<TTaskOutcome> ended;
    ASSERT_TRUE(followToTheEnd(*session, 30s, ended)) << "the batch ends although its conversion hangs";
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].Result, TTaskOutcome::Failed);
    EXPECT_NE(ended[0].Message.find("did not stop"), std::string::npos) << ended[0].Message;
    EXPECT_FALSE(fs::exists(ended[0].Output)) << "no half-written file is left";
    EXPECT_FALSE(session->Quiet()) << "its thread is still inside the hung call";
    pictures->release();
    EXPECT_TRUE(waitUntilQuiet(*session, 20s));
    session.reset();
    EXPECT_FALSE(fs::exists(ended[0].Output)) << "nor after the thread ended";
}

namespace {

// Lowers the process's limit of open files while it lives.
class FileLimit {
public:
    explicit FileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(files, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;

private:
    rlimit saved_{};
};

// Copies of one short clip under other names, as jobs.
std::vector<TBatchJob> copies(const fs::path& clip, const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<TBatchJob> list;
    for (int i = 0; i < count; ++i) {
        const fs::path copy = folder / ("copy" + std::to_string(i) + ".mp4");
        fs::copy_file(clip, copy);
        TBatchJob job;
        job.Record.SourceFile = job.Caption = copy.string();
        list.push_back(job);
    }
    return list;
}

std::pair<int, int> pictureSizeOf(const std::string& file) {
    const TPicture p = readPicture(file, 0.1);
    return {p.width, p.height};
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A list of hundreds of files converts like a list of three: a file waiting
// its turn holds no descriptor and no buffers (a user's limit is 1,024 open
// files; each opened file took three), and the files of one name from two
// folders still get two outputs.
TEST_F(BatchSession, ALongBatchHoldsOnlyTheFilesItConverts) {
    const std::vector<TBatchJob> one = jobs(1, 0.2);
    std::vector<TBatchJob> list = copies(one[0].Record.SourceFile, dir.path() / "a", 60);
    for (TBatchJob& job : copies(one[0].Record.SourceFile, dir.path() / "b", 2)) list.push_back(job);
    TBatchSession session(global);
    const FileLimit limit(100);
    ASSERT_EQ(session.Start(std::move(list), 2, {}), TBatchStart::Started);
    std::vector<TTaskOutcome> ended;
    ASSERT_TRUE(followToTheEnd(session, 120s, ended));
    std::set<std::string> outputs;
    for (const TTaskOutcome& o : session.Outcomes()) {
        EXPECT_EQ(o.Result, TTaskOutcome::Converted) << o.Source << ": " << o.Message;
        EXPECT_GT(fs::exists(o.Output) ? fs::file_size(o.Output) : 0, 0u) << o.Output;
        outputs.insert(o.Output);
    }
    EXPECT_EQ(outputs.size(), 62u) << "every file its own output, copy0.mp4 and copy1.mp4 twice over";
    EXPECT_TRUE(waitUntilQuiet(session, 10s));
}

// A file is read at its turn, not when the batch starts: one removed
// meanwhile fails with the reason and the others convert; a file replaced by
// another of another size converts with its own size; an output name another
// program took meanwhile leads to the next free name, and that program's
// file stays as it wrote it.
TEST_F(BatchSession, AFileIsWhatItIsAtItsTurn) {
    std::vector<TBatchJob> list = jobs(4, 1.0);
    ClipSpec narrow;
    narrow.width = 120;
    narrow.height = 90;
    narrow.durationSeconds = 0.4;
    const std::string replacement = dir.file("narrow.mp4").string();
    makeClip(replacement, narrow);
    const std::string removedFile = list[2].Record.SourceFile, replacedFile = list[3].Record.SourceFile;
    TBatchSession session(global);
    session.SetProfileCode(202);  // MPEG-4 at the source's own size
    ASSERT_EQ(session.Start(std::move(list), 1, {}), TBatchStart::Started);
    fs::remove(removedFile);
    fs::rename(replacement, replacedFile);
    const fs::path takenName = out() / "clip1_(new).mp4";
    ASSERT_FALSE(fs::exists(takenName)) << "a waiting file's output is made at its turn";
    std::ofstream(takenName) << "another program's file";
    std::vector<TTaskOutcome> ended;
    ASSERT_TRUE(followToTheEnd(session, 120s, ended));
    const auto& outcomes = session.Outcomes();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[2].Result, TTaskOutcome::Failed);
    EXPECT_NE(outcomes[2].Message.find("clip2.mp4"), std::string::npos) << outcomes[2].Message;
    EXPECT_TRUE(outcomes[2].Output.empty()) << "nothing was made for it";
    for (std::size_t i : {0u, 1u, 3u})
        ASSERT_EQ(outcomes[i].Result, TTaskOutcome::Converted) << outcomes[i].Source << ": " << outcomes[i].Message;
    EXPECT_EQ(outcomes[1].Output, (out() / "clip1_(new_1).mp4").string()) << "the next free name";
    EXPECT_EQ(readAll(takenName), "another program's file");
    EXPECT_EQ(pictureSizeOf(outcomes[0].Output), std::make_pair(160, 120));
    EXPECT_EQ(pictureSizeOf(outcomes[3].Output), std::make_pair(120, 90)) << "the file as it is at its turn";
    EXPECT_EQ(ended.size(), 4u) << "one outcome per file";
}

// Two batches into one folder with the same names, started a moment apart,
// never take each other's names: every file of both converts, each into a
// name of its own.
TEST_F(BatchSession, TwoBatchesIntoOneFolderHoldTheirNames) {
    const std::vector<TBatchJob> list = jobs(17, 0.2);
    TBatchSession first(global), second(global);
    ASSERT_EQ(first.Start(list, 1, {}), TBatchStart::Started);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(second.Start(list, 1, {}), TBatchStart::Started);
    std::vector<TTaskOutcome> ignored;
    ASSERT_TRUE(followToTheEnd(first, 120s, ignored));
    ASSERT_TRUE(followToTheEnd(second, 120s, ignored));
    std::set<std::string> outputs;
    for (const TBatchSession* session : {&first, &second})
        for (const TTaskOutcome& o : session->Outcomes()) {
            EXPECT_EQ(o.Result, TTaskOutcome::Converted) << o.Source << ": " << o.Message;
            EXPECT_GT(fs::exists(o.Output) ? fs::file_size(o.Output) : 0, 0u) << o.Output;
            outputs.insert(o.Output);
        }
    EXPECT_EQ(outputs.size(), 34u);
}

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace

// Fitted to a size, a file converts in two passes that are one file: one
// outcome, converted only when its output is whole, and one run of its
// percentage from 0 to 100 over both passes. The first pass's statistics
// live in a private folder that goes with the file.
TEST_F(BatchSession, TwoPassesAreOneFile) {
    const ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
    fs::create_directories(dir.path() / "tmp");
    std::vector<TBatchJob> list = jobs(1, 3.0);
    list[0].Record.FitSizeMB = 0.3;
    TBatchSession session(global);
    session.SetProfileCode(3);  // PSP H.264
    session.SetReportInterval(100);
    ASSERT_EQ(session.Start(std::move(list), 1, {}), TBatchStart::Started);
    std::vector<int> percents;
    std::set<int> passes;
    std::vector<TTaskOutcome> ended;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    bool over = false;
    while (!over && std::chrono::steady_clock::now() < deadline) {
        const TBatchNews news = session.TakeNews();
        for (const TTaskProgress& p : news.Progress) {
            percents.push_back(TaskPercent(p));
            passes.insert(p.Pass);
            EXPECT_EQ(p.Passes, 2);
        }
        ended.insert(ended.end(), news.Ended.begin(), news.Ended.end());
        over = news.BatchEnded;
        session.WaitForNews(100ms);
    }
    ASSERT_TRUE(over);
    ASSERT_EQ(ended.size(), 1u) << "one outcome for the file";
    EXPECT_EQ(ended[0].Result, TTaskOutcome::Converted) << ended[0].Message;
    EXPECT_GT(fs::file_size(ended[0].Output), 0u);
    EXPECT_EQ(passes, (std::set<int>{1, 2}));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "one run, never back to 0";
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_LT(percents.front(), 50);
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "no statistics file is left";
}

// A file whose output cannot be made (a folder no one may write in, not
// even the superuser: sysfs) fails before any pass runs, and leaves no
// statistics behind.
TEST_F(BatchSession, AnOutputThatCannotBeMadeFailsBeforeAnyPass) {
    const fs::path unwritable = "/sys";
    if (!fs::is_directory(unwritable / "kernel")) GTEST_SKIP() << "no sysfs here";
    const ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
    fs::create_directories(dir.path() / "tmp");
    std::vector<TBatchJob> list = jobs(1, 1.0);
    list[0].Record.FitSizeMB = 0.3;
    TBatchSession session(global);
    session.SetProfileCode(3);
    session.SetOutputDir(unwritable.string());
    ASSERT_EQ(session.Start(std::move(list), 1, {}), TBatchStart::Started);
    bool reported = false;
    std::vector<TTaskOutcome> ended;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool over = false;
    while (!over && std::chrono::steady_clock::now() < deadline) {
        const TBatchNews news = session.TakeNews();
        reported = reported || !news.Progress.empty();
        ended.insert(ended.end(), news.Ended.begin(), news.Ended.end());
        over = news.BatchEnded;
        session.WaitForNews(100ms);
    }
    ASSERT_TRUE(over);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].Result, TTaskOutcome::Failed);
    EXPECT_EQ(ended[0].Message.rfind("Cannot create /sys/", 0), 0u) << ended[0].Message;
    EXPECT_FALSE(reported) << "nothing was encoded";
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}
