#include <gtest/gtest.h>

#include "replay/radio_sim.h"
#include "sources/radio/bluetooth.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

using sim::SimDeviceTree;
using sim::SimGattPort;
using sim::SimNode;

std::vector<uint8_t> container(const char* text) {
    const auto g = ParseGuid(text);
    EXPECT_TRUE(g) << text;
    return std::vector<uint8_t>(g->begin(), g->end());
}

SimNode node(std::u16string id, std::u16string friendly, std::optional<uint8_t> battery,
             std::optional<std::vector<uint8_t>> cid = std::nullopt, std::u16string parent = {}) {
    SimNode n;
    n.InstanceID = std::move(id);
    n.FriendlyName = std::move(friendly);
    n.Battery = battery;
    n.ContainerID = std::move(cid);
    n.Parent = std::move(parent);
    return n;
}

constexpr const char* kHeadset = "c0ffee00-1234-4abc-8def-0123456789ab";

TEST(Guid, FormatsTheMemoryLayoutAndParsesItBack) {
    // Data1 and the two 16-bit fields are little-endian in memory, the last eight bytes are in order.
    const GuidBytes g{0x00, 0xEE, 0xFF, 0xC0, 0x34, 0x12, 0xBC, 0x4A, 0x8D, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    EXPECT_EQ(FormatGuid(g), kHeadset);
    EXPECT_EQ(ParseGuid(kHeadset), g);
    EXPECT_EQ(ParseGuid("{C0FFEE00-1234-4ABC-8DEF-0123456789AB}"), g);
    for (const char* bad : {"", "c0ffee00-1234-4abc-8def-0123456789a", "c0ffee00-1234-4abc-8def_0123456789ab",
                            "g0ffee00-1234-4abc-8def-0123456789ab", "{c0ffee00-1234-4abc-8def-0123456789ab"})
        EXPECT_FALSE(ParseGuid(bad)) << bad;
}

TEST(BluetoothNames, RemovesOneOfEachProfileSuffixInOrder) {
    const std::pair<const char*, const char*> cases[] = {
        {"WH-1000XM4 Hands-Free AG", "WH-1000XM4"},
        {"WH-1000XM4 Hands-Free", "WH-1000XM4"},
        {"Jabra Elite Avrcp Transport", "Jabra Elite"},
        {"X Avrcp Transport Hands-Free AG", "X"},          // each step sees what the one before left
        {"X Hands-Free Avrcp Transport", "X Hands-Free"},  // and never goes back
        {"X hands-free ag", "X hands-free ag"},            // the tests are case-sensitive
        {"  Keyboard K380  ", "Keyboard K380"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(cleanBluetoothName(in), want) << in;
}

TEST(BluetoothPnP, MergesNodesOfOneContainerAndKeepsTheFirst) {
    test::FakeClock clock;
    SimDeviceTree tree;
    tree.Nodes = {
        node(u"USB\\VID_046D&PID_C52B\\5&1", u"USB Receiver", 90),  // not a Bluetooth enumerator
        node(u"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0002054c_PID&0d58\\7&1", u"WH-1000XM4 Hands-Free AG",
             70, container(kHeadset)),
        node(u"BTHENUM\\{0000110e-0000-1000-8000-00805f9b34fb}_VID&0002054c_PID&0d58\\7&2",
             u"WH-1000XM4 Avrcp Transport", 71, container(kHeadset)),
        node(u"bthle\\dev_f01234567890\\8&1", u"MX Keys", 55),  // lower-case prefix, no container
        node(u"BTHLEDEVICE\\{00001812-0000-1000-8000-00805f9b34fb}_dev_f01234567890\\9&1", u"mx keys", 56),
    };
    const auto got = scanBluetoothPnP(tree, clock);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ID, std::string("bt:") + kHeadset);
    EXPECT_EQ(got[0].Name, "WH-1000XM4");
    EXPECT_EQ(got[0].Level, 70);
    EXPECT_EQ(got[0].LastKnown, 70);
    EXPECT_EQ(got[0].Type, DeviceType::Other);  // the cleaned name says nothing of the kind
    EXPECT_EQ(got[0].Vendor, "Bluetooth");
    EXPECT_EQ(got[0].Connection, "Bluetooth");
    EXPECT_EQ(got[0].Protocol, "Windows Bluetooth PnP");
    EXPECT_EQ(got[0].State, ChargeState::Discharging);
    EXPECT_EQ(got[0].ConfirmedAt, clock.Now());
    EXPECT_EQ(got[0].LastUpdated, clock.Now());
    // Without a container the lower-cased name is the identity, and a second node of that name is dropped.
    EXPECT_EQ(got[1].ID, "bt:mx keys");
    EXPECT_EQ(got[1].Name, "MX Keys");
    EXPECT_EQ(got[1].Level, 55);
}

TEST(BluetoothPnP, SkipsNodesWithoutAUsableReading) {
    test::FakeClock clock;
    SimDeviceTree tree;
    SimNode noLocate = node(u"BTHENUM\\a", u"A", 50);
    noLocate.LocateFails = true;
    SimNode zeroContainer = node(u"BTHENUM\\e", u"E", 40, std::vector<uint8_t>(16, 0));
    SimNode shortContainer = node(u"BTHENUM\\f", u"F", 41, std::vector<uint8_t>(15, 0xAB));
    SimNode longContainer = node(u"BTHENUM\\g", u"G", 42, std::vector<uint8_t>(17, 0xAB));
    SimNode unnamed = node(u"BTHENUM\\h", u"", 43);
    SimNode byName = node(u"BTHENUM\\i", u"", 44);
    byName.Name = u"Pebble Mouse";
    SimNode badUtf16 = node(u"BTHENUM\\j", std::u16string(u"Buds\xD800", 5), 45);
    tree.Nodes = {noLocate,
                  node(u"BTHENUM\\b", u"B", 255),  // the stack's "no value"
                  node(u"BTHENUM\\c", u"C", 101),
                  node(u"BTHENUM\\d", u"D", std::nullopt),
                  zeroContainer,
                  shortContainer,
                  longContainer,
                  unnamed,
                  byName,
                  badUtf16};
    const auto got = scanBluetoothPnP(tree, clock);
    std::vector<std::pair<std::string, std::string>> idName;
    for (const auto& d : got)
        idName.emplace_back(d.ID, d.Name);
    // A container ID of the wrong size or all zeros counts as none, so the name stands in.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"bt:e", "E"},
        {"bt:f", "F"},
        {"bt:g", "G"},
        {"bt:dispositivo bluetooth", "Dispositivo Bluetooth"},
        {"bt:pebble mouse", "Pebble Mouse"},
        {"bt:buds\xEF\xBF\xBD", "Buds\xEF\xBF\xBD"},  // an unpaired surrogate becomes U+FFFD
    };
    EXPECT_EQ(idName, want);
}

TEST(BluetoothPnP, AFailedListingGivesNothing) {
    test::FakeClock clock;
    SimDeviceTree tree;
    tree.Nodes = {node(u"BTHENUM\\a", u"A", 50)};
    tree.ListFails = true;
    EXPECT_TRUE(scanBluetoothPnP(tree, clock).empty());
}

// A paired LE device as Windows lays it out: the device node, a GATT service node under it and the
// Battery Service interface on that.
struct LeFixture {
    test::FakeClock clock;
    SimDeviceTree tree;
    SimGattPort port;

    void addMember(std::u16string nodeID, std::vector<sim::SimCharacteristic> chars) {
        sim::SimGattMember m;
        m.Node = tree.NodeOf(nodeID);
        m.Path = u"\\\\?\\" + nodeID + u"#{0000180f-0000-1000-8000-00805f9b34fb}";
        m.Characteristics = std::move(chars);
        port.Members.push_back(std::move(m));
    }
};

sim::SimCharacteristic batteryLevel(std::optional<std::vector<uint8_t>> forced,
                                    std::optional<std::vector<uint8_t>> cached, uint16_t handle = 10) {
    return {sim::ShortCharacteristic(0x2A19, handle), std::move(forced), std::move(cached)};
}

TEST(BLEGatt, ReadsTheLevelForcedThenCached) {
    struct Case {
        const char* what;
        std::vector<sim::SimCharacteristic> chars;
        std::optional<int> want;
    };
    const auto longBase = *ParseGuid("00002a19-0000-1000-8000-00805f9b34fb");
    const Case cases[] = {
        {"forced read", {batteryLevel(std::vector<uint8_t>{80}, std::vector<uint8_t>{60})}, 80},
        {"out of range: the cached value", {batteryLevel(std::nullopt, std::vector<uint8_t>{60})}, 60},
        {"forced 101 falls back to the cache", {batteryLevel(std::vector<uint8_t>{101}, std::vector<uint8_t>{33})}, 33},
        {"both above 100", {batteryLevel(std::vector<uint8_t>{101}, std::vector<uint8_t>{200})}, std::nullopt},
        {"no data byte (a 4-byte value)", {batteryLevel(std::vector<uint8_t>{}, std::nullopt)}, std::nullopt},
        {"a value too large for us", {batteryLevel(std::vector<uint8_t>(61, 50), std::nullopt)}, std::nullopt},
        {"60 data bytes still fit", {batteryLevel(std::vector<uint8_t>(60, 50), std::nullopt)}, 50},
        {"other characteristic first",
         {{sim::ShortCharacteristic(0x2A1A, 4), std::vector<uint8_t>{5}, std::nullopt},
          batteryLevel(std::vector<uint8_t>{0}, std::nullopt)},
         0},
        {"long base UUID", {{sim::LongCharacteristic(longBase, 7), std::vector<uint8_t>{42}, std::nullopt}}, 42},
        {"no characteristics", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        LeFixture f;
        f.tree.Nodes = {node(u"BTHLEDEVICE\\svc", u"", std::nullopt)};
        f.addMember(u"BTHLEDEVICE\\svc", c.chars);
        EXPECT_EQ(readBLEBatteryChar(f.port, f.port.Members[0].Path), c.want) << c.what;
        EXPECT_EQ(f.port.OpenHandles(), 0) << c.what;
    }
}

TEST(BLEGatt, RefusesImplausibleCharacteristicCounts) {
    for (uint32_t count : {0u, 65u}) {
        LeFixture f;
        f.tree.Nodes = {node(u"BTHLEDEVICE\\svc", u"", std::nullopt)};
        f.addMember(u"BTHLEDEVICE\\svc", {batteryLevel(std::vector<uint8_t>{80}, std::nullopt)});
        f.port.Members[0].CountOverride = count;
        EXPECT_FALSE(readBLEBatteryChar(f.port, f.port.Members[0].Path)) << count;
    }
}

TEST(BLEGatt, NamesFromTheFirstAncestorThatIsNotAServiceAndMergesByContainer) {
    LeFixture f;
    f.tree.Nodes = {
        node(u"BTHLE\\dev_1", u"  Surface Pen  ", std::nullopt, container(kHeadset)),
        node(u"BTHLEDEVICE\\gatt_1", u"Generic Attribute Service", std::nullopt, std::nullopt, u"BTHLE\\dev_1"),
        node(u"BTHLEDEVICE\\svc_a", u"Bluetooth LE Battery Service", std::nullopt, std::nullopt,
             u"BTHLEDEVICE\\gatt_1"),
        node(u"BTHLEDEVICE\\svc_b", u"", std::nullopt, std::nullopt, u"BTHLEDEVICE\\gatt_1"),
        // A second device with nothing to name it by, beyond the three ancestors the walk looks at.
        node(u"ROOT\\far", u"Far Device", std::nullopt),
        node(u"X\\3", u"Service 3", std::nullopt, std::nullopt, u"ROOT\\far"),
        node(u"X\\2", u"GATT 2", std::nullopt, std::nullopt, u"X\\3"),
        node(u"X\\1", u"Battery 1", std::nullopt, std::nullopt, u"X\\2"),
        node(u"X\\svc", u"", std::nullopt, std::nullopt, u"X\\1"),
    };
    f.addMember(u"BTHLEDEVICE\\svc_a", {batteryLevel(std::vector<uint8_t>{64}, std::nullopt)});
    f.addMember(u"BTHLEDEVICE\\svc_b", {batteryLevel(std::vector<uint8_t>{65}, std::nullopt)});  // same container
    f.addMember(u"X\\svc", {batteryLevel(std::vector<uint8_t>{12}, std::nullopt)});
    const auto got = scanBLEGattBattery(f.port, f.tree, f.clock);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ID, std::string("bt:") + kHeadset);
    EXPECT_EQ(got[0].Name, "Surface Pen");
    EXPECT_EQ(got[0].Level, 64);
    EXPECT_EQ(got[0].Type, DeviceType::Other);
    EXPECT_EQ(got[0].Vendor, "Bluetooth LE");
    EXPECT_EQ(got[0].Connection, "Bluetooth LE");
    EXPECT_EQ(got[0].Protocol, "BLE GATT 0x180F");
    // The third member, unnamed: the form with its position, which is also its identity.
    EXPECT_EQ(got[1].Name, "Dispositivo BLE #3");
    EXPECT_EQ(got[1].ID, "bt:dispositivo ble #3");
}

TEST(BLEGatt, ThirdAncestorNameAndPositionsCountSkippedMembers) {
    LeFixture f;
    f.tree.Nodes = {
        node(u"BTHLE\\dev", u"Galaxy Buds2", std::nullopt),
        node(u"S\\2", u"Service two", std::nullopt, std::nullopt, u"BTHLE\\dev"),
        node(u"S\\1", u"service one", std::nullopt, std::nullopt, u"S\\2"),
        node(u"S\\svc", u"", std::nullopt, std::nullopt, u"S\\1"),
        node(u"S\\lonely", u"", std::nullopt),
    };
    sim::SimGattMember broken;
    broken.DetailFails = true;
    f.port.Members.push_back(broken);
    f.addMember(u"S\\svc", {batteryLevel(std::vector<uint8_t>{77}, std::nullopt)});
    f.addMember(u"S\\lonely", {batteryLevel(std::vector<uint8_t>{5}, std::nullopt)});
    const auto got = scanBLEGattBattery(f.port, f.tree, f.clock);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Name, "Galaxy Buds2");
    EXPECT_EQ(got[0].ID, "bt:galaxy buds2");
    EXPECT_EQ(got[1].Name, "Dispositivo BLE #3");
}

TEST(BLEGatt, NoSetGivesNothing) {
    LeFixture f;
    f.port.Missing = true;
    EXPECT_TRUE(scanBLEGattBattery(f.port, f.tree, f.clock).empty());
}

TEST(DiagnoseBluetooth, ListsPnPThenGattInTheirColumns) {
    LeFixture f;
    f.tree.Nodes = {
        node(u"BTHENUM\\hf", u"Jabra \"Evolve\" Hands-Free", 8, container(kHeadset)),
        node(u"BTHLE\\pen", u"Pen\\Tip", std::nullopt),
        node(u"BTHLEDEVICE\\svc", u"", std::nullopt, std::nullopt, u"BTHLE\\pen"),
    };
    f.addMember(u"BTHLEDEVICE\\svc", {batteryLevel(std::vector<uint8_t>{100}, std::nullopt)});
    const std::vector<std::string> want = {
        "[BT PnP]  ID=bt:c0ffee00-1234-4abc-8def-0123456789ab    Level=  8% Name=\"Jabra \\\"Evolve\\\"\"",
        "[BLE GATT] ID=bt:pen\\tip                                 Level=100% Name=\"Pen\\\\Tip\"",
    };
    EXPECT_EQ(DiagnoseBluetooth(f.tree, f.port, f.clock), want);
}

}  // namespace
}  // namespace bexo::battery
