// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "services/FFmpegLogger.h"
#include "services/MainThread.h"
#include "support/MediaMaker.h"
#include "task/FFmpegVCL.h"

extern "C" {
#include <libavutil/cpu.h>
}

using namespace kolmo;
using namespace kolmo::testsupport;
using namespace std::chrono_literals;

namespace {

// Input files made once for the whole test program.
class Media : public ::testing::Environment {
public:
    void SetUp() override {
        TFFmpegVCL loader;
        ASSERT_TRUE(loader.LoadAVLib("")) << loader.LastErrMsg();
        dir = std::make_unique<TempDir>();
        ClipSpec c;
        c.width = 64;
        c.height = 48;
        c.durationSeconds = 2.0;
        clip = dir->file("clip.mp4").string();
        makeClip(clip, c);
    }
    // Made on first use: long enough to be stopped midway.
    static const std::string& longClip() {
        static const std::string path = [] {
            ClipSpec c;
            c.width = 320;
            c.height = 240;
            c.durationSeconds = 20.0;
            const std::string p = dir->file("long.mp4").string();
            makeClip(p, c);
            return p;
        }();
        return path;
    }
    void TearDown() override { dir.reset(); }
    static inline std::unique_ptr<TempDir> dir;
    static inline std::string clip;
};
const auto* const kMedia = ::testing::AddGlobalTestEnvironment(new Media);

std::string out(const std::string& name) { return Media::dir->file(name).string(); }

// Holds conversion threads at their first progress report until released.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> l(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(l, [this] { return open_; });
    }
    bool waitForWaiting(int n) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, 10s, [&] { return waiting_ >= n; });
    }
    void open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int waiting_ = 0;
    bool open_ = false;
};

// Collects terminations in the order they arrive.
struct Terminations {
    std::mutex m;
    std::condition_variable cv;
    std::vector<TTerminateInfo> list;
    void attach(TFFmpegVCL& vcl) {
        vcl.SetOnTerminate([this](TCustomFFmpegVCL&, const TTerminateInfo& info) {
            std::lock_guard<std::mutex> l(m);
            list.push_back(info);
            cv.notify_all();
        });
    }
    bool waitForEnd() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 30s, [this] { return !list.empty() && list.back().TaskIndex == -1; });
    }
    bool ended() {
        std::lock_guard<std::mutex> l(m);
        return !list.empty() && list.back().TaskIndex == -1;
    }
};

void addTasks(TFFmpegVCL& vcl, int n, const char* prefix, const std::string& input = Media::clip) {
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(vcl.AddTask(input), i) << vcl.LastErrMsg();
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "mp2";
        ASSERT_TRUE(vcl.SetOutputFile(i, out(prefix + std::to_string(i) + ".avi"), &o)) << vcl.LastErrMsg();
    }
}

// Runs body on a thread that it makes the main thread. A body that does not
// return within a minute is deadlocked, and nothing can free the threads
// involved: the test program ends there, failing.
void runAsMainThread(const std::function<void()>& body) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread main([&] {
        body();
        MainThread::Uninstall();
        std::lock_guard<std::mutex> l(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    if (!cv.wait_for(l, 60s, [&] { return done; })) {
        std::fprintf(stderr, "deadlock: the main thread has not returned after a minute\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    l.unlock();
    main.join();
}

}  // namespace

TEST(TaskComponent, ProgressIntervalHasAFloor) {
    TFFmpegVCL vcl;
    for (auto [in, expected] : {std::pair{0, 100}, {50, 100}, {100, 100}, {101, 101}, {500, 500}}) {
        vcl.SetProgressInterval(in);
        EXPECT_EQ(vcl.ProgressInterval(), expected) << in;
    }
    EXPECT_STREQ(TFFmpegVCL::Version(), "3.3");
}

TEST(TaskComponent, RecordFileNamesAndOpeningFailures) {
    TFFmpegVCL vcl;
    TInputOptions in;
    TFFmpegVCL::ResetInputOptions(in);
    EXPECT_EQ(vcl.AddTask(Media::clip, &in), 0);
    EXPECT_EQ(in.FileName, Media::clip) << "an empty name takes the argument";
    TInputOptions named;
    named.FileName = "kept.mp4";
    EXPECT_EQ(vcl.AddTask(Media::clip, &named), 1);
    EXPECT_EQ(named.FileName, "kept.mp4");
    TAVProbe* probe = vcl.TaskProbe(0, 0);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->VideoStreamCount(), 1);
    EXPECT_EQ(probe->AudioStreamCount(), 1);
    EXPECT_EQ(vcl.TaskProbe(0, 1), nullptr);
    EXPECT_EQ(vcl.AddTask(out("missing.mp4")), -1);
    EXPECT_NE(vcl.LastErrMsg().find("No such file or directory"), std::string::npos) << vcl.LastErrMsg();
    EXPECT_EQ(vcl.TaskCount(), 2);
    EXPECT_FALSE(vcl.SetOutputFile(0, out("x.nosuchformat")));
    EXPECT_FALSE(vcl.LastErrMsg().empty());
}

TEST(TaskComponent, ExtraLinesGiveDefaultsOrApplyDirectly) {
    const struct {
        const char* videoCodec;
        const char* expected;
    } cases[] = {{"", "libxvid"}, {"mpeg4", "mpeg4"}};
    for (const auto& c : cases) {
        TFFmpegVCL vcl;
        ASSERT_EQ(vcl.AddTask(Media::clip), 0);
        TOutputOptions o;
        o.VideoCodec = c.videoCodec;
        o.ExtOptions = "vcodec=libxvid<CRLF>b=800000";
        ASSERT_TRUE(vcl.SetOutputFile(0, out("ext.avi"), &o)) << vcl.LastErrMsg();
        const OutputStream& video = vcl.Task(0)->Output(0).Streams[0];
        ASSERT_TRUE(video.Encoder);
        EXPECT_STREQ(video.Encoder->codec->name, c.expected);
        EXPECT_EQ(video.Encoder->bit_rate, 800000);
    }
}

TEST(TaskComponent, NewAudioLineAddsASecondStream) {
    const struct {
        const char* audioCodec;
        const char* first;
    } cases[] = {{"", "mp2"}, {"ac3", "ac3"}};
    for (const auto& c : cases) {
        TFFmpegVCL vcl;
        ASSERT_EQ(vcl.AddTask(Media::clip), 0);
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = c.audioCodec;
        o.ExtOptions = "acodec=mp2<CRLF>newaudio=";
        const std::string file = out(std::string("two-") + c.first + ".mkv");
        ASSERT_TRUE(vcl.SetOutputFile(0, file, &o)) << vcl.LastErrMsg();
        vcl.StartTask(0);
        ClipInfo info = readClip(file);
        ASSERT_EQ(info.countStreams(AVMEDIA_TYPE_AUDIO), 2) << c.first;
        std::vector<std::string> codecs;
        for (const auto& s : info.streams)
            if (s.type == AVMEDIA_TYPE_AUDIO) codecs.push_back(s.codecName);
        EXPECT_EQ(codecs[0], c.first);
        EXPECT_EQ(codecs[1], "mp2");
    }
}

TEST(TaskComponent, RecordFieldsReachTheOutput) {
    TFFmpegVCL vcl;
    ASSERT_EQ(vcl.AddTask(Media::clip), 0);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "libmp3lame";
    o.FrameSize = "32x24";
    o.AudioChannels = 1;
    o.AudioSampleRate = 22050;
    o.AudioBitrate = 32000;
    o.RecordingTime = 1000000;
    o.Metadata.Title = "Holiday";
    const std::string file = out("fields.mkv");
    ASSERT_TRUE(vcl.SetOutputFile(0, file, &o)) << vcl.LastErrMsg();
    EXPECT_EQ(o.FileName, file);
    vcl.StartTask(0);
    ClipInfo info = readClip(file);
    const StreamInfo* v = info.firstStream(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* a = info.firstStream(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->width, 32);
    EXPECT_EQ(a->channels, 1);
    EXPECT_EQ(a->sampleRate, 22050);
    EXPECT_NEAR(v->durationSeconds, 1.0, 0.05);
    EXPECT_EQ(info.metadata["title"], "Holiday");
}

TEST(TaskComponent, RunInTheCallersThread) {
    TFFmpegVCL vcl;
    Terminations t;
    t.attach(vcl);
    addTasks(vcl, 2, "inline");
    std::atomic<int> progress{0};
    vcl.SetTriggerEventInMainThread(false);
    vcl.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo p) {
        EXPECT_GE(p->TaskIndex, 0);
        ++progress;
    });
    vcl.StartTask(0);
    // Everything has been delivered when StartTask returns.
    ASSERT_EQ(t.list.size(), 3u);
    EXPECT_EQ(t.list[0].TaskIndex, 0);
    EXPECT_EQ(t.list[1].TaskIndex, 1);
    EXPECT_EQ(t.list[2].TaskIndex, -1);
    EXPECT_TRUE(t.list[0].Finished && t.list[1].Finished);
    EXPECT_EQ(vcl.TaskProbe(0, 0), nullptr) << "the run freed the input the probe looked at";
    EXPECT_GT(progress, 0);
    EXPECT_THROW(vcl.AddTask(Media::clip), std::runtime_error);
    try {
        vcl.StartTask(0);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot StartTask while working.");
    }
    vcl.ClearTasks();
    EXPECT_EQ(vcl.TaskCount(), 0);
    EXPECT_EQ(vcl.AddTask(Media::clip), 0);
}

TEST(TaskComponent, AtMostThreadCountTasksRunAtOnce) {
    TFFmpegVCL vcl;
    Terminations t;
    t.attach(vcl);
    addTasks(vcl, 3, "pair");
    vcl.SetTriggerEventInMainThread(false);
    vcl.SetProgressInterval(0);  // as often as allowed
    // Progress reports are delivered one at a time: each looks at who is running.
    int mostAtOnce = 0;
    bool thirdTooEarly = false;
    vcl.SetOnProgress([&](TCustomFFmpegVCL& c, PProgressInfo) {
        int running = 0;
        for (int i = 0; i < 3; ++i) running += c.Task(i)->Working();
        mostAtOnce = std::max(mostAtOnce, running);
        if (c.Task(2)->Working() && !c.Task(0)->Terminated() && !c.Task(1)->Terminated())
            thirdTooEarly = true;
    });
    vcl.StartTask(2);
    EXPECT_FALSE(vcl.Task(2)->Working() && !vcl.Task(0)->Terminated() && !vcl.Task(1)->Terminated());
    EXPECT_THROW(vcl.ClearTasks(), std::runtime_error) << "the run is not over yet";
    ASSERT_TRUE(t.waitForEnd());
    EXPECT_LE(mostAtOnce, 2);
    EXPECT_FALSE(thirdTooEarly) << "the third starts when one of the first two ends";
    ASSERT_EQ(t.list.size(), 4u);
    std::set<int> indices;
    for (std::size_t i = 0; i < 3; ++i) {
        indices.insert(t.list[i].TaskIndex);
        EXPECT_TRUE(t.list[i].Finished);
    }
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(t.list[3].TaskIndex, -1);
    vcl.ClearTasks();
}

TEST(TaskComponent, StopSkipsPendingTasksWhichStillReport) {
    TFFmpegVCL vcl;
    Terminations t;
    t.attach(vcl);
    addTasks(vcl, 3, "stop", Media::longClip());
    vcl.SetProgressInterval(100);
    Gate gate;
    vcl.SetTriggerEventInMainThread(false);
    std::atomic<bool> held{false};
    vcl.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo p) {
        // Held at its first report from inside the loop (the final one has no file).
        if (p->FileIndex >= 0 && !held.exchange(true)) gate.wait();
    });
    vcl.StartTask(1);
    ASSERT_TRUE(gate.waitForWaiting(1));
    std::thread stopper([&] { vcl.Stop(true); });
    std::this_thread::sleep_for(50ms);
    gate.open();
    stopper.join();
    ASSERT_TRUE(t.waitForEnd());
    ASSERT_EQ(t.list.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(t.list[i].Finished) << t.list[i].TaskIndex;
    EXPECT_EQ(t.list[3].TaskIndex, -1);
    EXPECT_FALSE(vcl.Task(1)->Finished());
}

TEST(TaskComponent, HookSeesEveryPictureWithItsTask) {
    TFFmpegVCL vcl;
    ASSERT_EQ(vcl.AddTask(Media::clip), 0);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.CustomHook = true;
    ASSERT_TRUE(vcl.SetOutputFile(0, out("hook.avi"), &o));
    std::vector<std::int32_t> frames;
    vcl.SetOnCustomHook([&](TCustomFFmpegVCL&, PHookInfo h) {
        EXPECT_EQ(h->TaskIndex, 0);
        EXPECT_TRUE(h->Update);
        EXPECT_FALSE(h->StopHook);
        frames.push_back(h->FrameNumber);
        h->StopHook = h->FrameNumber == 10;
    });
    vcl.StartTask(0);
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames.front(), 1);
    EXPECT_EQ(frames.back(), 10);
}

// In threaded runs OnTerminate comes from a thread of the component, also for
// a task that refuses to start inside StartTask and for the final notice.
TEST(TaskComponent, ThreadedTerminationsNeverArriveOnTheMainThread) {
    runAsMainThread([] {
        MainThread::Install();
        const std::thread::id mainId = std::this_thread::get_id();
        TFFmpegVCL vcl;
        vcl.SetTriggerEventInMainThread(true);
        ASSERT_EQ(vcl.AddTask(Media::clip), 0);  // no output: it cannot start
        for (int i = 1; i <= 2; ++i) {
            ASSERT_EQ(vcl.AddTask(Media::clip), i);
            TOutputOptions o;
            o.VideoCodec = "mpeg4";
            o.AudioCodec = "mp2";
            ASSERT_TRUE(vcl.SetOutputFile(i, out("offmain" + std::to_string(i) + ".avi"), &o));
        }
        std::mutex m;
        std::vector<std::pair<int, std::thread::id>> notices;
        vcl.SetOnTerminate([&](TCustomFFmpegVCL&, const TTerminateInfo& info) {
            std::lock_guard<std::mutex> l(m);
            notices.emplace_back(info.TaskIndex, std::this_thread::get_id());
        });
        int progress = 0;
        vcl.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo) { ++progress; });  // main thread
        vcl.StartTask(2);
        ASSERT_TRUE(MainThread::WaitServing(
            [&] {
                std::lock_guard<std::mutex> l(m);
                return !notices.empty() && notices.back().first == -1;
            },
            30000ms));
        std::lock_guard<std::mutex> l(m);
        ASSERT_EQ(notices.size(), 4u);
        for (const auto& [task, thread] : notices) EXPECT_NE(thread, mainId) << "task " << task;
        EXPECT_GT(progress, 0);
    });
}

// The component goes away while its tasks wait for the main thread to take
// their progress: it stops them, serving those hand-overs meanwhile, and the
// notices that were due still arrive before it is gone.
TEST(TaskComponent, DestroyedDuringAThreadedRunWithMainThreadDelivery) {
    runAsMainThread([] {
        std::mutex m;
        std::condition_variable cv;
        int handOvers = 0;
        MainThread::Install([&] {
            std::lock_guard<std::mutex> l(m);
            ++handOvers;
            cv.notify_all();
        });
        int delivered = 0;
        std::vector<TTerminateInfo> notices;
        auto vcl = std::make_unique<TFFmpegVCL>();
        vcl->SetTriggerEventInMainThread(true);
        addTasks(*vcl, 2, "destroyed", Media::longClip());
        vcl->SetProgressInterval(100);
        vcl->SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo) { ++delivered; });
        vcl->SetOnTerminate([&](TCustomFFmpegVCL&, const TTerminateInfo& info) {
            std::lock_guard<std::mutex> l(m);
            notices.push_back(info);
        });
        vcl->StartTask(2);
        {
            // Not serving: a conversion thread now waits, holding the progress lock.
            std::unique_lock<std::mutex> l(m);
            ASSERT_TRUE(cv.wait_for(l, 30s, [&] { return handOvers > 0; }));
        }
        vcl.reset();
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(delivered, handOvers) << "a progress hand-over was left unserved";
        // Both tasks ended (the one that waited was stopped; the other may
        // have reached its end first on a busy machine), then the run is over.
        ASSERT_EQ(notices.size(), 3u);
        EXPECT_EQ(std::set<int>({notices[0].TaskIndex, notices[1].TaskIndex}), (std::set<int>{0, 1}));
        EXPECT_FALSE(notices[0].Finished && notices[1].Finished) << "the task that waited was stopped";
        EXPECT_EQ(notices[2].TaskIndex, -1);
    });
}

// Handlers may be replaced from another thread while conversion threads call
// them on every picture.
TEST(TaskComponent, EventsMayBeReplacedWhileTasksRun) {
    TFFmpegVCL vcl;
    Terminations t;
    t.attach(vcl);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(vcl.AddTask(Media::longClip()), i);
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.DisableAudio = true;
        o.RecordingTime = 4000000;
        o.CustomHook = true;
        ASSERT_TRUE(vcl.SetOutputFile(i, out("replaced" + std::to_string(i) + ".avi"), &o));
    }
    vcl.SetTriggerEventInMainThread(false);
    vcl.SetProgressInterval(0);
    std::atomic<int> hooks{0};
    std::atomic<int> reports{0};
    // Handlers with state of their own, freed when they are replaced.
    auto hook = [&](int n) {
        std::array<int, 16> state{};
        state.fill(n);
        return [&hooks, state](TCustomFFmpegVCL&, PHookInfo) { hooks += state[15] >= 0; };
    };
    auto progress = [&](int n) {
        std::array<int, 16> state{};
        state.fill(n);
        return [&reports, state](TCustomFFmpegVCL&, PProgressInfo) { reports += state[15] >= 0; };
    };
    vcl.SetOnCustomHook(hook(0));
    vcl.StartTask(2);
    for (int n = 1; !t.ended(); ++n) {
        vcl.SetOnCustomHook(hook(n));
        vcl.SetOnProgress(progress(n));
        std::this_thread::yield();
    }
    ASSERT_TRUE(t.waitForEnd());
    EXPECT_GT(hooks.load(), 0);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(t.list[i].Finished);
}

// The state of each task, asked without waiting: the application follows a
// stop this way and learns of a task that hangs (here: held inside its
// progress event) without blocking on it.
TEST(TaskComponent, TaskStateTellsWhereEachTaskStandsWithoutWaiting) {
    TFFmpegVCL vcl;
    Terminations t;
    t.attach(vcl);
    addTasks(vcl, 2, "state", Media::longClip());
    vcl.SetProgressInterval(100);
    vcl.SetTriggerEventInMainThread(false);
    Gate gate;
    std::atomic<bool> held{false};
    vcl.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo p) {
        if (p->FileIndex >= 0 && !held.exchange(true)) gate.wait();
    });
    EXPECT_EQ(vcl.TaskState(0), TTaskState::Waiting);
    EXPECT_EQ(vcl.TaskState(7), TTaskState::Waiting) << "no such task";
    vcl.StartTask(1);
    ASSERT_TRUE(gate.waitForWaiting(1));
    EXPECT_EQ(vcl.TaskState(0), TTaskState::Running);
    EXPECT_EQ(vcl.TaskState(1), TTaskState::Waiting);
    vcl.Stop(false);
    EXPECT_EQ(vcl.TaskState(0), TTaskState::Stopping);
    const auto deadline = std::chrono::steady_clock::now() + kStuckAfter + 20s;
    while (vcl.TaskState(0) != TTaskState::Stuck && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(vcl.TaskState(0), TTaskState::Stuck);
    // Giving up, the caller removes what the unfinished tasks began.
    const std::vector<std::string> removed = vcl.RemoveUnfinishedOutputs();
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{out("state0.avi"), out("state1.avi")}));
    gate.open();
    ASSERT_TRUE(t.waitForEnd());
    EXPECT_EQ(vcl.TaskState(0), TTaskState::Stopped);
    EXPECT_EQ(vcl.TaskState(1), TTaskState::Stopped) << "never started";
    vcl.ClearTasks();

    // Ended tasks: converted, or failed (a disk without room).
    if (!std::filesystem::exists("/dev/full")) return;
    addTasks(vcl, 1, "ended");
    ASSERT_EQ(vcl.AddTask(Media::clip), 1);
    TOutputOptions full;
    full.FileFormat = "avi";
    ASSERT_TRUE(vcl.SetOutputFile(1, "/dev/full", &full)) << vcl.LastErrMsg();
    vcl.StartTask(0);
    EXPECT_EQ(vcl.TaskState(0), TTaskState::Converted);
    EXPECT_EQ(vcl.TaskState(1), TTaskState::Failed);
    vcl.ClearTasks();
}

// What a handler throws stays with the handler: the conversion goes on to
// its end, the notifier thread lives on, the next notice still arrives.
TEST(TaskComponent, ExceptionsFromHandlersAreContained) {
    TFFmpegVCL vcl;
    vcl.SetTriggerEventInMainThread(false);
    vcl.SetProgressInterval(100);
    addTasks(vcl, 2, "throwing");
    std::atomic<int> progressCalls{0};
    vcl.SetOnProgress([&](TCustomFFmpegVCL&, PProgressInfo) {
        ++progressCalls;
        throw std::runtime_error("progress handler failed");
    });
    Terminations t;
    vcl.SetOnTerminate([&t](TCustomFFmpegVCL&, const TTerminateInfo& info) {
        {
            std::lock_guard<std::mutex> l(t.m);
            t.list.push_back(info);
            t.cv.notify_all();
        }
        if (info.TaskIndex == 0) throw std::runtime_error("terminate handler failed");
    });
    vcl.StartTask(1);
    ASSERT_TRUE(t.waitForEnd()) << "the notices after the throwing one still arrive";
    EXPECT_GT(progressCalls.load(), 0);
    ASSERT_EQ(t.list.size(), 3u);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(t.list[i].Finished) << "task " << i << " converted to its end";
}

// Freeing the tasks from inside one of their own notices would free the
// engine whose thread delivers it: the component refuses loudly (an abort in
// debug builds; in release builds the handler's error, logged) and nothing
// is freed.
TEST(TaskComponent, FreeingTasksInsideTheirOwnNoticeIsRefused) {
    TFFmpegVCL vcl;
    addTasks(vcl, 1, "reentry");
    std::string logged;
    TFFLogger::Logger().SetTriggerEventInMainThread(false);
    TFFLogger::Logger().SetOnLog([&](const TLogInfo& info) {
        if (info.Msg.find("handler failed") != std::string::npos) logged = info.Msg;
    });
    vcl.SetOnTerminate([&](TCustomFFmpegVCL& sender, const TTerminateInfo& info) {
        if (info.TaskIndex < 0) sender.ClearTasks();  // the end-of-run notice
    });
#ifdef NDEBUG
    vcl.StartTask(0);  // in the caller's thread: the notice comes inside StartTask
    TFFLogger::Logger().SetOnLog({});
    EXPECT_EQ(vcl.TaskCount(), 1) << "the task was not freed under its own notice";
    EXPECT_NE(logged.find("inside one of its own event handlers"), std::string::npos) << logged;
#else
    EXPECT_DEATH(vcl.StartTask(0), "re-entrancy fault");
    TFFLogger::Logger().SetOnLog({});
#endif
}

// Each task's picture hook has a lock of its own: two tasks draw at the same
// time (each waits inside its hook until it sees the other one there too).
TEST(TaskComponent, TasksDrawTheirPicturesSideBySide) {
    TFFmpegVCL vcl;
    vcl.SetTriggerEventInMainThread(false);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(vcl.AddTask(Media::clip), i);
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.CustomHook = true;
        ASSERT_TRUE(vcl.SetOutputFile(i, out("side" + std::to_string(i) + ".avi"), &o));
    }
    std::mutex m;
    std::condition_variable cv;
    std::array<bool, 2> inside{false, false};
    std::array<bool, 2> sawTheOther{false, false};
    vcl.SetOnCustomHook([&](TCustomFFmpegVCL&, PHookInfo h) {
        const int me = h->TaskIndex, other = 1 - me;
        std::unique_lock<std::mutex> l(m);
        if (inside[me]) return;  // only the first picture waits
        inside[me] = true;
        cv.notify_all();
        sawTheOther[me] = cv.wait_for(l, 5s, [&] { return inside[other]; });
    });
    Terminations t;
    t.attach(vcl);
    vcl.StartTask(2);
    ASSERT_TRUE(t.waitForEnd());
    EXPECT_TRUE(sawTheOther[0] && sawTheOther[1]) << "one task's hook waited for the other's to end";
}

// Tasks converting at once share the cores among their decoders instead of
// each taking them all; one task at a time keeps the decoders' own choice,
// and a thread count the run asks for stays. The pictures are the same.
TEST(TaskComponent, TasksAtOnceShareTheCoresAmongTheirDecoders) {
    struct Run {
        int atOnce;
        const char* extra;  // input option lines
        std::vector<int> decoderThreads;
        std::vector<std::string> pictures;
    };
    Run runs[] = {{2, "", {}, {}}, {1, "", {}, {}}, {2, "threads=3", {}, {}}};
    for (Run& run : runs) {
        SCOPED_TRACE(std::to_string(run.atOnce) + " at once " + run.extra);
        TFFmpegVCL vcl;
        Terminations t;
        t.attach(vcl);
        vcl.SetTriggerEventInMainThread(false);
        for (int i = 0; i < 2; ++i) {
            TInputOptions in;
            ResetInputOptions(in);
            in.ExtOptions = run.extra;
            ASSERT_EQ(vcl.AddTask(Media::clip, &in), i) << vcl.LastErrMsg();
            TOutputOptions o;
            ResetOutputOptions(o);
            o.VideoCodec = "rawvideo";
            o.FileFormat = "rawvideo";
            o.DisableAudio = true;
            ASSERT_TRUE(vcl.SetOutputFile(i, out("shared" + std::to_string(i) + ".yuv"), &o)) << vcl.LastErrMsg();
        }
        std::mutex m;
        run.decoderThreads.assign(2, -1);
        // Each task looks at its own decoder, open while it converts.
        vcl.SetOnProgress([&](TCustomFFmpegVCL& c, PProgressInfo info) {
            TFFmpeg& engine = *c.Task(info->TaskIndex);
            for (const InputStream& s : engine.Input(0).Streams)
                if (s.Decoder && s.Decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
                    std::lock_guard<std::mutex> l(m);
                    run.decoderThreads[static_cast<std::size_t>(info->TaskIndex)] = s.Decoder->thread_count;
                }
        });
        vcl.StartTask(run.atOnce);
        ASSERT_TRUE(t.waitForEnd());
        vcl.ClearTasks();
        for (int i = 0; i < 2; ++i) {
            std::ifstream f(out("shared" + std::to_string(i) + ".yuv"), std::ios::binary);
            run.pictures.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    const int cores = av_cpu_count();
    for (const int threads : runs[0].decoderThreads) {
        EXPECT_GE(threads, 1);
        EXPECT_LE(threads * 2, std::max(2, cores)) << "two decoders share the cores";
    }
    if (cores > 1) {
        EXPECT_GT(runs[1].decoderThreads[0], runs[0].decoderThreads[0]) << "one task alone takes them all";
    }
    EXPECT_EQ(runs[2].decoderThreads, (std::vector<int>{3, 3})) << "the run's own choice stays";
    ASSERT_FALSE(runs[0].pictures[0].empty());
    EXPECT_TRUE(runs[0].pictures == runs[1].pictures) << "the same pictures on fewer threads";
}
