#include "replay/radio_trace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "battery/manager.h"
#include "config/store.h"
#include "support/fake_clock.h"
#include "support/process.h"

namespace bexo::replay {
namespace {

using battery::DeviceBattery;
using battery::SubBattery;

// A headset seen through its hands-free node and through the Battery Service, AirPods and Pixel Buds
// heard over the air, a controller and a laptop battery.
constexpr const char* kTrace = R"({
  "bluetooth": [
    {"instance_id": "BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0002054c_PID&0d58\\7&2a1&0&F01234567890_C00000000",
     "friendly_name": "WH-1000XM5 Hands-Free AG", "container_id": "c0ffee00-1234-4abc-8def-0123456789ab", "battery": 70},
    {"instance_id": "BTHLE\\Dev_f01234567890\\8&1", "friendly_name": "WH-1000XM5",
     "container_id": "c0ffee00-1234-4abc-8def-0123456789ab"},
    {"instance_id": "BTHLEDEVICE\\{0000180f-0000-1000-8000-00805f9b34fb}_Dev_VID&02054c\\9&1",
     "friendly_name": "Bluetooth LE Battery Service", "parent": "BTHLE\\Dev_f01234567890\\8&1"},
    {"instance_id": "BTHLE\\Dev_d1d2d3d4d5d6\\8&2", "name": "K380 Keyboard", "battery": 255}
  ],
  "gatt": [
    {"node": "BTHLEDEVICE\\{0000180f-0000-1000-8000-00805f9b34fb}_Dev_VID&02054c\\9&1",
     "characteristics": [{"uuid": "2A1A", "forced": "05"}, {"uuid": "2A19", "cached": "47"}]}
  ],
  "adverts": [
    {"address": "F0:12:34:56:78:9A", "local_name": "", "age_s": 12,
     "manufacturer": [{"company": 76, "data": "07190114200b9a35010005 5a7e21c4900b33e871a24f1c06d9b758"}]},
    {"address": "AA:BB:CC:00:11:22", "local_name": "Pixel Buds Pro", "age_s": 30,
     "sections": [{"type": 1, "data": "06"}, {"type": 22, "data": "2cfe00 60a1b2c3d4e5f6 115c 333c3de4"}]},
    {"address": "AA:BB:CC:00:11:23", "age_s": 301,
     "sections": [{"type": 22, "data": "2cfe0033646464"}]},
    {"address": "AA:BB:CC:00:11:24",
     "manufacturer": [{"company": 6, "data": "07190114200b9a35010005 5a7e21c4900b33e871a24f1c06d9b758"}]}
  ],
  "xinput": [{"slot": 1, "battery_type": 2, "battery_level": 1}],
  "power": {"ac_line": 0, "battery_flag": 8, "life_percent": 55, "life_time_s": 7200}
})";

const DeviceBattery* find(const std::vector<DeviceBattery>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.ID == id; });
    return it == list.end() ? nullptr : &*it;
}

TEST(RadioTrace, DrivesTheRealSourcesThroughARefreshPass) {
    test::TempDir tmp;
    auto store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    battery::ManagerDeps deps;
    deps.sources = {};
    std::vector<std::shared_ptr<void>> keep;
    ASSERT_TRUE(LoadRadioSections(Json::parse(kTrace), clock, deps.sources, keep));
    // A HID++ receiver already reads a mouse that Bluetooth also lists under the same name.
    deps.sources.EnumerateHID = []() -> Result<hid::Enumeration> { return hid::Enumeration{}; };
    deps.sources.ScanVendorDrivers = [](const auto&) {
        DeviceBattery d;
        d.ID = "hidpp:046D:C52B:01";
        d.Name = "WH-1000XM5";
        d.Level = d.LastKnown = 40;
        d.State = battery::ChargeState::Discharging;
        return battery::VendorScan{{d}, {}};
    };
    deps.clock = &clock;
    deps.statusPath = tmp.file("run/status.json");
    deps.userIdle = [] { return Duration(0); };

    // Without the HID device, the headset appears once although PnP and GATT both see it.
    battery::Sources radioOnly = deps.sources;
    radioOnly.ScanVendorDrivers = nullptr;
    const auto pnp = radioOnly.ReadBluetoothPnP();
    const auto gatt = radioOnly.ReadBLEGATT();
    ASSERT_EQ(pnp.size(), 1u);
    ASSERT_EQ(gatt.size(), 1u);
    EXPECT_EQ(pnp[0].ID, gatt[0].ID);
    EXPECT_EQ(gatt[0].Level, 71);  // the forced read failed; the cached value stands
    EXPECT_EQ(gatt[0].Name, "WH-1000XM5");
    battery::ManagerDeps radioDeps = deps;
    radioDeps.sources = radioOnly;
    {
        battery::Manager m(store.get(), radioDeps);
        const auto list = m.Refresh();
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& d) { return d.Name == "WH-1000XM5"; }), 1);
        const DeviceBattery* h = find(list, "bt:c0ffee00-1234-4abc-8def-0123456789ab");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Protocol, "Windows Bluetooth PnP");
        EXPECT_EQ(h->Level, 70);
    }

    battery::Manager m(store.get(), deps);
    const auto list = m.Refresh();
    // The HID-read record wins and the Bluetooth one is dropped.
    EXPECT_FALSE(find(list, "bt:c0ffee00-1234-4abc-8def-0123456789ab"));
    ASSERT_TRUE(find(list, "hidpp:046D:C52B:01"));

    const DeviceBattery* pods = find(list, "bleadv:apple:F0123456789A");
    ASSERT_TRUE(pods);
    EXPECT_EQ(pods->Name, "AirPods Pro (2nd Gen)");  // an empty local name: the model's
    EXPECT_EQ(pods->Level, 90);
    // Heard age_s before the pass (the pass itself then stamps a reading with a level as confirmed now).
    const auto heard = deps.sources.ReadBLEAdvertisements(clock.Now());
    const DeviceBattery* raw = find(heard, "bleadv:apple:F0123456789A");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->ConfirmedAt, clock.Now().Add(-std::chrono::seconds(12)));
    EXPECT_EQ(pods->SubBatteries, (std::vector<SubBattery>{{"L", 90, true}, {"R", 100, true}, {"Case", 50, false}}));
    const DeviceBattery* buds = find(list, "bleadv:fastpair:AABBCC001122");
    ASSERT_TRUE(buds);
    EXPECT_EQ(buds->Name, "Pixel Buds Pro");
    EXPECT_EQ(buds->Level, 60);
    EXPECT_FALSE(find(list, "bleadv:fastpair:AABBCC001123"));  // heard too long ago
    EXPECT_FALSE(find(list, "bleadv:apple:AABBCC001124"));     // not Apple's company ID

    const DeviceBattery* pad = find(list, "xinput:1");
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->Level, 30);
    // The laptop battery is there for a pass that asks for it.
    const auto sys = deps.sources.ReadSystemBattery();
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0].EstMinutes, 120);

    // The diagnostics list both sightings of the headset, which the pass merged.
    const std::string report = m.BuildDiagnosticsReport("test");
    EXPECT_NE(
        report.find("\nBluetooth PnP / BLE GATT (2):\n"
                    "  [BT PnP]  ID=bt:c0ffee00-1234-4abc-8def-0123456789ab    Level= 70% Name=\"WH-1000XM5\"\n"
                    "  [BLE GATT] ID=bt:c0ffee00-1234-4abc-8def-0123456789ab    Level= 71% Name=\"WH-1000XM5\"\n"),
        std::string::npos)
        << report;
}

TEST(RadioTrace, MissingSectionsAreAMachineWithoutThem) {
    test::FakeClock clock;
    battery::Sources s;
    std::vector<std::shared_ptr<void>> keep;
    ASSERT_TRUE(LoadRadioSections(Json::parse("{}"), clock, s, keep));
    EXPECT_TRUE(s.ReadBluetoothPnP().empty());
    EXPECT_TRUE(s.ReadBLEGATT().empty());
    EXPECT_TRUE(s.ReadBLEAdvertisements(clock.Now()).empty());
    EXPECT_TRUE(s.ReadXInput().empty());
    EXPECT_TRUE(s.ReadSystemBattery().empty());
    EXPECT_TRUE(s.DiagnoseBluetooth().empty());
    EXPECT_FALSE(s.StartBLEWatcher);
}

TEST(RadioTrace, ErrorsNameThePlace) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"bluetooth": {}})", "bluetooth: expected a list"},
        {R"({"bluetooth": [{}]})", "bluetooth[0].instance_id: missing"},
        {R"({"bluetooth": [{"instance_id": "A"}, {"instance_id": "A"}]})",
         "bluetooth[1].instance_id: \"A\" appears twice"},
        {R"({"bluetooth": [{"instance_id": "A", "battery": 256}]})",
         "bluetooth[0].battery: 256 is out of range 0 to 255"},
        {R"({"bluetooth": [{"instance_id": "A", "battery": "80"}]})", "bluetooth[0].battery: expected a whole number"},
        {R"({"bluetooth": [{"instance_id": "A", "container_id": "c0ffee"}]})",
         "bluetooth[0].container_id: \"c0ffee\" is not a GUID"},
        {R"({"bluetooth": [{"instance_id": "A", "parent": "B"}]})",
         "bluetooth[0].parent: \"B\" is not the instance_id of an entry"},
        {R"({"gatt": [{"node": "X"}]})", "gatt[0].node: \"X\" is not the instance_id of a bluetooth entry"},
        {R"({"bluetooth": [{"instance_id": "A"}], "gatt": [{"node": "A", "characteristics": [{"uuid": "2A19"}, {"uuid": "zz"}]}]})",
         "gatt[0].characteristics[1].uuid: \"zz\" is not a UUID"},
        {R"({"bluetooth": [{"instance_id": "A"}], "gatt": [{"node": "A", "characteristics": [{"uuid": "2A19", "forced": "4"}]}]})",
         "gatt[0].characteristics[0].forced: \"4\" has an odd number of hexadecimal digits"},
        {R"({"adverts": [{"address": "F0:12:34:56:78"}]})",
         "adverts[0].address: \"F0:12:34:56:78\" is not a Bluetooth address"},
        {R"({"adverts": [{"address": "F0:12:34:56:78:9A", "age_s": -1}]})",
         "adverts[0].age_s: -1 is out of range 0 to 315360000"},
        {R"({"adverts": [{"address": "F0:12:34:56:78:9A", "manufacturer": [{"company": 76, "data": "xy"}]}]})",
         "adverts[0].manufacturer[0].data: \"xy\" is not hexadecimal bytes"},
        {R"({"adverts": [{"address": "F0:12:34:56:78:9A", "sections": [{"data": "00"}]}]})",
         "adverts[0].sections[0].type: missing"},
        {R"({"xinput": [{"slot": 4}]})", "xinput[0].slot: 4 is out of range 0 to 3"},
        {R"({"xinput": [{"slot": 1}, {"slot": 1}]})", "xinput[1].slot: slot 1 appears twice"},
        {R"({"power": {"life_percent": 1.5}})", "power.life_percent: expected a whole number"},
        {R"([])", "trace: expected an object"},
    };
    for (const auto& [doc, want] : cases) {
        test::FakeClock clock;
        battery::Sources s;
        std::vector<std::shared_ptr<void>> keep;
        const Status st = LoadRadioSections(Json::parse(doc), clock, s, keep);
        ASSERT_FALSE(st) << doc;
        EXPECT_EQ(st.error().Message(), want) << doc;
    }
}

}  // namespace
}  // namespace bexo::replay
