// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "services/MainThread.h"

using namespace kolmo;

TEST(MainThread, CallsRunDirectlyUntilInstalled) {
    ASSERT_FALSE(MainThread::IsInstalled());
    std::thread::id ranOn;
    std::thread worker([&] { CallInMainThread([&] { ranOn = std::this_thread::get_id(); }); });
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerId);
}

TEST(MainThread, HandOversRunOnTheMainThreadWhileItWaits) {
    std::atomic<int> wakes{0};
    MainThread::Install([&] { ++wakes; });
    ManualResetEvent finished;
    std::thread::id ranOn;
    std::string caught;
    std::thread worker([&] {
        CallInMainThread([&] { ranOn = std::this_thread::get_id(); });
        try {
            CallInMainThread([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        finished.Set();
    });
    // The wait keeps serving hand-overs, so the worker cannot deadlock against it.
    EXPECT_TRUE(MainThread::WaitServing(finished, std::chrono::seconds(10)));
    worker.join();
    MainThread::Uninstall();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(caught, "handler failed") << "an exception reaches the calling thread";
    EXPECT_GE(wakes.load(), 2);
}

TEST(MainThread, NestedCallOnTheMainThreadIsDirect) {
    MainThread::Install();
    int depth = 0;
    CallInMainThread([&] { CallInMainThread([&] { depth = 2; }); });
    MainThread::Uninstall();
    EXPECT_EQ(depth, 2);
}

TEST(MainThread, WaitServingTimesOut) {
    ManualResetEvent never;
    EXPECT_FALSE(MainThread::WaitServing(never, std::chrono::milliseconds(30)));
}

// Posted work waits for the event loop (ProcessPending): a wait serves only
// the calls whose callers block, so no window work runs inside a wait.
TEST(MainThread, PostedWorkRunsFromTheLoopNeverInsideAWait) {
    MainThread::Install();
    std::vector<int> order;  // main thread only
    ManualResetEvent posted;
    ManualResetEvent finished;
    std::thread worker([&] {
        MainThread::Post([&] { order.push_back(1); });
        MainThread::Post([] { throw std::runtime_error("nobody to tell"); });
        posted.Set();  // not waiting for the main thread
        CallInMainThread([&] { order.push_back(2); });
        MainThread::Post([&] { order.push_back(3); });
        finished.Set();
    });
    EXPECT_TRUE(posted.WaitFor(std::chrono::seconds(10)));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(MainThread::WaitServing(finished, std::chrono::seconds(10)));
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{2})) << "only the blocking call ran inside the wait";
    EXPECT_FALSE(MainThread::InWait());
    MainThread::ProcessPending();
    MainThread::Uninstall();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));

    // Without a main thread, posting runs at once.
    int direct = 0;
    MainThread::Post([&] { direct = 1; });
    EXPECT_EQ(direct, 1);
}
