// The vendor dispatch and the generic battery reader over simulated interfaces.
#include <gtest/gtest.h>

#include "sim/hid_models.h"
#include "sim/hid_sim.h"
#include "sources/hid/hid_sources.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

std::shared_ptr<sim::BatteryCollection> battery(hid::ReportType type, uint16_t page, uint16_t usage, int32_t min,
                                                int32_t max, uint32_t value, uint8_t reportID = 0) {
    auto m = std::make_shared<sim::BatteryCollection>();
    m->cap.Type = type;
    m->cap.ReportID = reportID;
    m->cap.UsagePage = page;
    m->cap.Usage = usage;
    m->cap.LogicalMin = min;
    m->cap.LogicalMax = max;
    m->value = value;
    return m;
}

struct Fixture {
    test::FakeClock clock;
    sim::Bus bus{clock};
    hid::Context ctx() { return bus.Context(); }
    std::vector<hid::DeviceInfo> list() { return *hid::Enumerate(bus); }
    // The vendor scan and then the generic reader, as a pass runs them.
    std::vector<DeviceBattery> pass() {
        VendorScan v = scanHIDDriversWithClaimed(ctx(), list());
        auto generic = scanHIDGenericBattery(ctx(), list(), v.Claimed);
        v.Devices.insert(v.Devices.end(), generic.begin(), generic.end());
        return v.Devices;
    }
};

std::shared_ptr<sim::HidppReceiver> mouseReceiver() {
    auto rx = std::make_shared<sim::HidppReceiver>();
    rx->slots[1] = {{{0x1004, 6}}, {64, 0, 0}};
    return rx;
}

TEST(Dispatch, CompositeDeviceIsAskedOnceThroughItsFirstAnsweringCollection) {
    Fixture f;
    // Three collections of one receiver match the HID++ row; the first does not answer.
    f.bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 1, 7, 7, 0, "", "USB Receiver"), std::make_shared<sim::Model>());
    auto rx = mouseReceiver();
    f.bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 2, 20, 20, 0, "", "USB Receiver"), rx);
    auto& third = f.bus.Add(sim::Interface(0x046D, 0xC52B, 0xFF00, 4, 20, 20, 0, "", "USB Receiver"), mouseReceiver());
    // Its standard battery collection is not read: the device is claimed.
    f.bus.Add(sim::Interface(0x046D, 0xC52B, 0x06, 0x20, 4, 0, 4, "", "USB Receiver"),
              battery(hid::ReportType::Feature, 0x06, 0x20, 0, 100, 99));
    const VendorScan v = scanHIDDriversWithClaimed(f.ctx(), f.list());
    ASSERT_EQ(v.Devices.size(), 1u);
    EXPECT_EQ(v.Devices[0].ID, "hidpp:046D:C52B:01");
    EXPECT_EQ(v.Claimed, ClaimedSet{"046D:C52B"});
    EXPECT_TRUE(third.Log.Writes.empty());
    EXPECT_EQ(f.bus.Totals().Opens, 2);
    EXPECT_TRUE(scanHIDGenericBattery(f.ctx(), f.list(), v.Claimed).empty());
}

TEST(Dispatch, AsleepReceiverStaysUnclaimedForTheGenericReader) {
    Fixture f;
    f.bus.Add(sim::Interface(0x046D, 0xC548, 0xFF00, 2, 20, 20, 0, "", "Bolt Receiver"),
              std::make_shared<sim::Model>());
    auto b = battery(hid::ReportType::Input, 0x06, 0x20, 0, 100, 80, 3);
    auto& in = f.bus.Add(sim::Interface(0x046D, 0xC548, 0x01, 0x02, 8, 0, 0, "", "Bolt Receiver"), b);
    in.Info.Manufacturer = "Logitech";
    const auto out = f.pass();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ID, "hid:046D:C548");
    EXPECT_EQ(out[0].Protocol, "HID Battery Standard");
    EXPECT_EQ(out[0].Vendor, "Logitech");
    EXPECT_EQ(out[0].Type, DeviceType::Mouse);
    EXPECT_EQ(out[0].Level, 80);
}

TEST(Dispatch, AlwaysRecordingRowClaimsBeforeItsQuery) {
    Fixture f;
    f.bus.Add(sim::Interface(0x291D, 0x385D, 0xFF90, 1, 64, 64), std::make_shared<sim::Model>());
    f.bus.Add(sim::Interface(0x291D, 0x385D, 0x0C, 1, 4, 0, 4),
              battery(hid::ReportType::Feature, 0x06, 0x20, 0, 100, 90));
    const VendorScan v = scanHIDDriversWithClaimed(f.ctx(), f.list());
    ASSERT_EQ(v.Devices.size(), 1u);
    EXPECT_EQ(v.Devices[0].ID, "hid:291D:385D");
    EXPECT_TRUE(v.Claimed.count("291D:385D"));
    EXPECT_TRUE(scanHIDGenericBattery(f.ctx(), f.list(), v.Claimed).empty());
}

TEST(Dispatch, ControllerDockRecords) {
    struct Case {
        std::string product;
        bool withBattery;
        std::string name;
        ChargeState state;
        std::string note;
        int64_t level;
    };
    const Case cases[] = {
        {"idle", true, "8BitDo Wireless Controller", ChargeState::Offline, "Dock/dongle em espera (IDLE)", -1},
        {"", true, "8BitDo Wireless Controller", ChargeState::Offline, "Dock/dongle em espera (IDLE)", -1},
        {"8BitDo Ultimate 2.4G", true, "8BitDo Ultimate 2.4G", ChargeState::Discharging, "", 70},
        {"8BitDo Ultimate 2.4G", false, "8BitDo Ultimate 2.4G", ChargeState::Unknown, "Conectado via 2.4 GHz", -1},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::shared_ptr<sim::Model> m =
            c.withBattery ? std::shared_ptr<sim::Model>(battery(hid::ReportType::Feature, 0x06, 0x20, 0, 200, 140))
                          : std::make_shared<sim::Model>();
        f.bus.Add(sim::Interface(0x2DC8, 0x3106, 0xFF00, 1, 64, 64, 8, "", c.product), m);
        f.bus.Add(sim::Interface(0x2DC8, 0x3106, 0xFF01, 1, 64, 64, 8, "", c.product), m);
        const VendorScan v = scanHIDDriversWithClaimed(f.ctx(), f.list());
        ASSERT_EQ(v.Devices.size(), 1u) << c.product;
        const DeviceBattery& d = v.Devices[0];
        EXPECT_EQ(d.ID, "hid:2DC8:3106");
        EXPECT_EQ(d.Name, c.name);
        EXPECT_EQ(d.State, c.state) << c.product;
        EXPECT_EQ(d.Note, c.note) << c.product;
        EXPECT_EQ(d.Level, c.level) << c.product;
        EXPECT_EQ(d.LastKnown, c.level);
        EXPECT_EQ(d.Vendor, "8BitDo");
        EXPECT_EQ(d.Type, DeviceType::Gamepad);
        EXPECT_EQ(d.Connection, "2.4 GHz");
        EXPECT_EQ(d.Protocol, "8BitDo 2.4G");
        EXPECT_EQ(d.LastUpdated, f.clock.Now());
    }
}

TEST(Dispatch, SonixKeyboardOnItsVendorCollection) {
    Fixture f;
    auto& in = f.bus.Add(sim::Interface(0x05AC, 0x024F, 0xFF13, 1, 64, 64, 0, "", "Gaming Keyboard"),
                         std::make_shared<sim::Model>());
    in.Info.Manufacturer = " sonix ";
    const VendorScan v = scanHIDDriversWithClaimed(f.ctx(), f.list());
    ASSERT_EQ(v.Devices.size(), 1u);
    const DeviceBattery& d = v.Devices[0];
    EXPECT_EQ(d.ID, "hid:05AC:024F");
    EXPECT_EQ(d.Name, "Teclado SONiX Wireless");
    EXPECT_EQ(d.Vendor, "SONiX");
    EXPECT_EQ(d.Type, DeviceType::Keyboard);
    EXPECT_EQ(d.Connection, "USB / 2.4 GHz");
    EXPECT_EQ(d.Level, -1);
    EXPECT_EQ(d.State, ChargeState::Unknown);
    EXPECT_EQ(d.Protocol, "SONiX FF13");
    EXPECT_EQ(d.Note, "Protocolo sem leitura direta em USB (use Bluetooth p/ %)");
    // Another maker's keyboard with the same IDs is not taken for it.
    Fixture g;
    g.bus.Add(sim::Interface(0x05AC, 0x024F, 0xFF13, 1, 64, 64, 0, "", "Magic Keyboard"),
              std::make_shared<sim::Model>());
    EXPECT_TRUE(scanHIDDriversWithClaimed(g.ctx(), g.list()).Devices.empty());
}

TEST(GenericBattery, PercentOfTheLogicalRange) {
    struct Case {
        int64_t value;
        int32_t min, max;
        int expect;  // -1: no reading
    };
    const Case cases[] = {{128, 0, 255, 50}, {255, 0, 255, 100}, {0, 0, 255, 0},  {57, 0, 0, 57},
                          {57, 5, 5, 57},    {150, 0, 100, -1},  {101, 0, 0, -1}, {15, 10, 20, 50},
                          {9, 10, 20, -1},   {1, 0, 3, 33},      {2, 0, 3, 67},   {57, 100, 0, 57}};
    for (const Case& c : cases) {
        auto pct = hid::BatteryPercent(c.value, c.min, c.max);
        EXPECT_EQ(pct.value_or(-1), c.expect) << c.value << " in " << c.min << ".." << c.max;
    }
}

TEST(GenericBattery, FeatureReportsFirstThenInputReports) {
    Fixture f;
    // Feature reports that the device refuses, so the input reports are asked.
    auto& refusing = f.bus.Add(sim::Interface(0x1234, 0x0001, 0x0C, 1, 4, 0, 4, "", "Headset"),
                               battery(hid::ReportType::Feature, 0x85, 0x66, 0, 100, 10));
    refusing.Bad.FailGetFeature = true;
    f.bus.Add(sim::Interface(0x1234, 0x0001, 0x0C, 2, 4, 0, 4, "", "Headset"),
              battery(hid::ReportType::Input, 0x84, 0x66, 0, 100, 100));
    f.bus.Add(sim::Interface(0x1234, 0x0001, 0x0C, 3, 4, 0, 4, "", "Headset"),
              battery(hid::ReportType::Input, 0x84, 0x66, 0, 100, 20));
    // Not a battery usage, and a device without a vendor ID.
    f.bus.Add(sim::Interface(0x2222, 0x0001, 0x0C, 1, 4, 0, 4),
              battery(hid::ReportType::Feature, 0x06, 0x21, 0, 100, 10));
    f.bus.Add(sim::Interface(0x0000, 0x0001, 0x0C, 1, 4, 0, 4),
              battery(hid::ReportType::Feature, 0x06, 0x20, 0, 100, 10));
    const auto out = scanHIDGenericBattery(f.ctx(), f.list(), {});
    ASSERT_EQ(out.size(), 1u);
    const DeviceBattery& d = out[0];
    EXPECT_EQ(d.ID, "hid:1234:0001");
    EXPECT_EQ(d.Name, "Headset");
    EXPECT_EQ(d.Vendor, "USB HID");
    EXPECT_EQ(d.Type, DeviceType::Headset);
    EXPECT_EQ(d.Connection, "2.4 GHz / HID");
    EXPECT_EQ(d.Level, 100);
    EXPECT_EQ(d.State, ChargeState::Full);
    EXPECT_EQ(d.ConfirmedAt, f.clock.Now());
    EXPECT_EQ(f.bus.Totals().OpenHandles, 0);
}

TEST(GenericBattery, TypeFromTheCollectionThenTheName) {
    struct Case {
        uint16_t page, usage;
        const char* name;
        DeviceType type;
    };
    const Case cases[] = {
        {0x01, 0x02, "Thing", DeviceType::Mouse},       {0x01, 0x05, "Thing", DeviceType::Gamepad},
        {0x01, 0x04, "Thing", DeviceType::Gamepad},     {0x01, 0x06, "Thing", DeviceType::Keyboard},
        {0x0C, 0x01, "Thing", DeviceType::Headset},     {0xFF00, 1, "Wireless Keyboard", DeviceType::Keyboard},
        {0x01, 0x80, "Gaming Mouse", DeviceType::Mouse}};
    for (const Case& c : cases)
        EXPECT_EQ(guessHIDDeviceType(c.name, sim::Interface(1, 1, c.page, c.usage, 0, 0)), c.type)
            << c.page << "/" << c.usage;
}

}  // namespace
}  // namespace bexo::battery
