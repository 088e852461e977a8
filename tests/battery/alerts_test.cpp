#include "battery/alerts.h"

#include <gtest/gtest.h>

#include "battery/manager.h"
#include "config/store.h"
#include "support/fake_clock.h"
#include "support/process.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

// The one mouse of these tests at a level.
DeviceBattery reading(int64_t level, ChargeState state = ChargeState::Discharging) {
    return {.ID = "hid:1", .Name = "Mouse", .Level = level, .LastKnown = level, .State = state};
}

struct Step {
    int64_t level;
    ChargeState state;
    AlertTier want;
};

// Feeds readings through one latch and checks the tier of each.
void run(int64_t threshold, std::initializer_list<Step> steps, AlertLatch latch = {}) {
    for (const Step& s : steps)
        EXPECT_EQ(EvaluateLowAlert(threshold, &latch, reading(s.level, s.state)), s.want)
            << "threshold " << threshold << ", level " << s.level << " " << ChargeStateText(s.state);
}

constexpr ChargeState D = ChargeState::Discharging;

TEST(EvaluateLowAlert, TierLadderAtTwenty) {
    run(20, {{35, D, AlertNone},
             {30, D, AlertNone},
             {25, D, AlertNone},
             {20, D, AlertLow},
             {19, D, AlertNone},
             {11, D, AlertNone},
             {10, D, AlertCritical},
             {6, D, AlertNone},
             {5, D, AlertEmergency},
             {3, D, AlertNone},
             {0, D, AlertNone}});
}

TEST(EvaluateLowAlert, FirstSightAndReArming) {
    // First seen at 4 %: only the top tier, the lower ones are latched with it.
    run(20, {{4, D, AlertEmergency}, {3, D, AlertNone}, {8, D, AlertNone}, {15, D, AlertNone}});
    // Re-arming needs more than threshold + 10.
    run(20, {{20, D, AlertLow},
             {29, D, AlertNone},
             {20, D, AlertNone},
             {30, D, AlertNone},
             {20, D, AlertNone},
             {31, D, AlertNone},
             {20, D, AlertLow}});
    // On the charger everything re-arms.
    run(20, {{10, D, AlertCritical}, {12, ChargeState::Charging, AlertNone}, {12, D, AlertLow}, {9, D, AlertCritical}});
    run(20, {{5, D, AlertEmergency}, {100, ChargeState::Full, AlertNone}, {5, D, AlertEmergency}});
}

TEST(EvaluateLowAlert, LowThresholdHasNoCriticalTier) {
    run(10, {{11, D, AlertNone}, {10, D, AlertLow}, {9, D, AlertNone}, {6, D, AlertNone}, {5, D, AlertEmergency}});
    run(11, {{11, D, AlertLow}, {10, D, AlertCritical}});
    run(5, {{5, D, AlertEmergency}, {4, D, AlertNone}});
    run(0, {{11, D, AlertNone}, {6, D, AlertNone}, {5, D, AlertEmergency}});
}

TEST(EvaluateLowAlert, ReadingsWithoutAFreshLevelNeitherFireNorReArm) {
    const AlertLatch fired{true, false, false};
    struct Case {
        int64_t level;
        ChargeState state;
    };
    for (const Case c :
         {Case{-1, ChargeState::Sleeping}, Case{-1, ChargeState::Discharging}, Case{50, ChargeState::Offline},
          Case{15, ChargeState::Unknown}, Case{101, ChargeState::Discharging}}) {
        AlertLatch latch = fired;
        EXPECT_EQ(EvaluateLowAlert(20, &latch, reading(c.level, c.state)), AlertNone)
            << c.level << " " << ChargeStateText(c.state);
        EXPECT_EQ(latch, fired) << c.level << " " << ChargeStateText(c.state);
    }
    // Alerts off, muted or snoozed (threshold below 0) re-arm.
    AlertLatch latch{true, true, true};
    EXPECT_EQ(EvaluateLowAlert(-1, &latch, reading(3)), AlertNone);
    EXPECT_EQ(latch, AlertLatch{});
    EXPECT_EQ(EvaluateLowAlert(20, nullptr, reading(3)), AlertNone);
}

// The alert steps of the refresh pass: snoozes, per-device thresholds and the full-charge cycle.
class PassAlerts : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    DeviceBattery current = reading(50);
    std::vector<std::string> events;
    std::unique_ptr<Manager> m;

    void SetUp() override {
        ManagerDeps deps;
        deps.clock = &clock;
        deps.statusPath = tmp.file("status.json");
        deps.sources.ReadXInput = [this] { return std::vector<DeviceBattery>{current}; };
        m = std::make_unique<Manager>(store.get(), std::move(deps));
        m->SetCallbacks(
            nullptr,
            [this](const DeviceBattery& d, AlertTier t) {
                events.push_back("low " + std::to_string(t) + " " + d.Name + " " + std::to_string(d.EffectiveLevel()));
            },
            [this](const DeviceBattery& d) { events.push_back("full " + d.Name); });
    }

    // One pass with this reading; returns the events it raised.
    std::vector<std::string> pass(int64_t level, ChargeState state = ChargeState::Discharging) {
        current = reading(level, state);
        events.clear();
        clock.Advance(1min);
        m->Refresh();
        return events;
    }
    using Events = std::vector<std::string>;
};

TEST_F(PassAlerts, SnoozeSilencesForItsDurationAndClearsTheLatch) {
    EXPECT_EQ(pass(15), Events{"low 1 Mouse 15"});
    m->SnoozeDevice("hid:1", 1h);
    EXPECT_TRUE(m->IsDeviceSnoozed("hid:1"));
    EXPECT_EQ(pass(14), Events{});
    clock.Advance(58min);
    EXPECT_EQ(pass(14), Events{"low 1 Mouse 14"}) << "the snooze hour is over and the latch was cleared";
    EXPECT_FALSE(m->IsDeviceSnoozed("hid:1"));

    m->SnoozeDevice("hid:1", 1h);
    EXPECT_EQ(pass(8), Events{});
    clock.Advance(1h);
    EXPECT_EQ(pass(8), Events{"low 2 Mouse 8"}) << "already below 10: the critical tier fires";

    // Snoozes are ignored for empty IDs and durations that are not positive.
    m->SnoozeDevice("", 1h);
    m->SnoozeDevice("hid:2", 0s);
    m->SnoozeDevice("hid:2", -1s);
    EXPECT_FALSE(m->IsDeviceSnoozed("hid:2"));
}

TEST_F(PassAlerts, ChargingEndsASnoozeAndSnoozesFollowLinks) {
    ASSERT_TRUE(store->LinkDevice("bt:alias", "hid:1"));
    m->SnoozeDevice("bt:alias", 1h);
    EXPECT_TRUE(m->IsDeviceSnoozed("hid:1")) << "a snooze is kept under the canonical ID";
    EXPECT_TRUE(m->IsDeviceSnoozed("bt:alias"));
    EXPECT_EQ(pass(15), Events{});
    EXPECT_EQ(pass(16, ChargeState::Charging), Events{});
    EXPECT_FALSE(m->IsDeviceSnoozed("hid:1"));
    EXPECT_EQ(pass(15), Events{"low 1 Mouse 15"});
}

TEST_F(PassAlerts, PerDeviceThresholdsAndMutes) {
    ASSERT_TRUE(store->SetAlertOverride("hid:1", 10));
    EXPECT_EQ(pass(15), Events{});
    EXPECT_EQ(pass(10), Events{"low 1 Mouse 10"});
    EXPECT_EQ(pass(7), Events{}) << "no critical tier at a threshold of 10";
    EXPECT_EQ(pass(5), Events{"low 3 Mouse 5"});
    ASSERT_TRUE(store->SetAlertOverride("hid:1", -1));
    EXPECT_EQ(pass(30), Events{});
    EXPECT_EQ(pass(4), Events{}) << "muted";
    ASSERT_TRUE(store->SetAlertOverride("hid:1", 0));
    ASSERT_TRUE(store->SetLowBatteryAlert(false));
    EXPECT_EQ(pass(4), Events{});
}

TEST_F(PassAlerts, EventCarriesTheRecordAsShown) {
    ASSERT_TRUE(store->SetCustomName("hid:1", "Desk Mouse"));
    EXPECT_EQ(pass(40), Events{});
    current = reading(-1, ChargeState::Sleeping);
    EXPECT_EQ(pass(-1, ChargeState::Sleeping), Events{}) << "a sleeping device neither fires nor re-arms";
    EXPECT_EQ(pass(19), Events{"low 1 Desk Mouse 19"});
}

TEST_F(PassAlerts, FullChargeCycle) {
    EXPECT_EQ(pass(100, ChargeState::Full), Events{}) << "first seen full: no charge was watched";
    EXPECT_EQ(pass(80, ChargeState::Charging), Events{});
    EXPECT_EQ(pass(99, ChargeState::Charging), Events{});
    EXPECT_EQ(pass(100, ChargeState::Full), Events{"full Mouse"});
    EXPECT_EQ(pass(100, ChargeState::Full), Events{});
    EXPECT_EQ(pass(100, ChargeState::Charging), Events{}) << "charging at 100 after the event raises nothing";

    // Unplugged at 96 before reaching full keeps the pending charge; at 95 or below it is forgotten.
    EXPECT_EQ(pass(98, ChargeState::Charging), Events{});
    EXPECT_EQ(pass(96), Events{});
    EXPECT_EQ(pass(100, ChargeState::Charging), Events{"full Mouse"});
    EXPECT_EQ(pass(98, ChargeState::Charging), Events{});
    EXPECT_EQ(pass(95), Events{});
    EXPECT_EQ(pass(100, ChargeState::Full), Events{});
}

TEST_F(PassAlerts, FullChargeAlertOffStillFollowsTheCycle) {
    ASSERT_TRUE(store->SetFullChargeAlert(false));
    EXPECT_EQ(pass(80, ChargeState::Charging), Events{});
    EXPECT_EQ(pass(100, ChargeState::Full), Events{});
    EXPECT_EQ(pass(50), Events{});
    ASSERT_TRUE(store->SetFullChargeAlert(true));
    EXPECT_EQ(pass(100, ChargeState::Full), Events{}) << "the discharge in between cleared the watched charge";
    EXPECT_EQ(pass(90, ChargeState::Charging), Events{});
    EXPECT_EQ(pass(100, ChargeState::Full), Events{"full Mouse"});
}

}  // namespace
}  // namespace bexo::battery
