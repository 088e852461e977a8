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
    // The readers' waits move the bus's clock; the listener tells the time by a clock of its own that
    // only the test moves.
    test::FakeClock busClock;
    sim::Bus bus{busClock};
    test::FakeClock clock;
    std::atomic<int> events{0};
    std::shared_ptr<HidppFeatureCache> cache = std::make_shared<HidppFeatureCache>();
    Fixture() { bus.RealWait = 2ms; }
    std::unique_ptr<HIDEventListener> make() {
        HIDListenerOptions o;
        o.rescanPause = 0ms;
        return std::make_unique<HIDEventListener>(
            bus, clock, [this] { ++events; }, cache, o);
    }
    // The reader has taken every queued report and gone back to reading, so it has handled them.
    bool drained(const sim::Collection& c) {
        if (bus.Waiting(c) != 0) return false;
        const int reads = bus.Totals().Reads;
        return eventually([&] { return bus.Totals().Reads >= reads + 2; });
    }
};

TEST(Listener, RelevantReports) {
    const auto logi = sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20);
    const auto dongle = sim::Interface(0x373B, 0x11D9, 0xFF02, 1, 17, 17);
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

    EXPECT_TRUE(isPushCapableReceiver(sim::Interface(0x046D, 1, 0xFF00, 1, 7, 7)));
    EXPECT_TRUE(isPushCapableReceiver(sim::Interface(0x046D, 1, 0xFF00, 2, 20, 20)));
    EXPECT_FALSE(isPushCapableReceiver(sim::Interface(0x046D, 1, 0xFF00, 2, 64, 64)));
    EXPECT_TRUE(isPushCapableReceiver(sim::Interface(0x1234, 1, 0xFF02, 1, 17, 17)));
    EXPECT_FALSE(isPushCapableReceiver(sim::Interface(0x1234, 1, 0xFF02, 1, 17, 20)));
}

TEST(Listener, NotificationsAreDebounced) {
    Fixture f;
    sim::Collection& rx = f.bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), std::make_shared<sim::Model>());
    const hid::DeviceInfo& info = rx.Info;
    // Not a receiver that pushes: never opened.
    f.bus.Add(sim::Interface(0x046D, 0xC077, 0x01, 2, 8, 0), std::make_shared<sim::Model>());
    f.cache->Put(info.Path, 1, {6, 0x1004});
    f.cache->Put(info.Path, 2, {8, 0x1001});
    auto l = f.make();
    l->Start();
    // A report reaches only the handles open when it comes, as on Windows.
    ASSERT_TRUE(eventually([&] { return f.bus.Totals().OpenHandles == 1; }));
    // Three notifications at once: one pass.
    for (int i = 0; i < 3; ++i)
        f.bus.Push(rx, {0x11, 0x01, 0x04, 0x00, 50});
    ASSERT_TRUE(eventually([&] { return f.drained(rx); }));
    EXPECT_EQ(f.events.load(), 1);
    // Within 1.2 s nothing more; from 1.2 s on, the next one counts.
    f.clock.Advance(Duration(1199999999));
    f.bus.Push(rx, {0x11, 0x01, 0x04, 0x00, 50});
    ASSERT_TRUE(eventually([&] { return f.drained(rx); }));
    EXPECT_EQ(f.events.load(), 1);
    f.clock.Advance(Duration(1));
    // Slot 1 connecting again: its feature index is looked up afresh, slot 2's is kept.
    f.bus.Push(rx, {0x10, 0x01, 0x41, 0x04, 0x00});
    ASSERT_TRUE(eventually([&] { return f.events.load() == 2; }));
    EXPECT_FALSE(f.cache->Find(info.Path, 1));
    EXPECT_TRUE(f.cache->Find(info.Path, 2));
    // Reports that announce nothing.
    f.clock.Advance(5s);
    f.bus.Push(rx, {0x10, 0x01, 0x08, 0x00});
    ASSERT_TRUE(eventually([&] { return f.drained(rx); }));
    l->Stop();
    l->Stop();
    l.reset();
    EXPECT_EQ(f.events.load(), 2);
    EXPECT_EQ(f.bus.Totals().Opens, 1);
    EXPECT_EQ(f.bus.Totals().OpenHandles, 0);
}

TEST(Listener, RescanRequestsAreNotDoubledAndReadersNeverOverlap) {
    Fixture f;
    f.bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), std::make_shared<sim::Model>());
    f.bus.Add(sim::Interface(0x373B, 0x11D9, 0xFF02, 1, 17, 17), std::make_shared<sim::Model>()).Bad.GoneFromRead = 2;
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
    ASSERT_TRUE(eventually([&] { return f.bus.Totals().OpenHandles == 1; }));
    l->NotifyDevicesChanged();
    ASSERT_TRUE(eventually([&] { return l->Cycles() == 3; }));
    l->Stop();
    l.reset();
    const sim::Bus::Counts c = f.bus.Totals();
    // Each cycle opened both, and a cycle's readers were gone before the next one opened anything.
    EXPECT_EQ(c.Opens, 6);
    EXPECT_LE(c.MaxOpenHandles, 2);
    EXPECT_EQ(c.OpenHandles, 0);
}

TEST(Listener, FailedEnumerationAndStopBeforeStart) {
    Fixture f;
    f.bus.EnumerationFails = true;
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
