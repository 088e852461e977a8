// The arrival listener over simulated receivers, with the clock in the test's hands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/hid_models.h"
#include "sim/hid_sim.h"
#include "sim/vendor_models.h"
#include "sources/hid/hid_sources.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

// Waits (a millisecond at a time) until cond holds, with a deadline that only a broken run reaches: the
// reader threads run on the real scheduler, which a loaded machine can hold up for seconds.
template <class F>
bool eventually(F cond) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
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

// Every open handle gets a copy of every report, so the listener hears the replies of a pass: they carry
// our software ID, or (for the 17-byte dongles, whose replies look like their pushes) come while the pass
// talks to the device. A broadcast counts at the battery feature index known for its device.
TEST(Listener, RepliesToThePassAreNotEvents) {
    auto logi = sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20);
    logi.Path = "receiver";
    HidppFeatureCache cache;
    cache.Put(logi.Path, 1, {7, 0x1004});
    struct Case {
        std::vector<uint8_t> report;
        bool relevant;
    };
    const Case cases[] = {
        {{0x11, 0x01, 0x07, 0x00, 50}, true},    // the battery broadcast of slot 1
        {{0x11, 0x01, 0x07, 0x1A, 50}, false},   // our reply to the battery request
        {{0x11, 0x01, 0x07, 0x13, 50}, false},   // another program's reply
        {{0x11, 0x01, 0x04, 0x00, 50}, false},   // another feature of slot 1
        {{0x11, 0x02, 0x04, 0x00, 50}, true},    // slot 2, index not known yet
        {{0x11, 0x02, 0x04, 0x0A, 50}, false},   // our root lookup reply on slot 2
        {{0x10, 0x02, 0x0D, 0x3A, 0x00}, true},  // a HID++ 1.0 battery notification
        {{0x10, 0x01, 0x41, 0x0A, 0x00}, true},  // a connection report, whatever its bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRelevantHIDEvent(logi, c.report, &cache), c.relevant) << testing::PrintToString(c.report);

    auto dongle = sim::Interface(0x373B, 0x11D9, 0xFF02, 1, 17, 17);
    dongle.Path = "dongle";
    const std::vector<uint8_t> battery = {0x08, 0x04, 0x00, 0x00};
    const Time t0 = Time::FromUnix(1000, 0);
    EXPECT_TRUE(isRelevantHIDEvent(dongle, battery, &cache, t0));
    cache.BeginTalk(hidDeviceKey(dongle.Path));
    EXPECT_FALSE(isRelevantHIDEvent(dongle, battery, &cache, t0));
    cache.EndTalk(hidDeviceKey(dongle.Path), t0);
    EXPECT_FALSE(isRelevantHIDEvent(dongle, battery, &cache, t0.Add(std::chrono::milliseconds(900))));
    EXPECT_TRUE(isRelevantHIDEvent(dongle, battery, &cache, t0.Add(std::chrono::seconds(1))));
}

// A poll's pass while the listener reads the same collections, every report copied to every open handle:
// the pass's own replies (HID++ at feature index 4, the dongle's 08 03 and 08 04) start no other pass.
TEST(Listener, OnePollCostsOnePass) {
    test::FakeClock clock;
    sim::Bus bus(clock);
    // Idle readers wait in real time, so the clock moves only with the pass and after a quiet spell.
    bus.RealWait = 100ms;
    auto rx = std::make_shared<sim::HidppReceiver>();
    rx->strayReports = false;
    rx->slots[1] = {{{0x1004, 4}}, {0x2A, 0x00, 0x01}};
    sim::Collection* cs[] = {
        &bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 1, 7, 7), rx),
        &bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), rx),
        &bus.Add(sim::Interface(0x373B, 0x11D9, 0xFF02, 1, 17, 17), std::make_shared<sim::CompxDongle>())};
    cs[0]->ReportIDs = {0x10};
    cs[1]->ReportIDs = {0x11};
    auto cache = std::make_shared<HidppFeatureCache>();
    std::atomic<int> asked{0};
    HIDListenerOptions o;
    o.rescanPause = 0ms;
    HIDEventListener l(
        bus, clock, [&] { ++asked; }, cache, o);
    l.Start();
    ASSERT_TRUE(eventually([&] { return bus.Totals().OpenHandles == 3; }));

    const auto list = *hid::Enumerate(bus);
    int passes = 0;
    for (asked = 1; asked > 0 && passes < 4;) {
        --asked;
        ++passes;
        const VendorScan scan = scanHIDDriversWithClaimed(bus.Context(), list, cache.get());
        ASSERT_EQ(scan.Devices.size(), 2u);
        // The listener has read every copy of the pass's replies (and had time to ask for a pass).
        ASSERT_TRUE(eventually([&] {
            for (const sim::Collection* c : cs)
                if (bus.Waiting(*c) != 0) return false;
            return true;
        }));
        std::this_thread::sleep_for(20ms);
    }
    l.Stop();
    EXPECT_EQ(passes, 1);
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
    // Three battery broadcasts of slot 1 (at its cached feature index) at once: one pass.
    for (int i = 0; i < 3; ++i)
        f.bus.Push(rx, {0x11, 0x01, 0x06, 0x00, 50});
    ASSERT_TRUE(eventually([&] { return f.drained(rx); }));
    EXPECT_EQ(f.events.load(), 1);
    // Within 1.2 s nothing more; from 1.2 s on, the next one counts.
    f.clock.Advance(Duration(1199999999));
    f.bus.Push(rx, {0x11, 0x01, 0x06, 0x00, 50});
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

// With a plan, what a watched receiver announces is read from the announcement: a battery broadcast
// and a link going down reach the kept record with no request; a link coming up makes that device
// asked; empty slots are not asked again while the receiver is watched.
TEST(Listener, AnnouncementsReachThePlanWithoutARequest) {
    Fixture f;
    auto rx = std::make_shared<sim::HidppReceiver>();
    rx->strayReports = false;
    rx->slots[1] = {{{0x1004, 4}}, {0x2A, 0x08, 0x00}};
    sim::Collection& c = f.bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), rx);
    const auto plan = std::make_shared<PollPlan>();
    HIDListenerOptions o;
    o.rescanPause = 0ms;
    HIDEventListener l(
        f.bus, f.clock, [&] { ++f.events; }, f.cache, o, plan);
    l.Start();
    ASSERT_TRUE(eventually([&] { return f.bus.Totals().OpenHandles == 1; }));
    const std::string mouse = "hidpp:046D:C52B:01", receiver = "hidpp:046D:C52B:FF";
    // The pass's HID sources, which count what they send.
    Sources sources;
    AddHIDSources(sources, f.bus.Context(), f.cache, plan);
    const auto list = *hid::Enumerate(f.bus);
    auto pass = [&](PassScope scope) {
        plan->BeginPass(f.clock.Now(), scope);
        return sources.ScanVendorDrivers(list).Devices;
    };
    auto writes = [&] { return c.Log.Writes.size(); };

    ASSERT_EQ(pass(PassScope::All).size(), 1u);
    const size_t first = writes();
    // One lookup each for the receiver's own index and the five empty slots, counted on the receiver.
    EXPECT_EQ(plan->Today(receiver, f.clock.Now()).EmptySlot, 6u);
    EXPECT_EQ(plan->Today(mouse, f.clock.Now()).Requests, first - 6);
    // The timer's pass: the mouse announces its changes and the empty slots are known: nothing is sent.
    auto out = pass(PassScope::Due);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Level, 42);
    EXPECT_EQ(writes(), first);

    f.bus.Push(c, {0x11, 0x01, 0x04, 0x00, 37, 0x04, 0x00});
    ASSERT_TRUE(eventually([&] { return plan->Kept(mouse)->front().Level == 37; }));
    EXPECT_EQ(plan->Today(mouse, f.clock.Now()).Events, 1u);
    EXPECT_GE(f.events.load(), 1);
    EXPECT_EQ(pass(PassScope::Events).at(0).Level, 37);
    EXPECT_EQ(writes(), first);

    // The link goes down (byte 4 bit 6), then comes up again.
    f.bus.Push(c, {0x10, 0x01, 0x41, 0x04, 0x40, 0x5B, 0x40});
    ASSERT_TRUE(eventually([&] { return plan->Kept(mouse)->front().State == ChargeState::Offline; }));
    out = pass(PassScope::Due);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].State, ChargeState::Offline);
    EXPECT_EQ(out[0].LastKnown, 37);
    EXPECT_EQ(writes(), first) << "a device whose link is down is not asked";
    f.bus.Push(c, {0x10, 0x01, 0x41, 0x04, 0x00, 0x5B, 0x40});
    ASSERT_TRUE(eventually([&] { return !plan->Kept(mouse); }));
    out = pass(PassScope::Events);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Level, 42) << "asked at connection";
    for (const auto& w : std::vector<sim::Bytes>(c.Log.Writes.begin() + long(first), c.Log.Writes.end()))
        EXPECT_EQ(w[1], 0x01) << "only the device that connected is asked";
    l.Stop();
}

}  // namespace
}  // namespace bexo::battery
