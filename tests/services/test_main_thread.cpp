#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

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
