#include "battery/merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/store.h"
#include "support/process.h"

namespace bexo::battery {
namespace {

// A Bluetooth reading unless the test names another link.
DeviceBattery reading(const std::string& id, ChargeState state, int64_t level, std::string connection = "Bluetooth") {
    return {.ID = id,
            .Name = "Device " + id,
            .Connection = std::move(connection),
            .Level = level,
            .LastKnown = level,
            .State = state};
}

TEST(Merge, NormalizeDualModeName) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"Logitech G Pro X Superlight 2 (Bluetooth)", "logitech g pro x superlight 2"},
        {"MX Master 3S BT", "mx master 3s"},
        {"Razer Basilisk Pro 4K", "razer basilisk pro"},
        {"RAZER BASILISK PRO", "razer basilisk pro"},
        {"Headset BT 5.0 USB Dongle", "headset"},
        {"Headset BT5.0", "headset bt5.0"},          // a glued token is not a noise word
        {"Model 2.4G v1.5", "model v1.5"},           // '.' stays inside tokens
        {"Mouse_2.4GHz/Wired", "mouse"},             // punctuation separates tokens
        {"Wireless Receiver", "wireless receiver"},  // only noise: keep it all
        {"(USB) - [2.4G]", "usb 2.4g"},
        {"", ""},
        {" \t\xC2\xA0\xE3\x80\x80", ""},  // blanks of several kinds
        {"---", ""},
        {"\xC3\x89"
         "couteurs Sans-Fil\xE2\x84\xA2",
         "\xC3\xA9"
         "couteurs sans fil"},                                                  // Écouteurs Sans-Fil™
        {"\xCE\xA0\xCE\x9F\xCE\x9D\xCE\xA4\xCE\x99\xCE\x9A\xCE\x99 Bluetooth",  // ΠΟΝΤΙΚΙ
         "\xCF\x80\xCE\xBF\xCE\xBD\xCF\x84\xCE\xB9\xCE\xBA\xCE\xB9"},
        {"\xD0\x9C\xD1\x8B\xD1\x88\xD1\x8C 2.4G", "\xD0\xBC\xD1\x8B\xD1\x88\xD1\x8C"},  // Мышь
        {"\xE7\xBD\x97\xE6\x8A\x80 \xE9\xBC\xA0\xE6\xA0\x87\xEF\xBC\x88"
         "2.4G\xEF\xBC\x89",  // 罗技 鼠标（2.4G）
         "\xE7\xBD\x97\xE6\x8A\x80 \xE9\xBC\xA0\xE6\xA0\x87"},
        {"Mouse \xD9\xA3", "mouse \xD9\xA3"},  // Arabic-Indic three is a digit
        {"MX\xC2\xA0Master\xE3\x80\x80"
         "BT",
         "mx master"},
        {"Mouse\xFF"
         "2",
         "mouse 2"},  // an invalid byte separates too
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeDualModeName(c.in), c.want) << c.in;
}

TEST(Merge, DeviceMergeScore) {
    const std::string canon = "bt:canon";
    auto with = [](DeviceBattery d, auto change) {
        change(d);
        return d;
    };
    const struct {
        DeviceBattery d;
        int want;
    } cases[] = {
        {reading("x", ChargeState::Charging, 40), 130},
        {reading("x", ChargeState::Full, 100), 130},
        {reading("x", ChargeState::Charging, -1), 30},
        {reading("x", ChargeState::Discharging, 55), 120},
        {reading("x", ChargeState::Discharging, -1), 20},
        {reading("x", ChargeState::Sleeping, 70), 100},
        {reading("x", ChargeState::Unknown, -1), 0},
        {reading("x", ChargeState::None, 0), 100},
        {reading("x", ChargeState::Discharging, 55, "2.4 GHz"), 130},
        {reading("x", ChargeState::Discharging, 55, "Cabo USB"), 130},
        {reading("x", ChargeState::Discharging, 55, "USB 2.4G"), 130},  // the link bonus counts once
        {with(reading("x", ChargeState::Discharging, 55), [](auto& d) { d.VoltageMV = 3900; }), 125},
        {with(reading("x", ChargeState::Discharging, 55),
              [](auto& d) {
                  d.SubBatteries = {{"L", 50, false}};
              }),
         125},
        {reading(canon, ChargeState::Discharging, 55), 122},
        {with(reading(canon, ChargeState::Charging, 40, "USB"),
              [](auto& d) {
                  d.VoltageMV = 4100;
                  d.SubBatteries = {{"Case", 80, true}};
              }),
         152},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceMergeScore(canon, c.d), c.want)
            << c.d.ID << " " << ChargeStateText(c.d.State) << " " << c.d.Level << " " << c.d.Connection;
}

TEST(Merge, GroupTakesBestReadingAndCanonicalIdentity) {
    // The dongle at 55% over 2.4 GHz (130) beats the canonical Bluetooth record at 55% (122).
    DeviceBattery dongle = reading("hid:046D:C539", ChargeState::Discharging, 55, "2.4 GHz");
    dongle.Name = "USB Receiver";
    dongle.Type = DeviceType::Other;
    dongle.Protocol = "HID++ 2.0";
    dongle.Note = "via receiver";
    DeviceBattery bt = reading("bt:mx", ChargeState::Discharging, 55);
    bt.Name = "MX Master 3S";
    bt.Type = DeviceType::Mouse;
    bt.Vendor = "Logitech";
    bt.Protocol = "Bluetooth";

    for (const auto& members : {std::vector{dongle, bt}, std::vector{bt, dongle}}) {
        const DeviceBattery got = mergeDeviceGroup("bt:mx", members);
        EXPECT_EQ(got.ID, "bt:mx");
        EXPECT_EQ(got.Connection, "2.4 GHz");
        EXPECT_EQ(got.Protocol, "HID++ 2.0");
        EXPECT_EQ(got.Note, "via receiver");
        EXPECT_EQ(got.Name, "MX Master 3S");
        EXPECT_EQ(got.Type, DeviceType::Mouse);
        EXPECT_EQ(got.Vendor, "Logitech");
    }

    // Asleep canonical record, charging dongle: the dongle's reading under the canonical name.
    DeviceBattery asleep = bt;
    asleep.State = ChargeState::Sleeping;
    asleep.Level = asleep.LastKnown = -1;
    DeviceBattery charging = reading("hid:046D:C539", ChargeState::Charging, 40, "Bluetooth");
    charging.Name = "USB Receiver";
    charging.Vendor = "Logitech Inc.";
    charging.Type = DeviceType::Mouse;
    DeviceBattery got = mergeDeviceGroup("bt:mx", {asleep, charging});
    EXPECT_EQ(got.ID, "bt:mx");
    EXPECT_EQ(got.Level, 40);
    EXPECT_EQ(got.State, ChargeState::Charging);
    EXPECT_EQ(got.Name, "MX Master 3S");
    EXPECT_EQ(got.Vendor, "Logitech Inc.");  // the canonical vendor only fills an empty one

    // The canonical member's empty name, empty type or "other" do not overwrite the base's.
    asleep.Name = "";
    asleep.Type = DeviceType::Other;
    got = mergeDeviceGroup("bt:mx", {asleep, charging});
    EXPECT_EQ(got.Name, "USB Receiver");
    EXPECT_EQ(got.Type, DeviceType::Mouse);
    asleep.Type = DeviceType::None;
    EXPECT_EQ(mergeDeviceGroup("bt:mx", {asleep, charging}).Type, DeviceType::Mouse);
}

TEST(Merge, GroupTiesGoToTheEarlierMember) {
    DeviceBattery a = reading("bt:a", ChargeState::Discharging, 50);
    a.Protocol = "first";
    DeviceBattery b = reading("bt:b", ChargeState::Discharging, 60);
    b.Protocol = "second";
    EXPECT_EQ(mergeDeviceGroup("bt:c", {a, b}).Protocol, "first");
    EXPECT_EQ(mergeDeviceGroup("bt:c", {b, a}).Protocol, "second");
    // The canonical record's +2 breaks the tie.
    EXPECT_EQ(mergeDeviceGroup("bt:b", {a, b}).Protocol, "second");
}

TEST(Merge, GroupFillsMissingValuesFromOtherMembers) {
    DeviceBattery base = reading("hid:1:2", ChargeState::Charging, -1, "USB");  // 40: the best, yet without a level
    base.Protocol = "base";
    base.Note = "charging";
    base.ConfirmedAt = Time::FromUnix(1000);
    base.DischargeTrace = {{Time::FromUnix(900), 80}};
    DeviceBattery volt = reading("bt:v", ChargeState::Sleeping, -1);
    volt.LastKnown = 70;
    volt.VoltageMV = 3900;
    DeviceBattery subs = reading("bt:s", ChargeState::Unknown, -1);
    subs.LastKnown = 60;
    subs.VoltageMV = 3700;
    subs.SubBatteries = {{"L", 40, false}, {"R", 50, false}};

    const DeviceBattery got = mergeDeviceGroup("bt:canon", {volt, base, subs});
    EXPECT_EQ(got.ID, "bt:canon");
    EXPECT_EQ(got.VoltageMV, 3900);  // first member in order that has one
    EXPECT_EQ(got.LastKnown, 70);
    EXPECT_EQ(got.SubBatteries, subs.SubBatteries);
    // Everything else is the base's.
    EXPECT_EQ(got.Level, -1);
    EXPECT_EQ(got.State, ChargeState::Charging);
    EXPECT_EQ(got.Connection, "USB");
    EXPECT_EQ(got.Protocol, "base");
    EXPECT_EQ(got.Note, "charging");
    EXPECT_EQ(got.ConfirmedAt, base.ConfirmedAt);
    EXPECT_EQ(got.DischargeTrace, base.DischargeTrace);
    EXPECT_EQ(got.Name, base.Name);

    // A base that has its own values keeps them.
    DeviceBattery full = reading("hid:1:2", ChargeState::Discharging, 30, "USB");
    full.VoltageMV = 3600;
    full.SubBatteries = {{"Case", 90, true}};
    const DeviceBattery kept = mergeDeviceGroup("bt:canon", {volt, full, subs});
    EXPECT_EQ(kept.VoltageMV, 3600);
    EXPECT_EQ(kept.LastKnown, 30);
    EXPECT_EQ(kept.SubBatteries, full.SubBatteries);

    // A group of one is that record under the canonical ID.
    DeviceBattery one = volt;
    one.ID = "bt:canon";
    EXPECT_EQ(mergeDeviceGroup("bt:canon", {volt}), one);
}

class MergeStore : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(dir.path());
};

TEST_F(MergeStore, WithoutStoreOrLinksOutputEqualsInput) {
    std::vector<DeviceBattery> in = {reading("hid:046D:C539", ChargeState::Discharging, 55, "2.4 GHz"),
                                     reading("bt:mx", ChargeState::Sleeping, -1),
                                     reading("xinput:0", ChargeState::Charging, 20)};
    EXPECT_EQ(MergeDualModeDevices(in, nullptr), in);
    EXPECT_EQ(MergeDualModeDevices(in, store.get()), in);
    EXPECT_TRUE(MergeDualModeDevices({}, store.get()).empty());
    EXPECT_TRUE(MergeDualModeDevices({}, nullptr).empty());

    ASSERT_TRUE(store->LinkDevice("hid:046D:C539", "bt:mx"));
    EXPECT_EQ(MergeDualModeDevices(in, nullptr), in);  // no store: links are not consulted
}

TEST_F(MergeStore, WithoutLinksTwoRecordsOfOneIDAreStillOneDevice) {
    const DeviceBattery asleep = reading("hid:046D:C539", ChargeState::Sleeping, -1);
    const DeviceBattery awake = reading("hid:046D:C539", ChargeState::Discharging, 55, "2.4 GHz");
    const DeviceBattery pad = reading("xinput:0", ChargeState::Charging, 20);
    const std::vector<DeviceBattery> got = MergeDualModeDevices({asleep, pad, awake}, store.get());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], mergeDeviceGroup("hid:046D:C539", {asleep, awake}));
    EXPECT_EQ(got[0].Level, 55);
    EXPECT_EQ(got[1], pad);
}

TEST_F(MergeStore, LinkedRecordsMergeUnderTheCanonicalID) {
    ASSERT_TRUE(store->LinkDevice("hid:046D:C539", "bt:mx"));
    ASSERT_TRUE(store->LinkDevice("bt:alias", "bt:mx"));

    DeviceBattery dongle = reading("hid:046D:C539", ChargeState::Charging, 40, "2.4 GHz");
    DeviceBattery canonical = reading("bt:mx", ChargeState::Sleeping, -1);
    canonical.Name = "MX Master 3S";
    const DeviceBattery pad = reading("xinput:0", ChargeState::Discharging, 80);

    // Groups keep the position of their first member.
    const std::vector<DeviceBattery> got = MergeDualModeDevices({dongle, pad, canonical}, store.get());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ID, "bt:mx");
    EXPECT_EQ(got[0].Level, 40);
    EXPECT_EQ(got[0].Connection, "2.4 GHz");
    EXPECT_EQ(got[0].Name, "MX Master 3S");
    EXPECT_EQ(got[0].LinkedIDs, (std::vector<std::string>{"bt:alias", "hid:046D:C539"}));
    EXPECT_EQ(got[1], pad);

    // The list of links is there even when the aliases are absent from the pass...
    const std::vector<DeviceBattery> alone = MergeDualModeDevices({canonical}, store.get());
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].LinkedIDs, (std::vector<std::string>{"bt:alias", "hid:046D:C539"}));
    EXPECT_EQ(alone[0].Name, "MX Master 3S");

    // ...and an alias seen without its canonical device is reported under the canonical ID.
    const std::vector<DeviceBattery> aliasOnly = MergeDualModeDevices({pad, dongle}, store.get());
    ASSERT_EQ(aliasOnly.size(), 2u);
    EXPECT_EQ(aliasOnly[0], pad);
    EXPECT_EQ(aliasOnly[1].ID, "bt:mx");
    EXPECT_EQ(aliasOnly[1].Level, 40);
    EXPECT_EQ(aliasOnly[1].LinkedIDs, (std::vector<std::string>{"bt:alias", "hid:046D:C539"}));

    // After unlinking, the records stand alone again.
    ASSERT_TRUE(store->UnlinkDevice("bt:mx"));
    const std::vector<DeviceBattery> in = {dongle, pad, canonical};
    EXPECT_EQ(MergeDualModeDevices(in, store.get()), in);
}

}  // namespace
}  // namespace bexo::battery
