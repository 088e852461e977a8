// HID++ receivers through the real query, against a receiver modelled at the byte level.
#include <gtest/gtest.h>

#include "sim/hid_models.h"
#include "sim/hid_sim.h"
#include "sources/hid/hid_sources.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

using sim::HidppReceiver;

struct Fixture {
    test::FakeClock clock;
    sim::Bus bus{clock};
    std::shared_ptr<HidppReceiver> rx = std::make_shared<HidppReceiver>();
    sim::Collection& receiver;
    hid::DeviceInfo& info = receiver.Info;
    explicit Fixture(uint16_t outputLen = 20)
        : receiver(
              bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, outputLen, outputLen, 0, "", "  USB Receiver "), rx)) {}
    std::vector<DeviceBattery> query(HidppFeatureCache* cache = nullptr) {
        return queryLogitechHIDPP(bus.Context(), info, cache);
    }
    const std::vector<sim::Bytes>& written() const { return receiver.Log.Writes; }
    int writesTo(uint8_t index) const {
        int n = 0;
        for (const auto& m : written())
            n += m[1] == index;
        return n;
    }
};

// A mouse (unified battery) on slot 1 and a keyboard (voltage only) on slot 2; the rest is empty.
void pairMouseAndKeyboard(HidppReceiver& rx) {
    rx.slots[1] = {{{0x0001, 1}, {0x1004, 6}}, {0x2A, 0x00, 0x01}};
    rx.slots[2] = {{{0x1001, 8}}, {0x0E, 0xA6, 0x00}};
}

TEST(Hidpp, ReceiverWithTwoPairedDevicesAndEmptySlots) {
    Fixture f;
    pairMouseAndKeyboard(*f.rx);
    const auto out = f.query();
    ASSERT_EQ(out.size(), 2u);
    const DeviceBattery& mouse = out[0];
    EXPECT_EQ(mouse.ID, "hidpp:046D:C52B:01");
    EXPECT_EQ(mouse.Name, "USB Receiver #1");
    EXPECT_EQ(mouse.Vendor, "Logitech");
    EXPECT_EQ(mouse.Connection, "2.4 GHz (HID++)");
    EXPECT_EQ(mouse.Level, 42);
    EXPECT_EQ(mouse.LastKnown, 42);
    EXPECT_EQ(mouse.State, ChargeState::Charging);
    EXPECT_EQ(mouse.VoltageMV, 0);
    EXPECT_EQ(mouse.Protocol, "HID++ 2.0 (0x1004)");
    EXPECT_EQ(mouse.VID, 0x046D);
    EXPECT_EQ(mouse.PID, 0xC52B);
    EXPECT_EQ(mouse.LastUpdated, f.clock.Now());
    const DeviceBattery& kb = out[1];
    EXPECT_EQ(kb.ID, "hidpp:046D:C52B:02");
    EXPECT_EQ(kb.Name, "USB Receiver #2");
    EXPECT_EQ(kb.Level, 25);
    EXPECT_EQ(kb.VoltageMV, 3750);
    EXPECT_EQ(kb.State, ChargeState::Discharging);
    EXPECT_EQ(kb.Protocol, "HID++ 2.0 (0x1001)");
    // The receiver answers for an empty slot with an error reply, which ends the slot's lookup: the other
    // candidate features would get the same answer.
    for (uint8_t empty : {uint8_t{0xFF}, uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{6}})
        EXPECT_EQ(f.writesTo(empty), 1);
    EXPECT_EQ(f.receiver.Log.OpenHandles, 0);
}

TEST(Hidpp, DirectDeviceAtTheReceiverIndexKeepsThePlainName) {
    Fixture f;
    f.rx->slots[0xFF] = {{{0x1000, 3}}, {77, 0, 0}};
    f.rx->strayReports = false;
    f.info.Product = "";
    const auto out = f.query();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ID, "hidpp:046D:C52B:FF");
    EXPECT_EQ(out[0].Name, "Logitech Wireless");
    EXPECT_EQ(out[0].Level, 77);
}

TEST(Hidpp, MessageSizeFollowsTheOutputReport) {
    for (const auto& [outLen, reportID, sent] : {std::tuple{7, 0x10, 7}, {20, 0x11, 20}, {64, 0x11, 64}}) {
        Fixture f(static_cast<uint16_t>(outLen));
        f.query();
        ASSERT_FALSE(f.written().empty());
        for (const auto& m : f.written()) {
            EXPECT_EQ(m[0], reportID) << outLen;
            EXPECT_EQ(m.size(), static_cast<size_t>(sent)) << outLen;
            // Root feature, get-feature function with the software ID, then the feature asked for.
            EXPECT_EQ(m[2], 0);
            EXPECT_EQ(m[3], 0x0A);
        }
    }
}

TEST(Hidpp, BatteryRepliesDecode) {
    struct Case {
        uint16_t feature;
        std::vector<uint8_t> reply;
        int64_t level;  // -1: no level; with ChargeState::None, no record
        ChargeState state;
        uint16_t mv;
        std::vector<uint8_t> capabilities = {0x0F, 0x03};
        bool approximate = false;
    };
    const std::vector<uint8_t> noPercentage = {0x0F, 0x01};
    const Case cases[] = {
        {0x1004, {57, 0, 3}, 57, ChargeState::Full, 0},
        {0x1004, {57, 0, 2}, 57, ChargeState::Charging, 0},
        {0x1004, {57, 0, 9}, 57, ChargeState::Discharging, 0},
        {0x1004, {101, 0, 0}, -1, ChargeState::None, 0},
        // A device that reports a percentage and is empty.
        {0x1004, {0, 0x01, 0}, 0, ChargeState::Discharging, 0},
        // No percentage: the level flags give an approximate level.
        {0x1004, {0, 0x08, 0}, 90, ChargeState::Discharging, 0, noPercentage, true},
        {0x1004, {0, 0x04, 1}, 50, ChargeState::Charging, 0, noPercentage, true},
        {0x1004, {0, 0x02, 0}, 20, ChargeState::Discharging, 0, noPercentage, true},
        {0x1004, {0, 0x01, 0}, 5, ChargeState::Discharging, 0, noPercentage, true},
        {0x1004, {0, 0x00, 0}, -1, ChargeState::Unknown, 0, noPercentage},
        {0x1000, {100, 0, 1}, 100, ChargeState::Charging, 0},
        {0x1000, {40, 0, 4}, 40, ChargeState::Charging, 0},
        {0x1000, {0, 0, 0}, -1, ChargeState::Unknown, 0},
        {0x1000, {0, 0, 1}, 0, ChargeState::Charging, 0},
        {0x1000, {101, 0, 0}, -1, ChargeState::None, 0},
        {0x1001, {0x0C, 0xE4, 0x00}, 0, ChargeState::Discharging, 3300},
        {0x1001, {0x0E, 0x8A, 0x00}, 18, ChargeState::Discharging, 3722},
        {0x1001, {0x0E, 0xA6, 0x80}, 25, ChargeState::Charging, 3750},
        {0x1001, {0x10, 0x68, 0x00}, 100, ChargeState::Discharging, 4200},
        {0x1001, {0x10, 0xFE, 0x00}, 100, ChargeState::Discharging, 4350},
        {0x1001, {0x00, 0x00, 0x00}, 0, ChargeState::Discharging, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.rx->slots[1] = {{{c.feature, 4}}, c.reply};
        f.rx->slots[1].capabilities = c.capabilities;
        const auto out = f.query();
        const std::string what = testing::PrintToString(c.reply) + " on " + std::to_string(c.feature);
        if (c.state == ChargeState::None) {
            EXPECT_TRUE(out.empty()) << what;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << what;
        EXPECT_EQ(out[0].Level, c.level) << what;
        EXPECT_EQ(out[0].State, c.state) << what;
        EXPECT_EQ(out[0].VoltageMV, c.mv) << what;
        EXPECT_EQ(out[0].Approximate, c.approximate) << what;
    }
}

// Older devices speak HID++ 1.0: the battery charge register (0x0D) in percent, else the battery status
// register (0x07) as a level step; the one that answered is kept, so the next pass reads it alone.
TEST(Hidpp, HidppOneDevicesAreReadFromTheirBatteryRegisters) {
    struct Case {
        std::map<uint8_t, std::vector<uint8_t>> registers;
        int64_t level;
        ChargeState state;
        bool approximate;
    };
    const Case cases[] = {
        {{{0x0D, {80, 0, 0x30}}}, 80, ChargeState::Discharging, false},
        {{{0x0D, {64, 0, 0x50}}, {0x07, {3, 0, 0}}}, 64, ChargeState::Charging, false},
        {{{0x0D, {100, 0, 0x90}}}, 100, ChargeState::Full, false},
        {{{0x0D, {101, 0, 0x30}}, {0x07, {7, 0, 0}}}, 90, ChargeState::Discharging, true},
        {{{0x07, {5, 0x21, 0}}}, 50, ChargeState::Charging, true},
        {{{0x07, {1, 0x00, 0}}}, 5, ChargeState::Discharging, true},
        {{{0x07, {7, 0x22, 0}}}, 90, ChargeState::Full, true},
        {{{0x07, {0, 0x00, 0}}}, -1, ChargeState::Unknown, false},
        {{}, -1, ChargeState::None, false},
    };
    for (const Case& c : cases) {
        Fixture f(7);
        f.rx->slots[1] = {.v1 = true, .registers = c.registers};
        HidppFeatureCache cache;
        const auto out = f.query(&cache);
        const std::string what = testing::PrintToString(c.registers);
        if (c.state == ChargeState::None) {
            EXPECT_TRUE(out.empty()) << what;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << what;
        EXPECT_EQ(out[0].Level, c.level) << what;
        EXPECT_EQ(out[0].State, c.state) << what;
        EXPECT_EQ(out[0].Approximate, c.approximate) << what;
        EXPECT_EQ(out[0].Protocol, "HID++ 1.0") << what;
        f.receiver.Log.Writes.clear();
        EXPECT_EQ(f.query(&cache), out) << what;
        EXPECT_EQ(f.writesTo(1), 1) << what;
    }
}

// Along the cell's discharge curve, between its points the lower whole percent.
TEST(Hidpp, VoltageFollowsTheDischargeCurve) {
    for (const auto& [mv, pct] : {std::pair{0, 0},
                                  {3270, 0},
                                  {3300, 0},
                                  {3609, 4},
                                  {3610, 5},
                                  {3722, 18},
                                  {3750, 25},
                                  {3840, 50},
                                  {3900, 63},
                                  {4199, 99},
                                  {4200, 100},
                                  {65535, 100}})
        EXPECT_EQ(voltageToLiIonPercent(mv), pct) << mv;
}

// A unified battery without a percentage: its capabilities are asked once, and kept with its index.
TEST(Hidpp, LevelsOnlyDeviceIsAskedItsCapabilitiesOnce) {
    Fixture f;
    f.rx->slots[1] = {{{0x1004, 6}}, {0, 0x02, 0}};
    f.rx->slots[1].capabilities = {0x0F, 0x01};
    HidppFeatureCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        f.receiver.Log.Writes.clear();
        const auto out = f.query(&cache);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Level, 20);
        EXPECT_TRUE(out[0].Approximate);
        // Lookup, reading, capabilities and the name's lookup; then the reading alone.
        EXPECT_EQ(f.writesTo(1), pass == 0 ? 4 : 1) << pass;
    }
}

// The device tells its name and kind once; the record keeps the slot's ID, so names and history given
// to it carry over. Through a receiver's 7-byte collection the name comes three characters at a time.
TEST(Hidpp, PairedDeviceIsNamedByItself) {
    for (const uint16_t outLen : {uint16_t{20}, uint16_t{7}}) {
        Fixture f(outLen);
        pairMouseAndKeyboard(*f.rx);
        f.rx->slots[1].features[0x0005] = 3;
        f.rx->slots[1].name = "MX Master 3S";
        f.rx->slots[2].features[0x0005] = 2;
        f.rx->slots[2].name = "K\x01 270\xff ";
        f.rx->slots[2].kind = 0;
        HidppFeatureCache cache;
        auto out = f.query(&cache);
        ASSERT_EQ(out.size(), 2u) << outLen;
        EXPECT_EQ(out[0].ID, "hidpp:046D:C52B:01");
        EXPECT_EQ(out[0].Name, "MX Master 3S") << outLen;
        EXPECT_EQ(out[0].Type, DeviceType::Mouse);
        // What is not printable text is not kept.
        EXPECT_EQ(out[1].Name, "K  270") << outLen;
        EXPECT_EQ(out[1].Type, DeviceType::Keyboard);
        f.receiver.Log.Writes.clear();
        EXPECT_EQ(f.query(&cache), out);
        EXPECT_EQ(f.writesTo(1), 1);
        EXPECT_EQ(f.writesTo(2), 1);
    }
}

// The collections of one receiver share a device key; another receiver of the same model does not.
TEST(Hidpp, CollectionsOfOneDeviceShareItsKey) {
    const std::string shortC =
        "\\\\?\\HID#VID_046D&PID_C52B&MI_02&Col01#8&2a2e9c9f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string longC =
        "\\\\?\\hid#vid_046d&pid_c52b&mi_02&col02#8&2a2e9c9f&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string other =
        "\\\\?\\hid#vid_046d&pid_c52b&mi_02&col02#8&11aa22bb&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string plain =
        "\\\\?\\hid#vid_046d&pid_c52b&mi_02#8&2a2e9c9f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    EXPECT_EQ(hidDeviceKey(shortC), hidDeviceKey(longC));
    EXPECT_EQ(hidDeviceKey(longC),
              "\\\\?\\hid#vid_046d&pid_c52b&mi_02#8&2a2e9c9f&0#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_NE(hidDeviceKey(longC), hidDeviceKey(other));
    // A device of one collection, or a path of another form, is its own key.
    EXPECT_EQ(hidDeviceKey(plain), plain);
    EXPECT_EQ(hidDeviceKey("sim#0"), "sim#0");
    EXPECT_NE(hidDeviceKey(plain), hidDeviceKey(longC));
}

// A model whose replies can be scripted report by report, for the matching rules of one request.
class Scripted final : public sim::Model {
public:
    std::vector<sim::Bytes> replies;
    std::vector<sim::Bytes> OnOutput(std::span<const uint8_t>) override { return replies; }
};

TEST(Hidpp, RequestMatchesIndexFeatureAndSoftwareID) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> replies;
        bool ok;
        int reads;
    };
    const std::vector<uint8_t> good = {0x11, 0x01, 0x06, 0x1A, 42, 0, 0};
    const Case cases[] = {
        {"the reply itself", {good}, true, 1},
        {"other index, other software ID, short report, then the reply",
         {{0x11, 0x02, 0x06, 0x1A, 1, 0, 0}, {0x11, 0x01, 0x06, 0x1B, 2, 0, 0}, {0x11, 0x01, 0x06}, good},
         true,
         4},
        {"an error reply ends it at once", {{0x10, 0x01, 0x8F, 0x06, 0x1A, 0x09, 0}, good}, false, 1},
        {"a 2.0 error reply too", {{0x11, 0x01, 0xFF, 0x06, 0x1A, 0x05, 0}, good}, false, 1},
        {"a report that is no HID++ message is skipped, however it looks",
         {{0x20, 0x01, 0x06, 0x1A, 99, 0, 0}, {}, good},
         true,
         3},
        {"an error for another index is skipped", {{0x10, 0x02, 0x8F, 0x06, 0x1A, 0x09, 0}, good}, true, 2},
        {"four strays and no reply",
         {{0x11, 2, 6, 0x1A}, {0x11, 2, 6, 0x1A}, {0x11, 2, 6, 0x1A}, {0x11, 2, 6, 0x1A}, good},
         false,
         4},
        {"nothing at all: the time-out ends it", {}, false, 1},
    };
    for (const Case& c : cases) {
        test::FakeClock clock;
        sim::Bus bus(clock);
        auto model = std::make_shared<Scripted>();
        model->replies = c.replies;
        const sim::Collection& rx = bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), model);
        auto dev = bus.Open(rx.Info);
        ASSERT_TRUE(dev);
        auto r = hidppRequest(**dev, 1, 0x06, 0x1A, {});
        EXPECT_EQ(r.has_value(), c.ok) << c.what;
        if (r) {
            EXPECT_EQ((*r)[4], 42) << c.what;
        }
        EXPECT_EQ(rx.Log.Reads, c.reads) << c.what;
        // Stale input is discarded before the request goes out.
        EXPECT_EQ(rx.Log.Flushes, 1) << c.what;
    }
}

TEST(Hidpp, FeatureIndexIsKeptBetweenPassesWithTheSameReadings) {
    Fixture plain, cached;
    pairMouseAndKeyboard(*plain.rx);
    pairMouseAndKeyboard(*cached.rx);
    HidppFeatureCache cache;
    for (int pass = 0; pass < 3; ++pass) {
        plain.receiver.Log.Writes.clear();
        cached.receiver.Log.Writes.clear();
        EXPECT_EQ(plain.query(), cached.query(&cache)) << pass;
        // Without the cache a paired device costs its lookups (the battery's, then the name's) every
        // pass; with it, one request after the first pass.
        EXPECT_EQ(plain.writesTo(1), 3);
        EXPECT_EQ(plain.writesTo(2), 5);
        EXPECT_EQ(cached.writesTo(1), pass == 0 ? 3 : 1) << pass;
        EXPECT_EQ(cached.writesTo(2), pass == 0 ? 5 : 1) << pass;
    }

    // The mouse is paired again and its battery feature now sits at another index: the stale index
    // gets an error reply, and the lookups run again in the same pass (it may be another device).
    cached.rx->slots[1].features = {{0x1004, 9}};
    cached.receiver.Log.Writes.clear();
    auto out = cached.query(&cache);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Level, 42);
    EXPECT_EQ(cached.writesTo(1), 4);
    EXPECT_EQ(cache.Find(cached.info.Path, 1)->Index, 9);

    // Unpaired: the entry goes, and nothing is read.
    cached.rx->slots.erase(1);
    out = cached.query(&cache);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(cache.Find(cached.info.Path, 1));
}

TEST(Hidpp, UnopenableOrSilentReceiverGivesNothing) {
    Fixture f;
    f.receiver.Bad.FailOpen = true;
    EXPECT_TRUE(f.query().empty());

    test::FakeClock clock;
    sim::Bus bus(clock);
    const sim::Collection& silent =
        bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), std::make_shared<sim::Model>());
    EXPECT_TRUE(queryLogitechHIDPP(bus.Context(), silent.Info).empty());
    // Seven indexes, three lookups each, one read each: the time-out ends every request at once.
    EXPECT_EQ(silent.Log.Writes.size(), 21u);
    EXPECT_EQ(silent.Log.Reads, 21);
    EXPECT_EQ(silent.Log.OpenHandles, 0);

    // Unplugged in the middle of the query: every later request fails on its read, and the handle is
    // still closed.
    sim::Collection& gone = bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20), std::make_shared<sim::Model>());
    gone.Bad.GoneFromRead = 2;
    EXPECT_TRUE(queryLogitechHIDPP(bus.Context(), gone.Info).empty());
    EXPECT_EQ(gone.Log.OpenHandles, 0);
}

}  // namespace
}  // namespace bexo::battery
