// The arrival listener over simulated receivers, with the clock in the test's hands.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/hid_sim.h"
#include "sources/hid/hid_sources.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

// Waits (a few milliseconds at a time, bounded) until cond holds.
template <class F>
bool eventually(F cond) {
    for (int i = 0; i < 4000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

struct Fixture {
    sim::SimBackend backend;
    test::FakeClock clock;
    std::atomic<int> events{0};
    std::shared_ptr<HidppFeatureCache> cache = std::make_shared<HidppFeatureCache>();
    Fixture() { backend.readDelay = 2ms; }
    std::unique_ptr<HIDEventListener> make() {
        HIDListenerOptions o;
        o.rescanPause = 0ms;
        return std::make_unique<HIDEventListener>(
            backend, clock, [this] { ++events; }, cache, o);
    }
    void push(sim::Model& m, std::vector<uint8_t> report) {
        std::lock_guard lock(backend.mu);
        m.queue.push_back(std::move(report));
    }
    // The reader has taken every queued report and gone back to reading, so it has handled them.
    bool drained(sim::Model& m) {
        int reads;
        {
            std::lock_guard lock(backend.mu);
            if (!m.queue.empty()) return false;
            reads = backend.counts.reads;
        }
        return eventually([&] { return backend.Counts().reads >= reads + 2; });
    }
};

TEST(Listener, RelevantReports) {
    const auto logi = sim::Info(0x046D, 0xC52B, 0xFF00, 2, 20, 20);
    const auto dongle = sim::Info(0x373B, 0x11D9, 0xFF02, 1, 17, 17);
    struct Case {
        const hid::DeviceInfo* info;
        std::vector<uint8_t> report;
        bool relevant;
    };
    const Case cases[] = {
        {&logi, {0x10, 0x01, 0x41, 0x04}, true},    {&logi, {0x11, 0x01, 0x04, 0x00}, true},
        {&logi, {0x11, 0x01, 0x07, 0x00}, true},    {&logi, {0x11, 0x01, 0x0D, 0x00}, true},
        {&logi, {0x10, 0x01, 0x08, 0x00}, false},   {&logi, {0x12, 0x01, 0x41, 0x00}, false},
        {&logi, {0x10, 0x01, 0x41}, false},         {&dongle, {0x08, 0x03, 0x00, 0x00}, true},
        {&dongle, {0x08, 0x04, 0x00, 0x00}, true},  {&dongle, {0x08, 0x05, 0x00, 0x00}, false},
        {&dongle, {0x10, 0x01, 0x41, 0x04}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRelevantHIDEvent(*c.info, c.report), c.relevant) << testing::PrintToString(c.report);

    EXPECT_TRUE(isPushCapableReceiver(sim::Info(0x046D, 1, 0xFF00, 1, 7, 7)));
    EXPECT_TRUE(isPushCapableReceiver(sim::Info(0x046D, 1, 0xFF00, 2, 20, 20)));
    EXPECT_FALSE(isPushCapableReceiver(sim::Info(0x046D, 1, 0xFF00, 2, 64, 64)));
    EXPECT_TRUE(isPushCapableReceiver(sim::Info(0x1234, 1, 0xFF02, 1, 17, 17)));
    EXPECT_FALSE(isPushCapableReceiver(sim::Info(0x1234, 1, 0xFF02, 1, 17, 20)));
}

TEST(Listener, NotificationsAreDebounced) {
    Fixture f;
    auto rx = std::make_shared<sim::Silent>();
    const auto info = f.backend.Add(sim::Info(0x046D, 0xC52B, 0xFF00, 2, 20, 20), rx).info;
    // Not a receiver that pushes: never opened.
    f.backend.Add(sim::Info(0x046D, 0xC077, 0x01, 2, 8, 0), std::make_shared<sim::Silent>());
    f.cache->Put(info.Path, 1, {6, 0x1004});
    f.cache->Put(info.Path, 2, {8, 0x1001});
    auto l = f.make();
    l->Start();
    // Three notifications at once: one pass.
    for (int i = 0; i < 3; ++i)
        f.push(*rx, {0x11, 0x01, 0x04, 0x00, 50});
    ASSERT_TRUE(eventually([&] { return f.drained(*rx); }));
    EXPECT_EQ(f.events.load(), 1);
    // Within 1.2 s nothing more; from 1.2 s on, the next one counts.
    f.clock.Advance(Duration(1199999999));
    f.push(*rx, {0x11, 0x01, 0x04, 0x00, 50});
    ASSERT_TRUE(eventually([&] { return f.drained(*rx); }));
    EXPECT_EQ(f.events.load(), 1);
    f.clock.Advance(Duration(1));
    // Slot 1 connecting again: its feature index is looked up afresh, slot 2's is kept.
    f.push(*rx, {0x10, 0x01, 0x41, 0x04, 0x00});
    ASSERT_TRUE(eventually([&] { return f.events.load() == 2; }));
    EXPECT_FALSE(f.cache->Find(info.Path, 1));
    EXPECT_TRUE(f.cache->Find(info.Path, 2));
    // Reports that announce nothing.
    f.clock.Advance(5s);
    f.push(*rx, {0x10, 0x01, 0x08, 0x00});
    ASSERT_TRUE(eventually([&] { return f.drained(*rx); }));
    l->Stop();
    l->Stop();
    l.reset();
    EXPECT_EQ(f.events.load(), 2);
    EXPECT_EQ(f.backend.Counts().opens, 1);
    EXPECT_EQ(f.backend.Counts().openNow, 0);
}

TEST(Listener, RescanRequestsAreNotDoubledAndReadersNeverOverlap) {
    Fixture f;
    auto rx = std::make_shared<sim::Silent>();
    f.backend.Add(sim::Info(0x046D, 0xC52B, 0xFF00, 2, 20, 20), rx);
    auto gone = std::make_shared<sim::Vanishing>();
    gone->readsLeft = 2;
    f.backend.Add(sim::Info(0x373B, 0x11D9, 0xFF02, 1, 17, 17), gone);
    auto l = f.make();
    // Two requests before the loop runs: one is pending, so one extra cycle.
    f.cache->Put("any", 1, {6, 0x1004});
    l->NotifyDevicesChanged();
    l->NotifyDevicesChanged();
    // A device came or went: every receiver's feature indexes are looked up again.
    EXPECT_FALSE(f.cache->Find("any", 1));
    l->Start();
    ASSERT_TRUE(eventually([&] { return l->Cycles() == 2; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(l->Cycles(), 2);
    // The unplugged dongle's reader ended on its own; the receiver's is still reading.
    ASSERT_TRUE(eventually([&] { return f.backend.Counts().openNow == 1; }));
    l->NotifyDevicesChanged();
    ASSERT_TRUE(eventually([&] { return l->Cycles() == 3; }));
    l->Stop();
    l.reset();
    const sim::SimCounts c = f.backend.Counts();
    // Each cycle opened both, and a cycle's readers were gone before the next one opened anything.
    EXPECT_EQ(c.opens, 6);
    EXPECT_LE(c.maxOpenNow, 2);
    EXPECT_EQ(c.openNow, 0);
}

TEST(Listener, FailedEnumerationAndStopBeforeStart) {
    Fixture f;
    f.backend.enumerationFails = true;
    auto l = f.make();
    l->Start();
    ASSERT_TRUE(eventually([&] { return l->Cycles() == 1; }));
    l->Stop();
    l.reset();

    auto never = f.make();
    never->Stop();
    never->Start();  // a stopped listener is not restarted
    EXPECT_EQ(never->Cycles(), 0);
}

}  // namespace
}  // namespace bexo::battery
