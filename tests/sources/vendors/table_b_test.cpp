// The streaming Switch Pro controller and the 65-byte feature-report mice, against device models.
#include <gtest/gtest.h>

#include <functional>

#include "rig.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

using sim::Interface;
using sim::StreamItem;
using sim::SwitchProReport;
using test_rig::Rig;

TEST(SwitchPro, FirstDecodableReportWithinThreeReads) {
    struct Case {
        const char* what;
        std::vector<StreamItem> stream;
        int64_t level;  // -2: no record
        ChargeState state;
    };
    const Case cases[] = {
        {"full report", {sim::Report(SwitchProReport(0x30, 0x91))}, 100, ChargeState::Full},
        // The simple HID report carries buttons where the full report has the battery: Home held, then idle.
        {"simple reports first",
         {sim::Report(SwitchProReport(0x3F, 0x10)), sim::Report(SwitchProReport(0x3F, 0x00)),
          sim::Report(SwitchProReport(0x30, 0x8E))},
         100,
         ChargeState::Discharging},
        {"only simple reports",
         {sim::Report(SwitchProReport(0x3F, 0x10)), sim::Report(SwitchProReport(0x3F, 0x00)),
          sim::Report(SwitchProReport(0x3F, 0x10)), sim::Report(SwitchProReport(0x30, 0x91))},
         -2,
         ChargeState::None},
        {"read error and time-out do not stop the loop",
         {sim::ErrorItem(), sim::TimeoutItem(), sim::Report(SwitchProReport(0x21, 0x3F))},
         20,
         ChargeState::Charging},
        {"short report skipped",
         {sim::Report({0x30, 0x91}), sim::Report(SwitchProReport(0x30, 0x0F))},
         5,
         ChargeState::Discharging},
        {"silence", {}, -2, ChargeState::None},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The USB collection of the controller reports no input length here: reports come as sent.
        auto& e = rig.bus.Add(Interface(0x057E, 0x2009, 0x01, 0x05, 0, 0, 0, "Nintendo", "Pro Controller"),
                              std::make_shared<sim::StreamingDevice>(c.stream));
        const auto rec = querySwitchPro(rig.ctx, e.Info);
        EXPECT_EQ(e.Log.OpenMode, "ro") << c.what;
        EXPECT_EQ(e.Log.OpenHandles, 0) << c.what;
        EXPECT_LE(e.Log.Reads, 3) << c.what;
        EXPECT_LE(rig.elapsedMs(), 3 * 250) << c.what;
        if (c.level == -2) {
            EXPECT_FALSE(rec) << c.what << " gave " << (rec ? rec->Level : 0);
            continue;
        }
        ASSERT_TRUE(rec) << c.what;
        EXPECT_EQ(rec->Level, c.level) << c.what;
        EXPECT_EQ(rec->LastKnown, c.level) << c.what;
        EXPECT_EQ(rec->State, c.state) << c.what;
        EXPECT_EQ(rec->ID, "hid:057E:2009");
        EXPECT_EQ(rec->Name, "Nintendo Switch Pro Controller");
        EXPECT_EQ(rec->Vendor, "Nintendo");
        EXPECT_EQ(rec->Type, DeviceType::Gamepad);
        EXPECT_EQ(rec->Connection, "USB / Bluetooth");
        EXPECT_EQ(rec->Protocol, "Switch Pro HID");
        EXPECT_EQ(rec->ConfirmedAt, rec->LastUpdated);
        EXPECT_FALSE(rec->LastUpdated.IsZero());
    }
}

TEST(Feature65, GloriousAndNordicMice) {
    struct Case {
        const char* what;
        bool nordic;
        uint16_t vid, pid;
        const char *manufacturer, *product;
        uint8_t level, charge;
        int64_t wantLevel;
        ChargeState state;
        const char *name, *vendor, *protocol;
    };
    const Case cases[] = {
        {"glorious", false, 0x258A, 0x2022, "Glorious", "Model O Wireless", 77, 0, 77, ChargeState::Discharging,
         "Model O Wireless", "Glorious", "Glorious HID"},
        {"glorious full", false, 0x093A, 0x824D, "", "", 100, 1, 100, ChargeState::Full, "Wireless Device (093A:824D)",
         "Glorious", "Glorious HID"},
        {"endgame gear", true, 0x3367, 0x1970, "", "XM2we", 40, 1, 40, ChargeState::Charging, "XM2we", "Endgame Gear",
         "Nordic 65B HID"},
        {"lamzu", true, 0x3554, 0xF58A, "  ", "", 55, 0, 55, ChargeState::Discharging, "VXE / VGN Wireless Mouse",
         "Lamzu / VGN", "Nordic 65B HID"},
        {"pulsar named", true, 0x3710, 0x5406, " Pulsar Gaming Gears ", "X2V2", 12, 0, 12, ChargeState::Discharging,
         "X2V2", "Pulsar Gaming Gears", "Nordic 65B HID"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto mouse = std::make_shared<sim::Feature65Mouse>();
        mouse->level = c.level;
        mouse->charge = c.charge;
        auto& e = rig.bus.Add(Interface(c.vid, c.pid, 0xFF01, 1, 0, 0, 65, c.manufacturer, c.product), mouse);
        const auto rec = (c.nordic ? queryNordic65Mouse : queryGloriousMouse)(rig.ctx, e.Info);
        ASSERT_TRUE(rec) << c.what;
        EXPECT_EQ(rec->Level, c.wantLevel) << c.what;
        EXPECT_EQ(rec->State, c.state) << c.what;
        EXPECT_EQ(rec->Name, c.name) << c.what;
        EXPECT_EQ(rec->Vendor, c.vendor) << c.what;
        EXPECT_EQ(rec->Protocol, c.protocol) << c.what;
        EXPECT_EQ(rec->Type, DeviceType::Mouse) << c.what;
        EXPECT_EQ(rec->Connection, "2.4 GHz") << c.what;
        EXPECT_EQ(rec->ConfirmedAt, rig.clock.Now()) << c.what;
        EXPECT_EQ(e.Log.OpenMode, "feature") << c.what;
        EXPECT_EQ(e.Log.OpenHandles, 0) << c.what;
        EXPECT_EQ(rig.elapsedMs(), 45) << c.what;
    }
}

TEST(Feature65, ReplyWithoutEchoOrOutOfRangeIsNoRecord) {
    const std::pair<const char*, std::function<void(sim::Collection&, sim::Feature65Mouse&)>> spoilers[] = {
        {"no echo", [](auto&, auto& m) { m.echo = false; }},
        {"level 101", [](auto&, auto& m) { m.level = 101; }},
        {"answer not ready", [](auto& e, auto&) { e.Bad.ReplyDelay = std::chrono::milliseconds(60); }},
        {"silent", [](auto& e, auto&) { e.Bad.Silent = true; }},
        {"set feature fails", [](auto& e, auto&) { e.Bad.FailSetFeature = true; }},
        {"get feature fails", [](auto& e, auto&) { e.Bad.FailGetFeature = true; }},
        {"open fails", [](auto& e, auto&) { e.Bad.FailOpen = true; }},
    };
    for (const auto& [what, spoil] : spoilers) {
        Rig rig;
        auto mouse = std::make_shared<sim::Feature65Mouse>();
        mouse->level = 57;
        auto& e = rig.bus.Add(Interface(0x258A, 0x2022, 0xFF01, 1, 0, 0, 65), mouse);
        spoil(e, *mouse);
        EXPECT_FALSE(queryGloriousMouse(rig.ctx, e.Info)) << what;
        EXPECT_EQ(e.Log.OpenHandles, 0) << what;
        EXPECT_LE(rig.elapsedMs(), 45) << what;
    }
}

}  // namespace
}  // namespace bexo::battery
