#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/signal.h"

namespace bexo {
namespace {

using namespace std::chrono_literals;

TEST(Signal, RequestsCoalesceAndCloseWins) {
    Signal s;
    EXPECT_EQ(s.WaitFor(1ms), Signal::Wake::Timeout);
    EXPECT_TRUE(s.Notify());
    EXPECT_FALSE(s.Notify()) << "a second request while one is pending is dropped";
    EXPECT_EQ(s.WaitFor(1s), Signal::Wake::Notified);
    EXPECT_EQ(s.WaitFor(1ms), Signal::Wake::Timeout) << "the two requests gave one wake-up";
    s.Notify();
    s.Close();
    EXPECT_EQ(s.WaitFor(1s), Signal::Wake::Closed) << "a closed signal wins over a pending request";
    EXPECT_EQ(s.Wait(), Signal::Wake::Closed) << "and stays closed";
    EXPECT_FALSE(s.Notify());
}

TEST(Signal, WakesAWaiterOnAnotherThread) {
    Signal s;
    std::atomic<int> wakes{0};
    std::thread waiter([&] {
        while (s.Wait() == Signal::Wake::Notified)
            ++wakes;
    });
    // Senders never block, whatever the waiter is doing.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            for (int k = 0; k < 200; ++k)
                s.Notify();
        });
    for (auto& t : senders)
        t.join();
    // A request is still pending or has woken the waiter; a close now would rightly win over a pending
    // one, so wait for the wake itself first.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(wakes.load(), 1) << "the requests never woke the waiter";
    s.Close();
    waiter.join();  // and the close ends its wait
}

}  // namespace
}  // namespace bexo
