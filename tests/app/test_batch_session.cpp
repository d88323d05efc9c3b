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
#include <set>
#include <thread>

#include <sys/resource.h>

#include "app/BatchSession.h"
#include "app/IniFile.h"
#include "support/MediaMaker.h"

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
    bool PrepareTask(int, const TlvFilesRecord&) override { return true; }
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

// A file of a long list is opened again when its turn comes: one removed
// meanwhile fails with the reason and the others convert; an output name
// another program took meanwhile is kept as that program wrote it.
TEST_F(BatchSession, AFileThatChangedBeforeItsTurnFailsAndNothingIsWrittenOver) {
    std::vector<TBatchJob> list = jobs(1, 1.0);
    const fs::path shortClip = dir.file("short.mp4");
    ClipSpec c;
    c.width = 160;
    c.height = 120;
    c.durationSeconds = 0.2;
    makeClip(shortClip.string(), c);
    for (TBatchJob& job : copies(shortClip, dir.path() / "more", 19)) list.push_back(job);
    const std::size_t removed = list.size() - 2, taken = list.size() - 1;
    const std::string removedFile = list[removed].Record.SourceFile;
    TBatchSession session(global);
    ASSERT_EQ(session.Start(std::move(list), 1, {}), TBatchStart::Started);
    fs::remove(removedFile);
    const std::string takenName = session.Outcomes()[taken].Output;
    ASSERT_FALSE(takenName.empty());
    ASSERT_FALSE(fs::exists(takenName)) << "a waiting file's output is made at its turn";
    std::ofstream(takenName) << "another program's file";
    std::vector<TTaskOutcome> ended;
    ASSERT_TRUE(followToTheEnd(session, 120s, ended));
    const auto& outcomes = session.Outcomes();
    ASSERT_EQ(outcomes.size(), 20u);
    for (std::size_t i = 0; i < removed; ++i)
        EXPECT_EQ(outcomes[i].Result, TTaskOutcome::Converted) << outcomes[i].Source << ": " << outcomes[i].Message;
    EXPECT_EQ(outcomes[removed].Result, TTaskOutcome::Failed);
    EXPECT_NE(outcomes[removed].Message.find(fs::path(removedFile).filename().string()), std::string::npos)
        << outcomes[removed].Message;
    EXPECT_FALSE(fs::exists(outcomes[removed].Output));
    EXPECT_EQ(outcomes[taken].Result, TTaskOutcome::Failed);
    EXPECT_NE(outcomes[taken].Message.find("already exists"), std::string::npos) << outcomes[taken].Message;
    EXPECT_EQ(readAll(takenName), "another program's file");
    EXPECT_TRUE(waitUntilQuiet(session, 10s));
}
