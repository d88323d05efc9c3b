// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "engine/FFmpegException.h"
#include "engine/run/RunControl.h"
#include "services/MainThread.h"

using namespace kolmo;
using namespace std::chrono_literals;

namespace {

// A run whose "transcode" is a loop of passes with safe points, standing in
// for the real engine so the run control can be driven precisely.
class FakeEngine : public RunControl {
public:
    // The run has to end here and not in the base destructor: its thread calls the overrides below
    // and uses these members, which are gone by the time the base is destroyed.
    ~FakeEngine() override { ShutdownRun(); }

    // These settings are plain members read by the run, so tests set them before StartConvert.
    // onPass is called on the thread that transcodes.
    int inputs = 1;
    int outputs = 1;
    int passes = 5;
    std::chrono::milliseconds passTime{0};
    bool throwInTranscode = false;
    std::function<void()> onPass;

    // Atomic because tests read the counters while the run thread is still changing them.
    std::atomic<int> passesDone{0};
    std::atomic<bool> trailerWritten{false};
    std::atomic<int> codecsClosed{0};
    std::atomic<int> freed{0};
    std::thread::id transcodeThread;

    using RunControl::ResetRunState;

protected:
    // Returns true when all passes were made and false after a stop, which is what the tests see
    // as Finished(). An exception leaves without reaching the trailer.
    bool Transcode() override {
        transcodeThread = std::this_thread::get_id();
        bool stopped = false;
        for (int i = 0; i < passes; ++i) {
            // Throws on the third pass, so an error comes after some work has been done and there
            // is something to clean up.
            if (throwInTranscode && i == 2) throw FFmpegException("Video encoding failed");
            std::this_thread::sleep_for(passTime);
            ++passesDone;
            if (onPass) onPass();
            // The safe point comes after the pass has been counted, so a run that was asked to
            // stop before it began still makes one pass.
            if (CheckStop()) {
                stopped = true;
                break;
            }
        }
        trailerWritten = true;  // written after a stop as well
        return !stopped;
    }
    void CloseOpenCodecs() override { ++codecsClosed; }
    void FreeResources() override { ++freed; }
    int InputFileCount() const override { return inputs; }
    int OutputFileCount() const override { return outputs; }
};

// Records how often and on which thread the terminate event came. The handler keeps the address of
// the log, so the log has to exist for as long as a run can still notify.
struct TerminateLog {
    std::atomic<int> count{0};
    std::thread::id thread;
    void attach(RunControl& e) {
        e.SetOnTerminate([this](RunControl&) {
            // The thread is stored before the atomic count goes up, so whoever sees the new count
            // also sees the matching thread.
            thread = std::this_thread::get_id();
            ++count;
        });
    }
};

}  // namespace

TEST(RunControl, StartWithoutFilesFailsThroughTheTerminateEventOnce) {
    // With both kinds of file missing the output message wins, as the last row shows.
    const struct {
        int inputs, outputs;
        const char* message;
    } cases[] = {
        {0, 1, "At least one input file must be specified"},
        {1, 0, "At least one output file must be specified"},
        {0, 0, "At least one output file must be specified"},
    };
    for (const auto& c : cases) {
        FakeEngine e;
        TerminateLog log;
        log.attach(e);
        e.inputs = c.inputs;
        e.outputs = c.outputs;
        // A threaded run is asked for, yet the check fails before a thread exists: the result is
        // null and the event comes on the calling thread.
        EXPECT_EQ(e.StartConvert(true), nullptr);
        EXPECT_EQ(e.ExceptionMsg(), c.message);
        EXPECT_TRUE(e.ExceptionRaised());
        EXPECT_TRUE(e.Terminated());
        EXPECT_FALSE(e.Working());
        EXPECT_EQ(log.count, 1);
        EXPECT_EQ(log.thread, std::this_thread::get_id());
        EXPECT_EQ(e.passesDone, 0);

        // No second run until the engine is reset.
        e.inputs = e.outputs = 1;
        // The failed start left the engine terminated, so this call is refused without a second
        // event even though the files are now there.
        EXPECT_EQ(e.StartConvert(false), nullptr);
        EXPECT_EQ(log.count, 1);
        e.ResetRunState();
        EXPECT_FALSE(e.ExceptionRaised());
        EXPECT_EQ(e.StartConvert(false), nullptr) << "synchronous runs return no thread";
        EXPECT_EQ(e.passesDone, 5);
        EXPECT_TRUE(e.Finished());
        EXPECT_EQ(log.count, 2);
    }
}

TEST(RunControl, ThreadedRunStartsSuspendedAndTerminatesOnItsThread) {
    FakeEngine e;
    TerminateLog log;
    log.attach(e);
    TConvertThread* t = e.StartConvert(true, TThreadPriority::tpLower);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(e.Working());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(e.passesDone, 0) << "the thread waits to be resumed";
    // The id is taken while the thread is still suspended; after the run the engine has no convert
    // thread any more and t must not be used.
    const auto threadId = t->Id();
    t->Resume();
    // Waits for the end while serving calls handed to the main thread; the 10 s are a bound for a
    // run that hangs, not an expected duration.
    ASSERT_TRUE(MainThread::WaitServing([&] { return e.Terminated(); }, 10s));
    EXPECT_EQ(e.passesDone, 5);
    EXPECT_TRUE(e.Finished());
    EXPECT_FALSE(e.ExceptionRaised());
    EXPECT_EQ(e.codecsClosed, 1);
    EXPECT_EQ(e.freed, 1);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(log.thread, threadId);
    EXPECT_EQ(e.transcodeThread, threadId);
    EXPECT_FALSE(e.HasConvertThread());
}

TEST(RunControl, AnErrorEndsTheRunButCleanUpStillHappens) {
    FakeEngine e;
    TerminateLog log;
    log.attach(e);
    e.throwInTranscode = true;
    // In a synchronous run the exception does not reach the caller either: it is turned into
    // ExceptionRaised and ExceptionMsg.
    e.StartConvert(false);
    EXPECT_TRUE(e.ExceptionRaised());
    EXPECT_EQ(e.ExceptionMsg(), "Video encoding failed");
    EXPECT_FALSE(e.Finished());
    EXPECT_EQ(e.codecsClosed, 1);
    EXPECT_EQ(e.freed, 1);
    EXPECT_EQ(log.count, 1);
}

TEST(RunControl, StopWhilePausedEndsTheRunWithTheTrailerWritten) {
    FakeEngine e;
    TerminateLog log;
    log.attach(e);
    // 1000 passes of at least 1 ms each leave a second or more in which to pause and stop the run
    // before it could finish by itself.
    e.passes = 1000;
    e.passTime = 1ms;
    e.StartConvert(true)->Resume();
    ASSERT_TRUE(MainThread::WaitServing([&] { return e.passesDone > 3; }, 10s));
    e.PauseConvert();
    ASSERT_TRUE(MainThread::WaitServing([&] { return e.Paused(); }, 10s));
    // Read once Paused() holds and not right after PauseConvert, because a pass under way still
    // completes and is counted.
    const int atPause = e.passesDone;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(e.passesDone, atPause) << "a paused run makes no progress";
    // Returns after the run has ended, so the states can be checked at once. The stop has to wake
    // the paused run, or this call would never come back.
    e.StopConvert(true);
    EXPECT_TRUE(e.Terminated());
    EXPECT_TRUE(e.trailerWritten);
    EXPECT_FALSE(e.Finished());
    EXPECT_FALSE(e.ExceptionRaised());
    EXPECT_LT(e.passesDone, 1000);
    EXPECT_EQ(log.count, 1);
}

TEST(RunControl, PauseAndResume) {
    FakeEngine e;
    e.passes = 200;
    e.passTime = 1ms;
    e.StartConvert(true)->Resume();
    // The pause may be asked for before the first pass; it takes effect at a safe point, hence the
    // wait for Paused() before resuming.
    e.PauseConvert();
    ASSERT_TRUE(MainThread::WaitServing([&] { return e.Paused(); }, 10s));
    e.ResumeConvert();
    ASSERT_TRUE(MainThread::WaitServing([&] { return e.Terminated(); }, 10s));
    EXPECT_TRUE(e.Finished());
    // The pause costs no passes: the loop goes on where it was held.
    EXPECT_EQ(e.passesDone, 200);
}

TEST(RunControl, StopAndWaitOnTheMainThreadServesHandOvers) {
    // Every pass hands progress to the main thread; waiting for the stop there
    // must keep serving those hand-overs or the two threads would deadlock.
    MainThread::Install();
    {
        // The engine lives in a scope of its own so that its run is over before the main thread
        // hand-over is uninstalled.
        FakeEngine e;
        std::atomic<int> served{0};
        e.passes = 100000;
        e.onPass = [&] { CallInMainThread([&] { ++served; }); };
        e.StartConvert(true)->Resume();
        ASSERT_TRUE(MainThread::WaitServing([&] { return served > 5; }, 10s));
        e.StopConvert(true);
        EXPECT_TRUE(e.Terminated());
        EXPECT_FALSE(e.Finished());
    }
    MainThread::Uninstall();
}

TEST(RunControl, TerminateOnAnIdleEngineNotifiesOnceFromItsOwnThread) {
    FakeEngine e;
    TerminateLog log;
    log.attach(e);
    // With no run to end, the event is still sent, from a separate thread, and the argument true
    // makes the call wait for it. A second call finds the engine terminated and sends nothing.
    e.TerminateConvert(true);
    EXPECT_EQ(log.count, 1);
    EXPECT_NE(log.thread, std::this_thread::get_id());
    EXPECT_TRUE(e.Terminated());
    e.TerminateConvert(true);
    EXPECT_EQ(log.count, 1);
}

TEST(RunControl, AThreadNeverResumedDoesNotHangTheEngine) {
    // Declared outside the scope of the engine, because the event arrives during the engine's
    // destruction and is checked after it.
    TerminateLog log;
    {
        FakeEngine e;
        log.attach(e);
        e.passes = 100000;
        ASSERT_NE(e.StartConvert(true), nullptr);
    }  // the destructor stops the run: the body runs to its first safe point
    EXPECT_EQ(log.count, 1);
}

// A run asked to stop that shows no progress any more (a call that does not
// return) is stuck; one that goes on with its passes, or has not been asked
// to stop, is not.
TEST(RunControl, AStopThatMakesNoProgressIsStuck) {
    FakeEngine e;
    e.passes = 1000000;
    // hang arms the block, hanging confirms that the run is inside it, and release lets it out
    // again.
    std::atomic<bool> hang{false}, hanging{false}, release{false};
    e.onPass = [&] {
        if (!hang) return;
        hanging = true;
        while (!release) std::this_thread::sleep_for(1ms);
    };
    e.StartConvert(true)->Resume();
    while (e.passesDone < 10) std::this_thread::sleep_for(1ms);
    // With a limit of 0 ms a moment without progress would do, so it is the missing stop request
    // alone that keeps this false.
    EXPECT_FALSE(e.Stuck(0ms)) << "nobody asked it to stop";
    hang = true;
    while (!hanging) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(e.Stuck(0ms)) << "still nobody asked it to stop";
    // Must not wait: the pass is blocked until release is set, and StopConvert(true) would hang
    // here.
    e.StopConvert(false);
    while (!e.Stuck(10ms)) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(e.Stuck(std::chrono::hours(1))) << "quiet for less than an hour";
    // Has to come before the waiting stop below, which needs the blocked pass to return and reach
    // its safe point.
    release = true;
    e.StopConvert(true);
    EXPECT_FALSE(e.Stuck(0ms)) << "ended";
}
