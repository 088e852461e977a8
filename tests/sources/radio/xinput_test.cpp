#include <gtest/gtest.h>

#include "replay/radio_sim.h"
#include "sources/radio/xinput.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

TEST(XInput, MapsBatteryTypeAndLevel) {
    test::FakeClock clock;
    sim::SimXInput x;
    x.Slots[0] = sim::SimController{0, 0, 2, 2};  // wireless, medium
    x.Slots[1] = sim::SimController{0, 0, 0, 3};  // battery disconnected
    x.Slots[2] = sim::SimController{0, 0, 1, 0};  // wired
    x.Slots[3] = sim::SimController{0, 0, 3, 7};  // NiMH, a level XInput does not define
    auto got = scanXInput(x, clock);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].ID, "xinput:0");
    EXPECT_EQ(got[0].Name, "Controle Wireless #1");
    EXPECT_EQ(got[0].Level, 65);
    EXPECT_EQ(got[0].LastKnown, -1);
    EXPECT_EQ(got[0].State, ChargeState::Discharging);
    EXPECT_EQ(got[0].Connection, "2.4 GHz / XInput");
    EXPECT_EQ(got[0].Vendor, "XInput");
    EXPECT_EQ(got[0].Protocol, "XInput");
    EXPECT_EQ(got[0].Type, DeviceType::Gamepad);
    EXPECT_EQ(got[0].LastUpdated, clock.Now());
    EXPECT_EQ(got[1].ID, "xinput:2");
    EXPECT_EQ(got[1].Name, "Controle Wireless #3");
    EXPECT_EQ(got[1].Level, 100);
    EXPECT_EQ(got[1].State, ChargeState::Charging);
    EXPECT_EQ(got[1].Connection, "USB / XInput");
    EXPECT_EQ(got[2].Level, -1);
    EXPECT_EQ(got[2].State, ChargeState::Discharging);

    const std::pair<uint8_t, std::pair<int, ChargeState>> levels[] = {{0, {10, ChargeState::Discharging}},
                                                                      {1, {30, ChargeState::Discharging}},
                                                                      {2, {65, ChargeState::Discharging}},
                                                                      {3, {100, ChargeState::Full}}};
    for (const auto& [lvl, want] : levels) {
        sim::SimXInput one;
        one.Slots[1] = sim::SimController{0, 0, 2, lvl};
        auto d = scanXInput(one, clock);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Level, want.first) << int(lvl);
        EXPECT_EQ(d[0].State, want.second) << int(lvl);
    }
}

TEST(XInput, FailingCallsAndAMissingLibraryGiveNothing) {
    test::FakeClock clock;
    sim::SimXInput x;
    x.Slots[0] = sim::SimController{1167, 0, 2, 3};  // the state call fails
    x.Slots[1] = sim::SimController{0, 1, 2, 3};     // the battery call fails
    EXPECT_TRUE(scanXInput(x, clock).empty());
    x.Slots[2] = sim::SimController{};
    x.Present = false;
    EXPECT_TRUE(scanXInput(x, clock).empty());
}

TEST(SystemBattery, StateAndEstimateRules) {
    test::FakeClock clock;
    struct Case {
        PowerStatus st;
        std::optional<ChargeState> state;  // none: no record
        int64_t est;
    };
    const Case cases[] = {
        {{0, 0, 55, 7200}, ChargeState::Discharging, 120},
        {{0, 0, 55, 3599}, ChargeState::Discharging, 59},
        {{0, 0, 55, 60}, ChargeState::Discharging, -1},
        {{0, 0, 55, 61}, ChargeState::Discharging, 1},
        {{0, 0, 55, 0xFFFFFFFF}, ChargeState::Discharging, -1},
        {{1, 0, 100, 0xFFFFFFFF}, ChargeState::Full, -1},
        {{1, 0, 99, 7200}, ChargeState::Full, -1},
        {{1, 0, 98, 7200}, ChargeState::Full, -1},
        {{1, 0, 97, 7200}, ChargeState::Charging, -1},
        {{1, 8, 99, 7200}, ChargeState::Charging, -1},
        {{255, 0, 40, 600}, ChargeState::Discharging, 10},  // AC status unknown counts as on battery
        {{1, 128, 100, 0}, std::nullopt, 0},                // a desktop: no system battery
        {{1, 255, 100, 0}, std::nullopt, 0},
        {{0, 0, 101, 0}, std::nullopt, 0},
        {{0, 0, 255, 0}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        sim::SimPower p;
        p.Status = c.st;
        auto got = scanSystemBattery(p, clock);
        const std::string what = std::to_string(c.st.ACLineStatus) + "/" + std::to_string(c.st.BatteryFlag) + "/" +
                                 std::to_string(c.st.BatteryLifePercent) + "/" + std::to_string(c.st.BatteryLifeTime);
        if (!c.state) {
            EXPECT_TRUE(got.empty()) << what;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << what;
        EXPECT_EQ(got[0].State, *c.state) << what;
        EXPECT_EQ(got[0].EstMinutes, c.est) << what;
        EXPECT_EQ(got[0].Level, c.st.BatteryLifePercent) << what;
        EXPECT_EQ(got[0].LastKnown, c.st.BatteryLifePercent) << what;
    }
    sim::SimPower p;
    p.Status = PowerStatus{0, 0, 80, 0xFFFFFFFF};
    const auto d = scanSystemBattery(p, clock)[0];
    EXPECT_EQ(d.ID, "sys:battery");
    EXPECT_EQ(d.Name, "Notebook");
    EXPECT_EQ(d.Vendor, "Sistema");
    EXPECT_EQ(d.Type, DeviceType::Laptop);
    EXPECT_EQ(d.Connection, "Interna");
    EXPECT_EQ(d.Protocol, "ACPI");
    sim::SimPower failing;
    EXPECT_TRUE(scanSystemBattery(failing, clock).empty());
}

}  // namespace
}  // namespace bexo::battery
