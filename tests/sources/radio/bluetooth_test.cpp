#include <gtest/gtest.h>

#include <thread>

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

// Windows keeps the last level of a paired device that is switched off; the device's nodes tell whether
// its link is up, and the node that tells need not be the one with the battery, nor come first.
TEST(BluetoothPnP, APairedDeviceThatIsNotConnectedIsOffline) {
    struct Case {
        const char* what;
        std::optional<bool> onBatteryNode, onDeviceNode;
        bool deviceNodeFirst;
        bool offline;
    };
    const Case cases[] = {
        {"device node says down, after", std::nullopt, false, false, true},
        {"device node says down, before", std::nullopt, false, true, true},
        {"the battery node says down", false, std::nullopt, false, true},
        {"up on the device node", std::nullopt, true, false, false},
        {"one node up, one down: connected", false, true, false, false},
        {"no node says anything", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        test::FakeClock clock;
        SimDeviceTree tree;
        SimNode hf = node(u"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_x\\7&1", u"WH-1000XM5 Hands-Free AG", 80,
                          container(kHeadset));
        hf.Connected = c.onBatteryNode;
        SimNode dev = node(u"BTHENUM\\Dev_F01234567890\\7&2", u"WH-1000XM5", std::nullopt, container(kHeadset));
        dev.Connected = c.onDeviceNode;
        // Another device, connected, must not lend its link to the headset.
        SimNode other = node(u"BTHLE\\Dev_1\\8&1", u"Keys", 60, container("0badf00d-5555-4aaa-9bbb-00112233cdef"));
        other.Connected = true;
        tree.Nodes = c.deviceNodeFirst ? std::vector<SimNode>{dev, hf, other} : std::vector<SimNode>{hf, other, dev};
        const auto got = scanBluetoothPnP(tree, clock);
        ASSERT_EQ(got.size(), 2u) << c.what;
        const DeviceBattery& h = got[0];
        EXPECT_EQ(h.ID, std::string("bt:") + kHeadset) << c.what;
        EXPECT_EQ(h.LastKnown, 80) << c.what;
        EXPECT_EQ(h.Level, c.offline ? -1 : 80) << c.what;
        EXPECT_EQ(h.State, c.offline ? ChargeState::Offline : ChargeState::Discharging) << c.what;
        EXPECT_EQ(h.ConfirmedAt, c.offline ? Time{} : clock.Now()) << c.what;
        EXPECT_EQ(h.LastUpdated, clock.Now()) << c.what;
        EXPECT_EQ(got[1].Level, 60) << c.what;
    }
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

TEST(PairedBluetooth, ReadsApplesProductIDFromTheHardwareIDs) {
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0001004c_PID&200e", 0x200E},
        {"BTHENUM\\{0000110B-0000-1000-8000-00805F9B34FB}_VID&0001004C_PID&2014", 0x2014},  // either case
        {"BTHLEDevice\\{0000180a-0000-1000-8000-00805f9b34fb}_Dev_VID&01004c_PID&200f_REV&0100", 0x200F},  // LE
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0002004c_PID&200e", std::nullopt},  // a USB vendor ID
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0001054c_PID&0d58", std::nullopt},  // Sony
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_LOCALMFG&004c", std::nullopt},
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0001004c", std::nullopt},
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0001004c_PID&20", std::nullopt},
        {"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&00001004c_PID&200e", std::nullopt},
        {"BTHENUM\\Dev_F0AB12CD34EF", std::nullopt},
    };
    for (const auto& [id, want] : cases)
        EXPECT_EQ(appleProductID(id), want) << id;
}

TEST(PairedBluetooth, OneEntryPerContainerNamedByTheDeviceNode) {
    SimDeviceTree tree;
    const char* pods = "4f1d2c3b-0a09-4807-8605-a4b3c2d1e0f9";
    SimNode handsFree =
        node(u"BTHENUM\\{0000111E-0000-1000-8000-00805F9B34FB}_VID&0001004C_PID&200E\\7&2&0&F0AB_C00000000",
             u"Ana's AirPods Pro Hands-Free AG", std::nullopt, container(pods));
    // A hardware ID list too long for the first buffer is read again at the size asked for.
    handsFree.HardwareIDs.assign(30, u"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_LOCALMFG&004c");
    handsFree.HardwareIDs.push_back(u"BTHENUM\\{0000111e-0000-1000-8000-00805f9b34fb}_VID&0001004c_PID&200e");
    tree.Nodes = {
        handsFree,
        node(u"BTHENUM\\DEV_F0AB12CD34EF\\7&1&0&BLUETOOTHDEVICE_F0AB12CD34EF", u"AirPods Pro de Ana", std::nullopt,
             container(pods)),
        node(u"BTHENUM\\{0000110B-0000-1000-8000-00805F9B34FB}_LOCALMFG&004C\\7&3",
             u"Ana's AirPods Pro Avrcp Transport", std::nullopt, container(pods)),
        node(u"BTHLE\\Dev_c1c2c3c4c5c6\\8&1", u"Pixel Buds Pro", 70),  // no container: its name
        node(u"USB\\VID_046D&PID_C52B\\1", u"Receiver", std::nullopt, container(kHeadset)),
        node(u"BTHENUM\\DEV_000000000000\\7&9", u"", std::nullopt),  // nothing to know it by
    };
    EXPECT_EQ(scanPairedBluetooth(tree), (std::vector<PairedBluetooth>{{pods, "AirPods Pro de Ana", 0x200E},
                                                                       {"pixel buds pro", "Pixel Buds Pro", 0}}));
    tree.ListFails = true;
    EXPECT_TRUE(scanPairedBluetooth(tree).empty());
}

// Reads that end at once; a test of a read that never ends gives its own short deadline.
GattDeviceReads reads(test::FakeClock& clock, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return GattDeviceReads(deadline, clock);
}

TEST(BLEGatt, TheSimulatorsFlagsMeanWhatWindowsMeans) {
    // 0x4 reads the device, 0x8 the cache; with neither, the cache answers when it holds a value.
    struct Case {
        std::optional<std::vector<uint8_t>> forced, cached;
        uint32_t flags;
        std::optional<uint8_t> want;
    };
    const Case cases[] = {
        {std::vector<uint8_t>{80}, std::vector<uint8_t>{60}, kGattFromDevice, 80},
        {std::vector<uint8_t>{80}, std::vector<uint8_t>{60}, kGattFromCache, 60},
        {std::vector<uint8_t>{80}, std::vector<uint8_t>{60}, 0, 60},
        {std::vector<uint8_t>{80}, std::nullopt, 0, 80},
        {std::vector<uint8_t>{80}, std::nullopt, kGattFromCache, std::nullopt},
        {std::nullopt, std::vector<uint8_t>{60}, kGattFromDevice, std::nullopt},
    };
    for (const auto& c : cases) {
        SimGattPort port;
        sim::SimGattMember m;
        m.Path = u"p";
        m.Characteristics = {{sim::ShortCharacteristic(0x2A19, 10), c.forced, c.cached}};
        port.Members = {m};
        auto svc = port.Open(u"p");
        ASSERT_TRUE(svc);
        const auto ch = m.Characteristics[0].Def;
        const uint32_t size = svc->ValueSize(ch, c.flags);
        if (!c.want) {
            EXPECT_EQ(size, 0u) << c.flags;
            continue;
        }
        const auto [hr, buf] = svc->Value(ch, c.flags, size);
        EXPECT_EQ(hr, 0) << c.flags;
        ASSERT_EQ(buf.size(), 5u);
        EXPECT_EQ(buf[4], *c.want) << c.flags;
    }
}

TEST(BLEGatt, ReadsTheDeviceThenTheKeptValue) {
    struct Case {
        const char* what;
        std::vector<sim::SimCharacteristic> chars;
        std::optional<int> want;
        bool current;
    };
    const auto longBase = *ParseGuid("00002a19-0000-1000-8000-00805f9b34fb");
    const Case cases[] = {
        {"read from the device", {batteryLevel(std::vector<uint8_t>{80}, std::vector<uint8_t>{60})}, 80, true},
        {"out of range: the kept value", {batteryLevel(std::nullopt, std::vector<uint8_t>{60})}, 60, false},
        {"device 101 falls back to the kept value",
         {batteryLevel(std::vector<uint8_t>{101}, std::vector<uint8_t>{33})},
         33,
         false},
        {"both above 100", {batteryLevel(std::vector<uint8_t>{101}, std::vector<uint8_t>{200})}, std::nullopt, false},
        {"no data byte (a 4-byte value)", {batteryLevel(std::vector<uint8_t>{}, std::nullopt)}, std::nullopt, false},
        {"a value too large for us", {batteryLevel(std::vector<uint8_t>(61, 50), std::nullopt)}, std::nullopt, false},
        {"60 data bytes still fit", {batteryLevel(std::vector<uint8_t>(60, 50), std::nullopt)}, 50, true},
        {"other characteristic first",
         {{sim::ShortCharacteristic(0x2A1A, 4), std::vector<uint8_t>{5}, std::nullopt},
          batteryLevel(std::vector<uint8_t>{0}, std::nullopt)},
         0,
         true},
        {"long base UUID", {{sim::LongCharacteristic(longBase, 7), std::vector<uint8_t>{42}, std::nullopt}}, 42, true},
        {"no characteristics", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        LeFixture f;
        f.tree.Nodes = {node(u"BTHLEDEVICE\\svc", u"", std::nullopt)};
        f.addMember(u"BTHLEDEVICE\\svc", c.chars);
        auto r = reads(f.clock);
        const auto got = readBLEBatteryChar(f.port, f.port.Members[0].Path, r);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->Level, *c.want) << c.what;
            EXPECT_EQ(got->Current, c.current) << c.what;
        }
        EXPECT_EQ(f.port.OpenHandles(), 0) << c.what;
    }
}

// A device that stays out of range: its read from the device waits until the gate opens.
TEST(BLEGatt, AReadThatHangsGivesTheKeptValueAndIsNotStartedTwice) {
    LeFixture f;
    f.tree.Nodes = {node(u"BTHLE\\dev", u"Pebble", std::nullopt, container(kHeadset)),
                    node(u"BTHLEDEVICE\\svc", u"", std::nullopt, std::nullopt, u"BTHLE\\dev")};
    auto gate = std::make_shared<sim::SimGate>();
    sim::SimCharacteristic level = batteryLevel(std::vector<uint8_t>{55}, std::vector<uint8_t>{70});
    level.Hang = gate;
    f.addMember(u"BTHLEDEVICE\\svc", {level});
    const std::u16string path = f.port.Members[0].Path;
    auto r = reads(f.clock, std::chrono::milliseconds(20));

    for (int pass = 0; pass < 2; ++pass) {
        const auto got = scanBLEGattBattery(f.port, f.tree, f.clock, r);
        ASSERT_EQ(got.size(), 1u) << pass;
        EXPECT_EQ(got[0].Level, -1) << pass;
        EXPECT_EQ(got[0].LastKnown, 70) << pass;
        EXPECT_EQ(got[0].State, ChargeState::Offline) << pass;
        EXPECT_TRUE(got[0].ConfirmedAt.IsZero()) << pass;  // never read from the device
        // The first read still waits; the second pass did not start another beside it.
        EXPECT_TRUE(r.Running(path)) << pass;
        EXPECT_EQ(f.port.OpenHandles(), 1) << pass;
    }
    // The device comes back: the late read ends and its level is kept with the time it ended.
    f.clock.Advance(std::chrono::minutes(3));
    const Time back = f.clock.Now();
    gate->Open();
    while (r.Running(path))
        std::this_thread::yield();
    EXPECT_EQ(r.Last(path), std::make_pair(55, back));
    EXPECT_EQ(f.port.OpenHandles(), 0);
    const auto got = scanBLEGattBattery(f.port, f.tree, f.clock, r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Level, 55);
    EXPECT_EQ(got[0].State, ChargeState::Discharging);
    EXPECT_EQ(got[0].ConfirmedAt, f.clock.Now());
}

// A read from the device wakes its link: it is a request, and a pass that the plan says does not ask the
// device shows the record kept from the last read.
TEST(BLEGatt, ReadsFromTheDeviceFollowThePlan) {
    LeFixture f;
    f.tree.Nodes = {node(u"BTHLE\\dev", u"Pebble", std::nullopt, container(kHeadset)),
                    node(u"BTHLEDEVICE\\svc", u"", std::nullopt, std::nullopt, u"BTHLE\\dev")};
    f.addMember(u"BTHLEDEVICE\\svc", {batteryLevel(std::vector<uint8_t>{80}, std::vector<uint8_t>{80})});
    auto r = reads(f.clock);
    PollPlan plan;
    auto pass = [&](PassScope scope) {
        plan.BeginPass(f.clock.Now(), scope);
        return scanBLEGattBattery(f.port, f.tree, f.clock, r, &plan);
    };
    const auto first = pass(PassScope::All);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(plan.Today(first[0].ID, f.clock.Now()).Requests, 1u);
    f.port.Members[0].Characteristics[0].Forced = std::vector<uint8_t>{60};
    EXPECT_EQ(pass(PassScope::Events).at(0).Level, 80) << "kept, not asked";
    EXPECT_EQ(plan.Today(first[0].ID, f.clock.Now()).Requests, 1u);
    EXPECT_EQ(pass(PassScope::All).at(0).Level, 60);
    EXPECT_EQ(plan.Today(first[0].ID, f.clock.Now()).Requests, 2u);
}

// The kept value is as old as the read from the device that gave it; a kept value the device never
// gave us has no known age.
TEST(BLEGatt, AKeptValueCarriesTheTimeOfItsLastRealRead) {
    LeFixture f;
    f.tree.Nodes = {node(u"BTHLE\\dev", u"Pebble", std::nullopt, container(kHeadset)),
                    node(u"BTHLEDEVICE\\svc", u"", std::nullopt, std::nullopt, u"BTHLE\\dev")};
    f.addMember(u"BTHLEDEVICE\\svc", {batteryLevel(std::vector<uint8_t>{80}, std::vector<uint8_t>{80})});
    auto r = reads(f.clock);
    const Time read = f.clock.Now();
    ASSERT_EQ(scanBLEGattBattery(f.port, f.tree, f.clock, r).at(0).Level, 80);

    f.clock.Advance(std::chrono::minutes(25));
    f.port.Members[0].Characteristics[0].Forced.reset();  // out of range now
    auto got = scanBLEGattBattery(f.port, f.tree, f.clock, r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Level, -1);
    EXPECT_EQ(got[0].LastKnown, 80);
    EXPECT_EQ(got[0].State, ChargeState::Offline);
    EXPECT_EQ(got[0].ConfirmedAt, read);
    EXPECT_EQ(got[0].LastUpdated, f.clock.Now());

    f.port.Members[0].Characteristics[0].Cached = std::vector<uint8_t>{64};
    got = scanBLEGattBattery(f.port, f.tree, f.clock, r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].LastKnown, 64);
    EXPECT_TRUE(got[0].ConfirmedAt.IsZero());
}

TEST(BLEGatt, RefusesImplausibleCharacteristicCounts) {
    for (uint32_t count : {0u, 65u}) {
        LeFixture f;
        f.tree.Nodes = {node(u"BTHLEDEVICE\\svc", u"", std::nullopt)};
        f.addMember(u"BTHLEDEVICE\\svc", {batteryLevel(std::vector<uint8_t>{80}, std::nullopt)});
        f.port.Members[0].CountOverride = count;
        auto r = reads(f.clock);
        EXPECT_FALSE(readBLEBatteryChar(f.port, f.port.Members[0].Path, r)) << count;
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
    auto r = reads(f.clock);
    const auto got = scanBLEGattBattery(f.port, f.tree, f.clock, r);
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
    auto r = reads(f.clock);
    const auto got = scanBLEGattBattery(f.port, f.tree, f.clock, r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Name, "Galaxy Buds2");
    EXPECT_EQ(got[0].ID, "bt:galaxy buds2");
    EXPECT_EQ(got[1].Name, "Dispositivo BLE #3");
}

TEST(BLEGatt, NoSetGivesNothing) {
    LeFixture f;
    f.port.Missing = true;
    auto r = reads(f.clock);
    EXPECT_TRUE(scanBLEGattBattery(f.port, f.tree, f.clock, r).empty());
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
    auto r = reads(f.clock);
    EXPECT_EQ(DiagnoseBluetooth(f.tree, f.port, f.clock, r), want);
}

}  // namespace
}  // namespace bexo::battery
