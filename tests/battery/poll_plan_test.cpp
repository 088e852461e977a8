// Whom a pass asks: the rules of the poll plan on a clock the test moves.
#include <gtest/gtest.h>

#include "battery/poll_plan.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

DeviceBattery reading(const char* id, int64_t level, ChargeState state = ChargeState::Discharging) {
    return DeviceBattery{.ID = id, .Level = level, .LastKnown = level, .State = state};
}

struct Plan {
    PollPlan plan;
    Time t0 = Time::FromCivil(2026, 12, 20, 12, 0, 0);
    Time now = t0;
    // A pass at t0 + at of the given scope; whether the key was due in it (and, if so, it is asked and
    // reads level).
    bool pass(Duration at, PassScope scope, const char* key, int64_t level, bool announces,
              std::set<std::string> focus = {}) {
        now = t0.Add(at);
        plan.BeginPass(now, scope, std::move(focus));
        const bool due = plan.Due(key);
        if (due) plan.Asked(key, {reading(key, level)}, announces);
        return due;
    }
};

TEST(PollPlan, AnAnnouncingDeviceIsAskedAtConnectionThenWhenSilentForLong) {
    Plan p;
    EXPECT_TRUE(p.pass(0s, PassScope::Due, "mouse", 80, true)) << "never asked";
    EXPECT_FALSE(p.pass(3s, PassScope::Due, "mouse", 80, true));
    EXPECT_FALSE(p.pass(9min, PassScope::Due, "mouse", 80, true));
    EXPECT_FALSE(p.pass(9min, PassScope::Events, "mouse", 80, true));
    EXPECT_TRUE(p.pass(10min, PassScope::Due, "mouse", 80, true)) << "silent for the longest interval";
    // Nothing new: the next re-check waits twice as long, and so on up to an hour.
    EXPECT_FALSE(p.pass(29min, PassScope::Due, "mouse", 80, true));
    EXPECT_TRUE(p.pass(30min, PassScope::Due, "mouse", 80, true));
    EXPECT_TRUE(p.pass(70min, PassScope::Due, "mouse", 80, true));
    EXPECT_FALSE(p.pass(129min, PassScope::Due, "mouse", 80, true));
    EXPECT_TRUE(p.pass(130min, PassScope::Due, "mouse", 80, true)) << "at most an hour";
    // What the user looks at is asked whatever its turn; the events' pass asks nobody.
    EXPECT_TRUE(p.pass(131min, PassScope::All, "mouse", 80, true));
    EXPECT_TRUE(p.pass(132min, PassScope::Devices, "mouse", 80, true, {"mouse"}));
    EXPECT_FALSE(p.pass(133min, PassScope::Devices, "mouse", 80, true, {"keyboard"}));
    // An announcement is news: the silence counts from it, at the wait reached (an hour).
    ASSERT_TRUE(p.plan.Push("mouse", 79, ChargeState::Discharging, false, p.t0.Add(140min)));
    EXPECT_FALSE(p.pass(199min, PassScope::Due, "mouse", 79, true));
    EXPECT_TRUE(p.pass(200min, PassScope::Due, "mouse", 79, true));
    // A re-check that finds a change no announcement told: the next one comes at the shortest wait.
    EXPECT_TRUE(p.pass(260min, PassScope::Due, "mouse", 75, true));
    EXPECT_TRUE(p.pass(270min, PassScope::Due, "mouse", 75, true));
    const auto kept = p.plan.Kept("mouse");
    ASSERT_TRUE(kept && kept->size() == 1);
    EXPECT_EQ(kept->front().Level, 75);
}

TEST(PollPlan, AQuietDeviceKeepsTheCadenceUntilItsLevelStandsStill) {
    Plan p;
    // Every pass asks it for the first hour.
    for (Duration at : {0s, 3s, 180s, 3599s})
        EXPECT_TRUE(p.pass(at, PassScope::Due, "headset", 60, false)) << at.count();
    // Steady for an hour: at most every five minutes; for two, every ten; from four, every twenty.
    EXPECT_FALSE(p.pass(3600s, PassScope::Due, "headset", 60, false));
    EXPECT_FALSE(p.pass(3780s, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(3900s, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(2h, PassScope::Due, "headset", 60, false));
    EXPECT_FALSE(p.pass(2h + 9min, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(2h + 10min, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(4h, PassScope::Due, "headset", 60, false));
    EXPECT_FALSE(p.pass(4h + 19min, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(4h + 20min, PassScope::Due, "headset", 60, false));
    EXPECT_FALSE(p.pass(4h + 39min, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(4h + 40min, PassScope::Due, "headset", 60, false));
    // Twenty minutes at most, however long it stands still.
    EXPECT_TRUE(p.pass(20h, PassScope::Due, "headset", 60, false));
    EXPECT_FALSE(p.pass(20h + 19min, PassScope::Due, "headset", 60, false));
    EXPECT_TRUE(p.pass(20h + 20min, PassScope::Due, "headset", 60, false));
    // A level that moves brings the cadence back.
    EXPECT_TRUE(p.pass(21h, PassScope::Due, "headset", 59, false));
    EXPECT_TRUE(p.pass(21h + 3min, PassScope::Due, "headset", 59, false));

    // Charging: always asked.
    Plan c;
    c.now = c.t0;
    c.plan.BeginPass(c.now, PassScope::Due);
    c.plan.Asked("pad", {reading("pad", 50, ChargeState::Charging)}, false);
    c.plan.BeginPass(c.t0.Add(5h), PassScope::Due);
    EXPECT_TRUE(c.plan.Due("pad"));
}

TEST(PollPlan, NewsAndAskingSoon) {
    Plan p;
    p.pass(0s, PassScope::Due, "hidpp:1", 70, true);
    EXPECT_FALSE(p.plan.Push("unknown", 10, ChargeState::Discharging, false, p.t0)) << "no kept record";
    // The link went down: the kept record is offline, with its last known level.
    ASSERT_TRUE(p.plan.MarkOffline("hidpp:1", p.t0.Add(1min)));
    auto kept = p.plan.Kept("hidpp:1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->front().State, ChargeState::Offline);
    EXPECT_EQ(kept->front().Level, -1);
    EXPECT_EQ(kept->front().LastKnown, 70);
    // Something the listener could not read makes the device asked, even in the events' pass.
    p.plan.AskSoon("hidpp:1");
    EXPECT_TRUE(p.pass(2min, PassScope::Events, "hidpp:1", 70, true));
    EXPECT_FALSE(p.pass(3min, PassScope::Events, "hidpp:1", 70, true)) << "asked: the request is done";
    // Forgotten (it connected again): asked in the next pass.
    p.plan.Forget("hidpp:1");
    EXPECT_TRUE(p.pass(4min, PassScope::Events, "hidpp:1", 70, true));
}

TEST(PollPlan, CountsAreKeptPerDayAndInAll) {
    PollPlan plan;
    const Time day1 = Time::FromCivil(2026, 12, 20, 12, 0, 0), day2 = day1.Add(24h);
    plan.CountRequests("m", 3, day1);
    plan.CountRequests("m", 0, day1);
    plan.CountEvent("m", day1);
    plan.CountEmptySlot("rx", 5, day1);
    EXPECT_EQ(plan.Today("m", day1), (RadioCounts{3, 1, 0}));
    EXPECT_EQ(plan.Today("rx", day1), (RadioCounts{0, 0, 5}));
    EXPECT_EQ(plan.Today("m", day2), RadioCounts{}) << "a new day starts at zero";
    plan.CountRequests("m", 2, day2);
    EXPECT_EQ(plan.Today("m", day2), (RadioCounts{2, 0, 0}));
    EXPECT_EQ(plan.AllToday(day2).size(), 1u);
    EXPECT_EQ(plan.Totals().at("m"), (RadioCounts{5, 1, 0}));
    EXPECT_EQ(plan.Totals().at("rx"), (RadioCounts{0, 0, 5}));
}

}  // namespace
}  // namespace bexo::battery
