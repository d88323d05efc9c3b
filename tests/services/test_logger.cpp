// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/FFmpegLogger.h"
#include "services/MainThread.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace kolmo;

namespace {

// Collects deliveries and puts the logger back as it found it.
class LoggerTest : public ::testing::Test {
protected:
    // The logger is a single object for the whole process, so its level is saved before a test
    // changes it. With main-thread delivery off, the handler runs directly and a line is in got_
    // once Log returns, without anyone serving a queue.
    void SetUp() override {
        saved_ = logger().LogLevel();
        logger().SetTriggerEventInMainThread(false);
        logger().SetOnLog([this](const TLogInfo& info) {
            // With direct delivery the handler runs on whichever thread logs, so several threads
            // may append at once.
            std::lock_guard<std::mutex> g(lock_);
            got_.push_back(info);
        });
    }
    // The handler captures this fixture and must be removed before the fixture is destroyed.
    // Main-thread delivery is set to true rather than to a saved value, so a test that needs
    // another setting has to make it itself.
    void TearDown() override {
        logger().SetOnLog(nullptr);
        logger().SetLogLevel(saved_);
        logger().SetTriggerEventInMainThread(true);
    }
    static TFFLogger& logger() { return TFFLogger::Logger(); }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::vector<TLogInfo> got() {
        std::lock_guard<std::mutex> g(lock_);
        return got_;
    }

    std::mutex lock_;
    std::vector<TLogInfo> got_;
    TLogLevel saved_ = llInfo;
};

}  // namespace

TEST(LogLevels, NumbersBothWays) {
    EXPECT_EQ(LogLevelToNumber(llQuiet), -8);
    EXPECT_EQ(LogLevelToNumber(llPanic), 0);
    EXPECT_EQ(LogLevelToNumber(llWarning), 24);
    EXPECT_EQ(LogLevelToNumber(llDebug), 48);
    // From 0 upwards a number between two levels takes the lower one: 47 gives llVerbose, not
    // llDebug, and 20 gives llError. Below zero the border is -8: that and anything smaller is
    // llQuiet, while -7 already counts as llPanic. Numbers past 48 stay llDebug.
    const struct {
        int number;
        TLogLevel level;
    } cases[] = {{-100, llQuiet}, {-9, llQuiet}, {-8, llQuiet},  {-7, llPanic},
                 {7, llPanic},    {8, llFatal},  {20, llError},  {24, llWarning},
                 {32, llInfo},    {47, llVerbose}, {48, llDebug}, {1000, llDebug}};
    for (const auto& c : cases) EXPECT_EQ(NumberToLogLevel(c.number), c.level) << c.number;
}

TEST(LoggerSingle, SecondInstanceIsRefused) {
    // Makes sure the one allowed instance exists, so that the next one is the second whatever test
    // ran before.
    TFFLogger::Logger();
    try {
        TFFLogger second;
        FAIL() << "a second logger was allowed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
    }
}

TEST_F(LoggerTest, LevelFilter) {
    // A message normally passes when its level is no more detailed than the setting. llQuiet
    // messages pass even the llQuiet setting, which stops everything else tried here.
    const struct {
        TLogLevel setting;
        TLogLevel message;
        bool delivered;
    } cases[] = {
        {llWarning, llVerbose, true},  // verbose notes pass any level but quiet
        {llWarning, llInfo, false},
        {llWarning, llQuiet, true},
        {llWarning, llError, true},
        {llQuiet, llVerbose, false},
        {llQuiet, llQuiet, true},
        {llInfo, llDebug, false},
    };
    for (const auto& c : cases) {
        // Cleared without the lock, as no other thread logs in this test.
        got_.clear();
        logger().SetLogLevel(c.setting);
        logger().Log(this, c.message, "m");
        EXPECT_EQ(got().size(), c.delivered ? 1u : 0u)
            << "setting " << c.setting << " message " << c.message;
    }
}

TEST_F(LoggerTest, LogFmtFormatsAndFillsTheRecord) {
    logger().SetLogLevel(llInfo);
    logger().LogFmt(this, llError, "%s has %d streams", "in.avi", 2);
    ASSERT_EQ(got().size(), 1u);
    EXPECT_EQ(got()[0].Msg, "in.avi has 2 streams");
    EXPECT_EQ(got()[0].Sender, this);
    EXPECT_EQ(got()[0].LogLevel, llError);
    EXPECT_EQ(got()[0].ThreadID, CurrentThreadId());
}

TEST_F(LoggerTest, SetLogLevelByName) {
    // Names match in either case, and a number is accepted too, rounded like NumberToLogLevel:
    // "20" gives llError and "-100" gives llQuiet.
    const struct {
        const char* name;
        TLogLevel level;
    } cases[] = {{"ERROR", llError}, {"warning", llWarning}, {"20", llError},
                 {"-100", llQuiet},  {"debug", llDebug}};
    for (const auto& c : cases) {
        logger().SetLogLevelByName(c.name);
        EXPECT_EQ(logger().LogLevel(), c.level) << c.name;
    }
    EXPECT_THROW(logger().SetLogLevelByName("loud"), std::invalid_argument);
    // The rejected name changed nothing, so the level is still llDebug from the last table row.
    EXPECT_EQ(av_log_get_level(), LogLevelToNumber(llDebug)) << "the level reaches the libraries";
}

TEST_F(LoggerTest, LibraryLinesAreAssembledWithThePrefixOfTheirStart) {
    logger().SetLogLevel(llInfo);
    logger().InstallLibraryCallback();
    // The library reads the class through the context to build its "[name @ address]" prefix. The
    // class is static so that it outlives each use, and fields not set here stay zero.
    static const AVClass cls = [] {
        AVClass c{};
        c.class_name = "TestCtx";
        c.item_name = av_default_item_name;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    // av_log expects the first member of a context to be a pointer to its AVClass, so this member
    // must stay first.
    struct {
        const AVClass* c;
    } ctx{&cls};
    // The first call opens a line and gets the prefix. The second completes it as "abcdef" and
    // begins "second" in mid-message, so that line has no prefix even though its context does; the
    // third call ends it. The debug line is above the llInfo setting and is dropped, which leaves
    // two lines.
    av_log(&ctx, AV_LOG_INFO, "abc");
    av_log(&ctx, AV_LOG_INFO, "def\nsecond");
    av_log(nullptr, AV_LOG_INFO, " line\n");
    av_log(&ctx, AV_LOG_DEBUG, "too detailed\n");
    auto lines = got();
    ASSERT_EQ(lines.size(), 2u);
    char prefix[64];
    // Built with the same %p as the library's prefix, since the address differs from run to run.
    std::snprintf(prefix, sizeof prefix, "[TestCtx @ %p]", static_cast<void*>(&ctx));
    EXPECT_EQ(lines[0].Msg, std::string(prefix) + "abcdef");
    EXPECT_EQ(lines[1].Msg, "second line");
    EXPECT_EQ(lines[0].LogLevel, llInfo);
}

TEST_F(LoggerTest, TwoThreadsLoggingHalvesGetWholeLines) {
    logger().SetLogLevel(llInfo);
    logger().InstallLibraryCallback();
    // The two threads take turns: A, B, A, B ... each writing half a line at a time.
    std::mutex m;
    std::condition_variable cv;
    // An even turn belongs to worker 0 and an odd one to worker 1; it is read and changed only
    // under m.
    int turn = 0;
    auto worker = [&](int me, const char* name) {
        // Even steps write the first half of a line and odd steps the end, so 20 steps make 10
        // lines per thread. The order is "A-0-", "B-0-", "end", "end": with one buffer for both
        // threads the halves would run together.
        for (int i = 0; i < 20; ++i) {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return turn % 2 == me; });
            if (i % 2 == 0)
                av_log(nullptr, AV_LOG_INFO, "%s-%d-", name, i / 2);
            else
                av_log(nullptr, AV_LOG_INFO, "end\n");
            ++turn;
            cv.notify_all();
        }
    };
    std::thread a(worker, 0, "A"), b(worker, 1, "B");
    a.join();
    b.join();
    auto lines = got();
    ASSERT_EQ(lines.size(), 20u);
    int countA = 0, countB = 0;
    for (const auto& l : lines) {
        // The first letter names the writer, and its counter checks that each thread's lines
        // arrive complete and in order.
        const char who = l.Msg[0];
        EXPECT_EQ(l.Msg, std::string(1, who) + "-" + std::to_string(who == 'A' ? countA : countB) +
                             "-end");
        (who == 'A' ? countA : countB)++;
    }
    EXPECT_EQ(countA, 10);
    EXPECT_EQ(countB, 10);
}

TEST_F(LoggerTest, DeliversOnTheMainThreadWhenAsked) {
    logger().SetLogLevel(llInfo);
    logger().SetTriggerEventInMainThread(true);
    std::thread::id handlerThread;
    logger().SetOnLog([&](const TLogInfo&) { handlerThread = std::this_thread::get_id(); });
    // Makes the current thread the main thread, so the worker's log call is handed over to it.
    MainThread::Install();
    ManualResetEvent done;
    std::uint32_t workerId = 0;
    std::thread worker([&] {
        workerId = CurrentThreadId();
        logger().Log(nullptr, llError, "from worker");
        done.Set();
    });
    // The worker stays inside Log until this thread has run the handler, so a plain join here
    // would never return. WaitServing runs the handed-over call while it waits for done.
    EXPECT_TRUE(MainThread::WaitServing(done, std::chrono::seconds(10)));
    worker.join();
    MainThread::Uninstall();
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_NE(workerId, 0u);
}

// A thread that must not wait (the sound callback) logs while the main thread
// is busy: it goes on at once, and its lines, library lines included, reach
// the handler on the main thread later, in order.
TEST_F(LoggerTest, ThreadsThatMustNotWaitLeaveTheirLinesForTheMainThread) {
    logger().SetLogLevel(llInfo);
    logger().SetTriggerEventInMainThread(true);
    logger().InstallLibraryCallback();
    std::vector<std::pair<std::string, std::thread::id>> delivered;  // main thread only
    logger().SetOnLog([&](const TLogInfo& info) {
        delivered.emplace_back(info.Msg, std::this_thread::get_id());
    });
    MainThread::Install();
    ManualResetEvent done;
    std::thread worker([&] {
        // Holds for this thread until the lambda ends, so it covers the direct calls and the
        // av_log line alike.
        TFFLogger::NoWaitScope noWait;
        logger().Log(nullptr, llError, "first");
        av_log(nullptr, AV_LOG_ERROR, "second\n");
        logger().LogFmt(nullptr, llWarning, "%s", "third");
        done.Set();
    });
    // The main thread does not serve here.
    const bool returned = done.WaitFor(std::chrono::seconds(10));
    EXPECT_TRUE(returned) << "the worker waited for the main thread";
    EXPECT_TRUE(delivered.empty());
    MainThread::WaitServing(done);  // frees the worker should it be waiting after all
    worker.join();
    // Lines left by a thread that does not wait are posted work, which WaitServing does not run;
    // they reach the handler here. This must come before Uninstall, while there is still a main
    // thread to deliver on.
    MainThread::ProcessPending();
    MainThread::Uninstall();
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].first, "first");
    EXPECT_EQ(delivered[1].first, "second");
    EXPECT_EQ(delivered[2].first, "third");
    for (const auto& d : delivered) EXPECT_EQ(d.second, std::this_thread::get_id());
}

namespace {

// What a thread's sink was given.
struct LinesSink : TLogSink {
    // Needs no lock: each sink is written by one thread and read only after that thread is joined
    // or on the same thread.
    std::vector<std::string> lines;
    void Write(TLogLevel, const std::string& msg) override { lines.push_back(msg); }
};

}  // namespace

TEST_F(LoggerTest, AThreadsSinkGetsThatThreadsLinesOnly) {
    logger().SetLogLevel(llInfo);
    logger().InstallLibraryCallback();
    LinesSink first, second;
    auto work = [this](LinesSink* sink, std::string name) {
        // Ties the sink to the calling thread until the scope ends, so the two workers do not see
        // each other's lines.
        const TFFLogger::ThreadSinkScope scope(sink);
        for (int k = 0; k < 50; ++k) logger().Log(nullptr, llInfo, name);
        // The level filter applies to sinks as well, so this line must not be counted.
        logger().Log(nullptr, llDebug, "too detailed");
        av_log(nullptr, AV_LOG_ERROR, "%s from the library\n", name.c_str());
    };
    std::thread a(work, &first, "first"), b(work, &second, "second");
    // This thread has no sink, so the line reaches only the handler.
    logger().Log(nullptr, llInfo, "main thread");
    a.join();
    b.join();
    for (const auto& [sink, name] : {std::pair{&first, "first"}, std::pair{&second, "second"}}) {
        // 50 direct lines and one from the library; the debug line is missing.
        ASSERT_EQ(sink->lines.size(), 51u) << name;
        EXPECT_EQ(std::count(sink->lines.begin(), sink->lines.end(), name), 50) << name;
        EXPECT_EQ(sink->lines.back(), std::string(name) + " from the library");
    }
    EXPECT_EQ(got().size(), 2u * 51 + 1) << "the handler still gets every line";

    logger().SetOnLog(nullptr);  // sinks do not depend on a handler
    LinesSink outer, inner;
    {
        // Scopes nest: the inner sink takes the outer one's place, so "in 1" goes to inner alone.
        // When the inner scope ends the outer sink is back and gets "out", and "after" finds no
        // sink at all.
        const TFFLogger::ThreadSinkScope o(&outer);
        {
            const TFFLogger::ThreadSinkScope i(&inner);
            logger().LogFmt(nullptr, llWarning, "in %d", 1);
        }
        logger().Log(nullptr, llError, "out");
    }
    logger().Log(nullptr, llError, "after");
    EXPECT_EQ(inner.lines, std::vector<std::string>{"in 1"});
    EXPECT_EQ(outer.lines, std::vector<std::string>{"out"});
}
