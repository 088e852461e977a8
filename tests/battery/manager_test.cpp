#include "battery/manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "battery/status.h"
#include "config/store.h"
#include "support/fake_clock.h"
#include "support/process.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The fleet of these tests: mice, in use unless the test says otherwise.
DeviceBattery dev(std::string id, std::string name, int64_t level, ChargeState state = ChargeState::Discharging) {
    return {.ID = std::move(id),
            .Name = std::move(name),
            .Type = DeviceType::Mouse,
            .Level = level,
            .LastKnown = level,
            .State = state};
}

std::vector<std::string> ids(const std::vector<DeviceBattery>& list) {
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d.ID);
    return out;
}

const DeviceBattery* find(const std::vector<DeviceBattery>& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.ID == id; });
    return it == list.end() ? nullptr : &*it;
}

// A manager over records the test puts in each source, on a hand-driven clock.
class ManagerTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    std::vector<DeviceBattery> vendor, generic, xinput, pnp, gatt, adv, sys;
    int hidEnumerations = 0;

    std::string statusPath() const { return tmp.file("run/Bexo/status.json"); }
    std::string statePath() const { return tmp.file("cfg/state.json"); }

    std::unique_ptr<Manager> make() {
        ManagerDeps deps;
        deps.sources.EnumerateHID = [this]() -> Result<hid::Enumeration> {
            ++hidEnumerations;
            return hid::Enumeration{};
        };
        deps.sources.ScanVendorDrivers = [this](const auto&) { return VendorScan{vendor, {}}; };
        deps.sources.ScanGenericHID = [this](const auto&, const ClaimedSet&) { return generic; };
        deps.sources.ReadXInput = [this] { return xinput; };
        deps.sources.ReadBluetoothPnP = [this] { return pnp; };
        deps.sources.ReadBLEGATT = [this] { return gatt; };
        deps.sources.ReadBLEAdvertisements = [this](Time) { return adv; };
        deps.sources.ReadSystemBattery = [this] { return sys; };
        deps.clock = &clock;
        deps.statusPath = statusPath();
        deps.userIdle = [] { return Duration(0); };
        return std::make_unique<Manager>(store.get(), std::move(deps));
    }
};

TEST_F(ManagerTest, BluetoothRecordsOfHidReadDevicesAreDropped) {
    vendor = {dev("hidpp:046D:C52B:01", "MX Master 3S", 80)};
    pnp = {dev("bt:a", "  mx MASTER 3s ", 70),         // same name up to spaces and case
           dev("bt:b", "MX Master 3S Bluetooth", 70),  // same once the link words are dropped
           dev("bt:c", "WH-1000XM5", 60)};
    gatt = {dev("bt:c", "WH-1000XM5", 61),  // already read through the device tree
            dev("bt:d", "MX Master 3S", 70), dev("bt:e", "Keys K3", 40)};
    adv = {dev("bt:e", "Keys K3", 41), dev("bleadv:apple:A1B2C3D4E5F6", "AirPods Pro", 55)};
    sys = {dev("sys:battery", "Laptop", 90)};
    auto m = make();
    auto list = m->Refresh();
    auto got = ids(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"bleadv:apple:A1B2C3D4E5F6", "bt:c", "bt:e", "hidpp:046D:C52B:01",
                                             "sys:battery"}));
    EXPECT_EQ(find(list, "bt:c")->Level, 60) << "the first reading of an ID wins";
    EXPECT_EQ(find(list, "bt:e")->Level, 40);
    EXPECT_EQ(hidEnumerations, 1);

    ASSERT_TRUE(store->SetShowSystemBattery(false));
    EXPECT_EQ(find(m->Refresh(), "sys:battery"), nullptr);
}

TEST_F(ManagerTest, LinkedBluetoothRecordStaysAndMergesIntoItsCanonicalDevice) {
    vendor = {dev("hidpp:046D:C52B:01", "MX Master 3S", 80)};
    pnp = {dev("bt:a", "mx master 3s", -1, ChargeState::Sleeping)};
    ASSERT_TRUE(store->LinkDevice("bt:a", "hidpp:046D:C52B:01"));
    auto list = make()->Refresh();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ID, "hidpp:046D:C52B:01");
    EXPECT_EQ(list[0].Level, 80);
    EXPECT_EQ(list[0].LinkedIDs, std::vector<std::string>{"bt:a"});
}

TEST_F(ManagerTest, HiddenDeviceStillFeedsHistoryAndIsListedWithItsSourceName) {
    vendor = {dev("hid:1", "Old Name", 50), dev("hid:2", "Visible", 40)};
    auto m = make();
    m->Refresh();
    ASSERT_TRUE(store->SetHidden("hid:1", true));
    vendor[0].Name = "  New Name ";
    vendor[0].Connection = "2.4 GHz";
    vendor[0].Type = DeviceType::Keyboard;
    EXPECT_EQ(ids(m->Refresh()), std::vector<std::string>{"hid:2"});
    auto hidden = m->HiddenDevices();
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0], (HiddenDeviceInfo{"hid:1", "New Name", DeviceType::Keyboard, "2.4 GHz"}));

    // Unknown to the history: the ID stands in for the name; the user's name and icon win.
    ASSERT_TRUE(store->SetHidden("zz:never-seen", true));
    ASSERT_TRUE(store->SetHidden("aa:named", true));
    ASSERT_TRUE(store->SetCustomName("aa:named", " Zed "));
    ASSERT_TRUE(store->SetCustomIcon("aa:named", "speaker"));
    hidden = m->HiddenDevices();
    ASSERT_EQ(hidden.size(), 3u);
    EXPECT_EQ(hidden[0].ID, "hid:1");  // sorted by lower-cased name: "new name", "zed", "zz:never-seen"
    EXPECT_EQ(hidden[1], (HiddenDeviceInfo{"aa:named", "Zed", DeviceType::Speaker, ""}));
    EXPECT_EQ(hidden[2], (HiddenDeviceInfo{"zz:never-seen", "zz:never-seen", DeviceType::Other, ""}));
}

TEST_F(ManagerTest, ControllerDockIsLeftOutOnlyWhileXInputReportsAndItHasNoLevel) {
    vendor = {{.ID = "hid:2DC8:3106",
               .Name = "8BitDo Ultimate 2.4G",
               .Type = DeviceType::Gamepad,
               .Level = -1,
               .State = ChargeState::Unknown,
               .Protocol = "8BitDo 2.4G"}};
    auto m = make();
    EXPECT_EQ(m->Refresh().size(), 1u);
    xinput = {{.ID = "xinput:0",
               .Name = "Controller",
               .Type = DeviceType::Gamepad,
               .Level = 70,
               .LastKnown = 70,
               .State = ChargeState::Discharging,
               .Protocol = "XInput"}};
    EXPECT_EQ(ids(m->Refresh()), std::vector<std::string>{"xinput:0"});
    vendor[0].Level = 55;
    EXPECT_EQ(m->Refresh().size(), 2u);
}

TEST_F(ManagerTest, CustomNamesAndIconsApply) {
    vendor = {dev("a", "Source A", 50), dev("b", "Source B", 50), dev("c", "Source C", 50)};
    ASSERT_TRUE(store->SetCustomName("a", "  Desk Mouse  "));
    ASSERT_TRUE(store->SetCustomName("b", "   "));
    ASSERT_TRUE(store->SetCustomIcon("a", "gamepad"));
    ASSERT_TRUE(store->SetCustomIcon("b", "Controller"));  // not a type value: ignored
    auto m = make();
    auto list = m->Refresh();
    EXPECT_EQ(find(list, "a")->Name, "Desk Mouse");
    EXPECT_EQ(find(list, "a")->Type, DeviceType::Gamepad);
    EXPECT_EQ(find(list, "b")->Name, "Source B");
    EXPECT_EQ(find(list, "b")->Type, DeviceType::Mouse);
    // The history keeps what the source said, not the user's name.
    EXPECT_NE(test::ReadText(statePath()).find("\"name\": \"Source A\""), std::string::npos);
}

// state.json held by another program while Bexo starts (a FIFO reads as unreadable, as a locked file
// does): the history in it must survive, joined with what the passes recorded meanwhile.
TEST_F(ManagerTest, AHistoryUnreadableAtStartIsReadAgainBeforeItIsReplaced) {
    StateFile earlier;
    PersistedDevice& old = earlier.Devices["hid:old"];
    old.Name = "Old mouse";
    old.LastKnown = 40;
    old.LastSeenAt = old.LastActiveAt = clock.Now().Add(-48h);
    old.DrainPctPerHr = 2.5;
    old.DischargeTrace = {{clock.Now().Add(-50h), 45}, {clock.Now().Add(-48h), 40}};
    PersistedDevice& b = earlier.Devices["hid:b"];
    b.Name = "B";
    b.LastKnown = 80;
    b.DrainPctPerHr = 3;
    b.LastChargedAt = clock.Now().Add(-30h);
    const std::string earlierText = SerializeStateFile(earlier);

    ASSERT_EQ(mkfifo(statePath().c_str(), 0600), 0);
    auto m = make();
    vendor = {dev("hid:b", "B", 70)};
    m->Refresh();
    struct stat st {};
    ASSERT_EQ(stat(statePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "nothing is written over a history that could not be read";

    std::filesystem::remove(statePath());
    test::WriteText(statePath(), earlierText);
    clock.Advance(1min);
    m->Refresh();
    const StateFile now = ParseStateFile(test::ReadText(statePath())).value();
    ASSERT_EQ(now.Devices.count("hid:old"), 1u) << test::ReadText(statePath());
    EXPECT_EQ(now.Devices.at("hid:old"), old) << "a device not seen since keeps its whole history";
    const PersistedDevice& nb = now.Devices.at("hid:b");
    EXPECT_EQ(nb.LastKnown, 70) << "the newer reading wins";
    EXPECT_EQ(nb.DrainPctPerHr, 3) << "what the passes have not measured yet comes from the file";
    EXPECT_EQ(nb.LastChargedAt, b.LastChargedAt);
    EXPECT_FALSE(test::FileExists(statePath() + ".bad"));
}

TEST_F(ManagerTest, SilentDevicesAreHiddenAfterTheConfiguredMinutes) {
    vendor = {dev("seen", "Seen", 50), dev("never", "Never", -1, ChargeState::Sleeping)};
    auto m = make();
    EXPECT_EQ(m->Refresh().size(), 2u);
    vendor[0] = dev("seen", "Seen", -1, ChargeState::Sleeping);
    clock.Advance(14min);
    EXPECT_EQ(m->Refresh().size(), 2u);
    clock.Advance(6min);  // the history shows the last level 20 minutes ago
    EXPECT_TRUE(m->Refresh().empty()) << "both silent for at least 15 minutes";

    ASSERT_TRUE(store->SetAutoHideOfflineMin(0));
    EXPECT_EQ(m->Refresh().size(), 2u) << "0 keeps silent devices listed forever";
    ASSERT_TRUE(store->SetAutoHideOfflineMin(15));

    // A level brings a device back; the next silence counts from its new activity.
    vendor[1] = dev("never", "Never", 30);
    EXPECT_EQ(m->Refresh().size(), 1u);
    vendor[1] = dev("never", "Never", -1, ChargeState::Offline);
    clock.Advance(10min);
    EXPECT_EQ(ids(m->Refresh()), std::vector<std::string>{"never"});
}

TEST_F(ManagerTest, SortByOrderThenRankThenName) {
    vendor = {dev("a", "Alpha", 50), dev("b", "Beta", 60), dev("c", "Gamma", 10)};
    ASSERT_TRUE(store->SetDeviceOrder({"b", "a"}));
    auto m = make();
    EXPECT_EQ(ids(m->Refresh()), (std::vector<std::string>{"b", "a", "c"}));
    ASSERT_TRUE(store->SetDeviceOrder({"a", "b", "a"}));  // an ID listed twice counts at its last place
    EXPECT_EQ(ids(m->Refresh()), (std::vector<std::string>{"b", "a", "c"}));

    ASSERT_TRUE(store->SetDeviceOrder({}));
    DeviceBattery asleep = dev("s", "Aaa asleep", -1, ChargeState::Sleeping);
    asleep.LastKnown = 40;
    DeviceBattery unknown = dev("u", "Aaa unknown", -1, ChargeState::Unknown);
    DeviceBattery offline = dev("o", "Aaa offline", -1, ChargeState::Offline);
    vendor = {unknown, offline, asleep, dev("z", "zulu", 5), dev("y", "Yankee", 90), dev("y2", "YANKEE", 70)};
    // Level first, then last known only, then asleep or offline, then the rest; names compare lower-cased
    // and equal names keep their order.
    EXPECT_EQ(ids(m->Refresh()), (std::vector<std::string>{"y", "y2", "z", "s", "o", "u"}));
}

TEST_F(ManagerTest, ReorderMovesOneDeviceSavesTheOrderAndTellsTheInterface) {
    vendor = {dev("a", "A", 50), dev("b", "B", 50), dev("c", "C", 50)};
    auto m = make();
    std::vector<std::vector<std::string>> updates;
    m->SetCallbacks([&](const auto& list) { updates.push_back(ids(list)); }, nullptr, nullptr);
    m->Refresh();
    m->Reorder(0, 2);
    EXPECT_EQ(ids(m->Snapshot().Devices), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(store->Get().DeviceOrder, (std::vector<std::string>{"b", "c", "a"}));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1], (std::vector<std::string>{"b", "c", "a"}));
    for (auto [from, to] : {std::pair{1, 1}, {-1, 0}, {0, 3}, {3, 0}})
        m->Reorder(from, to);
    EXPECT_EQ(updates.size(), 2u) << "out-of-range or equal indexes change nothing and call nothing";
    // The saved order holds in the next pass.
    EXPECT_EQ(ids(m->Refresh()), (std::vector<std::string>{"b", "c", "a"}));
}

// The demonstration fleet is a set of sources of its own: its made-up readings never reach the user's
// history, not even through a later save of the real one.
TEST_F(ManagerTest, DemoFleetWritesStatusButNeverTheHistory) {
    vendor = {dev("real", "Real", 50)};
    make()->Refresh();
    const std::string realHistory = test::ReadText(statePath());

    ManagerDeps deps;
    deps.sources = DemoSources();
    deps.persistHistory = false;
    deps.clock = &clock;
    deps.statusPath = statusPath();
    Manager demo(store.get(), std::move(deps));
    auto list = demo.Refresh();
    EXPECT_EQ(ids(list),
              (std::vector<std::string>{"demo:mouse", "demo:keyboard", "demo:headset", "demo:tws", "demo:gamepad"}));
    EXPECT_EQ(hidEnumerations, 1) << "the demonstration asks no real source";
    clock.Advance(10min);
    demo.Refresh();
    EXPECT_EQ(test::ReadText(statePath()), realHistory);
    const std::string status = test::ReadText(statusPath());
    EXPECT_NE(status.find("\"source\": \"snapshot\""), std::string::npos);
    EXPECT_NE(status.find("\"id\": \"demo:gamepad\""), std::string::npos);
    EXPECT_EQ(find(list, "demo:gamepad")->LastKnown, 65) << "the fleet's own history fills in nothing else";

    clock.Advance(10min);
    vendor[0].Level = 45;
    make()->Refresh();
    EXPECT_EQ(test::ReadText(statePath()).find("demo:"), std::string::npos);
}

// Passes may be asked for from several threads (the loop, a command, the interface): they run one at a
// time, and a Reorder made while a pass asks its sources holds in what that pass publishes.
TEST_F(ManagerTest, PassesRunOneAtATimeAndKeepAReorderMadeMeanwhile) {
    vendor = {dev("a", "A", 50), dev("b", "B", 50), dev("c", "C", 50)};
    std::mutex gate;
    std::condition_variable cv;
    int inSources = 0, most = 0, entered = 0;
    bool release = false;
    ManagerDeps deps;
    deps.sources.ScanVendorDrivers = [&](const auto&) {
        std::unique_lock lock(gate);
        most = std::max(most, ++inSources);
        ++entered;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        --inSources;
        return VendorScan{vendor, {}};
    };
    deps.clock = &clock;
    deps.statusPath = statusPath();
    Manager m(store.get(), std::move(deps));
    {
        std::lock_guard lock(gate);
        release = true;
    }
    m.Refresh();
    EXPECT_EQ(ids(m.Snapshot().Devices), (std::vector<std::string>{"a", "b", "c"}));
    {
        std::lock_guard lock(gate);
        release = false;
        entered = 0;
    }

    std::thread first([&] { m.Refresh(); });
    {
        std::unique_lock lock(gate);
        cv.wait(lock, [&] { return entered == 1; });
    }
    std::thread second([&] { m.Refresh(); });
    m.Reorder(0, 2);  // while the first pass is asking its sources
    EXPECT_EQ(ids(m.Snapshot().Devices), (std::vector<std::string>{"b", "c", "a"}));
    {
        // A second pass that did not wait would reach the sources within this time.
        std::unique_lock lock(gate);
        EXPECT_FALSE(cv.wait_for(lock, 200ms, [&] { return entered == 2; }));
        release = true;
    }
    cv.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(most, 1) << "two passes asked the sources at once";
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(ids(m.Snapshot().Devices), (std::vector<std::string>{"b", "c", "a"})) << "a pass undid the Reorder";
}

TEST_F(ManagerTest, HistorySurvivesARestart) {
    vendor = {dev("hid:1", "Mouse", 50)};
    make()->Refresh();
    ASSERT_TRUE(test::FileExists(statePath()));
    clock.Advance(10min);  // asleep for less than the auto-hide time
    vendor = {dev("hid:1", "Mouse", -1, ChargeState::Sleeping)};
    auto list = make()->Refresh();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].LastKnown, 50);
    EXPECT_EQ(list[0].EffectiveLevel(), 50);
    EXPECT_EQ(list[0].ConfirmedAt, clock.Now().Add(-10min)) << "confirmed when the level was last read";
    EXPECT_EQ(list[0].DischargeTrace.size(), 1u);
}

TEST_F(ManagerTest, DrainRateAndEstimateComeFromTheHistory) {
    auto m = make();
    vendor = {dev("hid:1", "Mouse", 100, ChargeState::Charging)};
    m->Refresh();
    clock.Advance(1min);
    vendor[0] = dev("hid:1", "Mouse", 100);
    m->Refresh();
    for (int level = 97; level >= 85; level -= 3) {
        clock.Advance(1h);
        vendor[0] = dev("hid:1", "Mouse", level);
        m->Refresh();
    }
    const auto d = m->Snapshot().Devices.at(0);
    ASSERT_GT(d.DrainPctPerHr, 2.9);
    EXPECT_LT(d.DrainPctPerHr, 3.1);
    EXPECT_EQ(d.EstMinutes, estimateRemainingMinutes(85, d.DrainPctPerHr));
    EXPECT_EQ(d.DischargeTrace.size(), 6u);
    EXPECT_FALSE(d.LastChargedAt.IsZero());

    // A source's own estimate is kept.
    clock.Advance(1h);
    vendor[0] = dev("hid:1", "Mouse", 84);
    vendor[0].EstMinutes = 77;
    EXPECT_EQ(m->Refresh().at(0).EstMinutes, 77);
}

TEST_F(ManagerTest, CallbacksRunAfterPublishingWithoutTheLockInListOrder) {
    auto m = make();
    std::vector<std::string> calls;
    m->SetCallbacks(
        [&](const auto& list) {
            // Reading the manager from a callback must not deadlock: the lock is released.
            EXPECT_EQ(ids(m->Snapshot().Devices), ids(list));
            (void)m->HiddenDevices();
            calls.push_back("update");
        },
        [&](const DeviceBattery& d, AlertTier t) { calls.push_back("low " + d.ID + " " + std::to_string(t)); },
        [&](const DeviceBattery& d) { calls.push_back("full " + d.ID); });
    vendor = {dev("z", "Zulu", 15), dev("a", "Alpha", 4), dev("k", "Kilo", 99, ChargeState::Charging),
              dev("j", "Juliet", 50, ChargeState::Charging)};
    m->Refresh();
    EXPECT_EQ(calls, (std::vector<std::string>{"update", "low a 3", "low z 1"}));
    calls.clear();
    vendor[2] = dev("k", "Kilo", 100, ChargeState::Full);
    vendor[3] = dev("j", "Juliet", 100, ChargeState::Charging);
    m->Refresh();
    EXPECT_EQ(calls, (std::vector<std::string>{"update", "full j", "full k"}));
}

TEST_F(ManagerTest, StatusSnapshotFollowsEveryPass) {
    auto m = make();
    m->Refresh();
    EXPECT_NE(test::ReadText(statusPath()).find("\"devices\": []"), std::string::npos);
    vendor = {dev("hid:1", "Mouse", 45, ChargeState::Charging)};
    m->Refresh();
    const std::string status = test::ReadText(statusPath());
    EXPECT_NE(status.find("\"charging\": true"), std::string::npos);
    EXPECT_NE(status.find("\"low_threshold\": 20"), std::string::npos);
}

}  // namespace
}  // namespace bexo::battery
