#include "battery/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "i18n/i18n.h"
#include "support/process.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

const Time kT0 = Time::FromCivil(2025, 3, 1, 8, 0, 0);
Time at(Duration d) {
    return kT0.Add(d);
}

const ChargeState kDis(ChargeState::Discharging);
const ChargeState kChg(ChargeState::Charging);
const ChargeState kSleep(ChargeState::Sleeping);

struct Point {
    Duration offset;
    int64_t level;
};

std::vector<Sample> traceOf(std::initializer_list<Point> points) {
    std::vector<Sample> out;
    for (const auto& p : points)
        out.push_back(Sample{at(p.offset), p.level});
    return out;
}

// An entry as a run of discharge readings would have left it: last known level and activity from the
// newest sample.
PersistedDevice entryWithTrace(std::initializer_list<Point> points, bool cycle = false, double rate = 0) {
    PersistedDevice d;
    d.DischargeTrace = traceOf(points);
    d.LastKnown = d.DischargeTrace.back().Level;
    d.LastSeenAt = d.LastActiveAt = d.DischargeTrace.back().Time;
    d.CycleFromCharge = cycle;
    d.DrainPctPerHr = rate;
    return d;
}

std::vector<int64_t> levels(const std::vector<Sample>& trace) {
    std::vector<int64_t> out;
    for (const auto& s : trace)
        out.push_back(s.Level);
    return out;
}

TEST(RecordSample, FirstDischargeReadingStartsTheTrace) {
    StateFile f;
    const auto out = f.recordSample("hid:1", 80, kDis, kT0);
    EXPECT_TRUE(out.Changed);
    EXPECT_EQ(out.LastKnown, 80);
    EXPECT_EQ(out.EstMinutes, -1);
    EXPECT_EQ(out.Trace, traceOf({{0s, 80}}));
    EXPECT_EQ(out.LastActiveAt, kT0);
    const auto& e = f.Devices.at("hid:1");
    EXPECT_EQ(e.LastKnown, 80);
    EXPECT_EQ(e.LastSeenAt, kT0);
    EXPECT_TRUE(e.LastChargedAt.IsZero());
    EXPECT_FALSE(e.CycleFromCharge);
}

TEST(RecordSample, ReadingWithoutLevelChangesNothing) {
    for (int64_t level : {int64_t{-1}, int64_t{101}, std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(level);
        StateFile f;
        PersistedDevice d = entryWithTrace({{0s, 60}, {1h, 55}}, false, 2.5);
        d.LastChargedAt = at(-5h);
        f.Devices["a"] = d;
        const auto out = f.recordSample("a", level, kSleep, at(3h));
        EXPECT_FALSE(out.Changed);
        EXPECT_EQ(f.Devices.at("a"), d);
        EXPECT_EQ(out.LastKnown, 55);
        EXPECT_EQ(out.EstMinutes, 1320);  // 55% at 2.5 %/h
        EXPECT_EQ(out.DrainPctPerHr, 2.5);
        EXPECT_EQ(out.Trace, d.DischargeTrace);
        EXPECT_EQ(out.LastChargedAt, at(-5h));
        EXPECT_EQ(out.LastActiveAt, at(1h));
    }
    // An unknown device without a level gets an entry but nothing to save yet.
    StateFile f;
    const auto out = f.recordSample("new", -1, kSleep, kT0);
    EXPECT_FALSE(out.Changed);
    EXPECT_EQ(out.LastKnown, -1);
    EXPECT_EQ(f.Devices.at("new").LastKnown, -1);
}

TEST(RecordSample, ActivityStampMovesEveryTwoMinutesOrOnALevelChange) {
    struct Case {
        const char* name;
        Time activeAt;
        Duration after;
        int64_t level;
        bool changed;
    };
    const Case cases[] = {
        {"same level within 2 min", kT0, 119s, 60, false},  {"same level at 2 min", kT0, 120s, 60, true},
        {"level changed within 2 min", kT0, 30s, 59, true}, {"never active", Time(), 10s, 60, true},
        {"stamp in the future", at(1h), 10s, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile f;
        PersistedDevice d;
        d.LastKnown = 60;
        d.LastActiveAt = c.activeAt;
        f.Devices["a"] = d;
        const Time now = at(c.after);
        const auto out = f.recordSample("a", c.level, kSleep, now);
        EXPECT_EQ(out.Changed, c.changed);
        EXPECT_EQ(out.LastActiveAt, c.changed ? now : c.activeAt);
        EXPECT_EQ(f.Devices.at("a").LastSeenAt, now);
        EXPECT_EQ(f.Devices.at("a").LastKnown, c.level);
    }
}

TEST(RecordSample, ChargingStampsTheChargeAndClearsTheTrace) {
    struct Case {
        const char* name;
        Time chargedAt;
        bool restamped;
    };
    const Time now = at(10h);
    const Case cases[] = {
        {"never charged", Time(), true},
        {"charged 299 s ago", now.Add(-299s), false},
        {"charged 300 s ago", now.Add(-300s), true},
        {"stamp in the future", now.Add(1h), true},
    };
    for (const auto& state : {kChg, ChargeState::Full}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ChargeStateText(state)) + ": " + c.name);
            StateFile f;
            PersistedDevice d = entryWithTrace({{0s, 70}, {9h, 40}}, false, 3.0);
            d.LastChargedAt = c.chargedAt;
            f.Devices["a"] = d;
            const auto out = f.recordSample("a", 45, state, now);
            EXPECT_TRUE(out.Changed);
            EXPECT_EQ(out.EstMinutes, -1);
            EXPECT_EQ(out.DrainPctPerHr, 3.0);
            EXPECT_TRUE(out.Trace.empty());
            EXPECT_EQ(out.LastChargedAt, c.restamped ? now : c.chargedAt);
            const auto& e = f.Devices.at("a");
            EXPECT_TRUE(e.CycleFromCharge);
            EXPECT_TRUE(e.DischargeTrace.empty());
            EXPECT_EQ(e.LastChargedAt, out.LastChargedAt);
        }
    }
}

TEST(RecordSample, SteadyChargingSavesOnlyWhenSomethingMoves) {
    StateFile f;
    EXPECT_TRUE(f.recordSample("a", 50, kChg, kT0).Changed);
    EXPECT_FALSE(f.recordSample("a", 50, kChg, at(60s)).Changed);
    EXPECT_TRUE(f.recordSample("a", 51, kChg, at(90s)).Changed);   // level moved
    EXPECT_TRUE(f.recordSample("a", 51, kChg, at(240s)).Changed);  // activity stamp due
    EXPECT_EQ(f.Devices.at("a").LastChargedAt, kT0);               // within 300 s of the first stamp
    EXPECT_TRUE(f.recordSample("a", 52, kChg, at(300s)).Changed);
    EXPECT_EQ(f.Devices.at("a").LastChargedAt, at(300s));
}

TEST(RecordSample, JumpOf25PointsMeansAnUnseenCharge) {
    struct Case {
        const char* name;
        std::vector<Sample> trace;
        int64_t lastKnown;
        int64_t level;
        ChargeState state;
        bool jump;
    };
    const Case cases[] = {
        {"40 then 70", traceOf({{0s, 40}}), 40, 70, kDis, true},
        {"40 then 65", traceOf({{0s, 40}}), 40, 65, kDis, true},
        {"40 then 64", traceOf({{0s, 40}}), 40, 64, kDis, false},
        {"highest sample counts, not the last", traceOf({{0s, 90}, {1h, 60}}), 60, 80, kDis, false},
        {"last known level alone", {}, 30, 55, kDis, true},
        {"asleep with a level", traceOf({{0s, 20}}), 20, 90, kSleep, true},
        {"nothing known before", {}, -1, 90, kDis, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile f;
        PersistedDevice d;
        d.LastKnown = c.lastKnown;
        d.DischargeTrace = c.trace;
        d.LastActiveAt = kT0;
        f.Devices["a"] = d;
        const Time now = at(5h);
        const auto out = f.recordSample("a", c.level, c.state, now);
        const auto& e = f.Devices.at("a");
        EXPECT_TRUE(out.Changed);
        EXPECT_EQ(e.CycleFromCharge, c.jump);
        EXPECT_EQ(out.LastChargedAt, c.jump ? now : Time());
        if (c.jump) {
            EXPECT_EQ(e.DischargeTrace, (std::vector<Sample>{{now, c.level}}));
        } else if (c.state == kDis && !c.trace.empty()) {
            EXPECT_EQ(e.DischargeTrace.back(), (Sample{now, c.level}));
        }
    }
}

TEST(RecordSample, TraceSpacingAndBounce) {
    struct Case {
        const char* name;
        std::vector<Point> readings;  // all "discharging"
        std::vector<Point> want;
    };
    const Case cases[] = {
        {"same level waits 10 minutes", {{0s, 80}, {5min, 80}, {11min, 80}}, {{0s, 80}, {11min, 80}}},
        {"same level at 599 s", {{0s, 80}, {599s, 80}}, {{0s, 80}}},
        {"same level at 600 s", {{0s, 80}, {600s, 80}}, {{0s, 80}, {600s, 80}}},
        {"bounce back within 45 s", {{0s, 50}, {10s, 49}, {40s, 50}}, {{0s, 50}, {40s, 50}}},
        {"back after 45 s is a reading", {{0s, 50}, {10s, 49}, {55s, 50}}, {{0s, 50}, {10s, 49}, {55s, 50}}},
        {"bounce needs two samples", {{0s, 50}, {10s, 49}}, {{0s, 50}, {10s, 49}}},
        {"a new level is not a bounce", {{0s, 50}, {10s, 49}, {20s, 48}}, {{0s, 50}, {10s, 49}, {20s, 48}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile f;
        for (const auto& r : c.readings)
            f.recordSample("a", r.level, kDis, at(r.offset));
        std::vector<Sample> want;
        for (const auto& p : c.want)
            want.push_back(Sample{at(p.offset), p.level});
        EXPECT_EQ(f.Devices.at("a").DischargeTrace, want);
    }
}

TEST(RecordSample, TraceKeepsTheNewest48) {
    StateFile f;
    PersistedDevice d;
    for (int i = 0; i < 48; ++i)
        d.DischargeTrace.push_back(Sample{at(i * 10min), 100 - i});
    d.LastKnown = 53;
    d.LastActiveAt = d.DischargeTrace.back().Time;
    f.Devices["a"] = d;
    const auto out = f.recordSample("a", 52, kDis, at(48 * 10min));
    EXPECT_TRUE(out.Changed);
    const auto& trace = f.Devices.at("a").DischargeTrace;
    ASSERT_EQ(trace.size(), 48u);
    EXPECT_EQ(trace.front(), (Sample{at(10min), 99}));
    EXPECT_EQ(trace.back(), (Sample{at(480min), 52}));
    EXPECT_EQ(out.Trace, trace);
}

TEST(RecordSample, DrainRate) {
    struct Case {
        const char* name;
        PersistedDevice entry;
        Duration now;
        int64_t level;
        double want;  // the stored rate afterwards
    };
    // Rates are measured from the first sample when the trace began at a charge (at least 15 points),
    // otherwise from the first sample below the opening level (at least 10 points).
    const Case cases[] = {
        {"charge cycle 100 -> 85 in 5 h", entryWithTrace({{0s, 100}}, true), 5h, 85, 3.0},
        {"smoothed with the old rate", entryWithTrace({{0s, 100}, {5h, 85}}, true, 3.0), 10h, 50, 3.7},
        {"cycle needs 15 points", entryWithTrace({{0s, 100}}, true), 5h, 86, 0},
        {"plateau: anchor is the first drop", entryWithTrace({{0s, 80}, {1h, 80}, {2h, 79}}), 6h, 69, 2.5},
        {"plateau needs 10 points", entryWithTrace({{0s, 80}, {2h, 79}}), 6h, 70, 0},
        {"plateau without a drop yet", entryWithTrace({{0s, 80}, {1h, 80}}), 5h, 60, 0},
        {"plateau measures from the drop, not the opening", entryWithTrace({{0s, 90}, {1h, 80}}), 5h, 70, 2.5},
        {"12 points in 1.5 h is too soon", entryWithTrace({{0s, 100}, {30min, 99}}), 2h, 87, 0},
        {"12 points in 2 h", entryWithTrace({{0s, 100}, {30min, 99}}), 150min, 87, 6.0},
        {"30 points in 1 h is too soon", entryWithTrace({{0s, 100}}, true), 1h, 70, 0},
        {"exactly 2 h", entryWithTrace({{0s, 100}}, true), 2h, 80, 10.0},
        {"just under 2 h", entryWithTrace({{0s, 100}}, true), 2h - 1s, 80, 0},
        {"exactly 72 h", entryWithTrace({{0s, 100}}, true), 72h, 28, 1.0},
        {"just over 72 h", entryWithTrace({{0s, 100}}, true), 72h + 1s, 28, 0},
        {"25 %/h is accepted", entryWithTrace({{0s, 100}}, true), 2h, 50, 25.0},
        {"25.5 %/h is not", entryWithTrace({{0s, 100}}, true), 2h, 49, 0},
        {"a little over 0.15 %/h", entryWithTrace({{0s, 100}, {1min, 99}}), 66h + 1min, 89, 10.0 / 66},
        {"below 0.15 %/h", entryWithTrace({{0s, 100}, {1min, 99}}), 70h + 1min, 89, 0},
        {"only a new lowest level measures",
         [] {
             auto d = entryWithTrace({{0s, 100}}, true);
             d.LastKnown = 70;  // seen asleep at 70 since
             return d;
         }(),
         5h, 75, 0},
        {"equal to the lowest level", entryWithTrace({{0s, 100}, {5h, 85}}, true, 3.0), 10h, 85, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile f;
        f.Devices["a"] = c.entry;
        const auto out = f.recordSample("a", c.level, kDis, at(c.now));
        const double startRate = c.entry.DrainPctPerHr;
        const double want = c.want == 0 ? startRate : c.want;
        EXPECT_NEAR(f.Devices.at("a").DrainPctPerHr, want, 1e-9);
        EXPECT_NEAR(out.DrainPctPerHr, want, 1e-9);
        EXPECT_EQ(out.EstMinutes, estimateRemainingMinutes(c.level, want));
    }
}

TEST(RecordSample, WholeChargeCycle) {
    StateFile f;
    f.recordSample("m", 100, kChg, at(-1h));
    f.recordSample("m", 100, kDis, kT0);
    for (int h = 1; h <= 5; ++h)
        f.recordSample("m", 100 - 3 * h, kDis, at(h * 1h));
    const auto out = f.recordSample("m", 82, kDis, at(6h));
    EXPECT_NEAR(out.DrainPctPerHr, 3.0, 1e-9);  // 15 points in 5 h, then 18 in 6 h blended
    EXPECT_EQ(out.EstMinutes, estimateRemainingMinutes(82, out.DrainPctPerHr));
    EXPECT_GT(out.EstMinutes, 0);
    EXPECT_EQ(levels(out.Trace), (std::vector<int64_t>{100, 97, 94, 91, 88, 85, 82}));
    EXPECT_EQ(out.LastChargedAt, at(-1h));
}

TEST(RecordMeta, StoresNonEmptyChanges) {
    StateFile f;
    EXPECT_FALSE(f.recordMeta("", "Mouse", DeviceType::Mouse, "USB"));
    EXPECT_TRUE(f.Devices.empty());

    EXPECT_FALSE(f.recordMeta("a", "", DeviceType::None, ""));
    EXPECT_EQ(f.Devices.at("a").LastKnown, -1);
    EXPECT_TRUE(f.recordMeta("a", "G305", DeviceType::Mouse, "2.4 GHz"));
    EXPECT_FALSE(f.recordMeta("a", "G305", DeviceType::Mouse, "2.4 GHz"));
    EXPECT_FALSE(f.recordMeta("a", "", DeviceType::None, ""));  // an empty text or no type never erases
    EXPECT_TRUE(f.recordMeta("a", "", DeviceType::None, "Bluetooth"));
    const auto& e = f.Devices.at("a");
    EXPECT_EQ(e.Name, "G305");
    EXPECT_EQ(e.Type, DeviceType::Mouse);
    EXPECT_EQ(e.Connection, "Bluetooth");
}

TEST(Estimate, RemainingMinutes) {
    struct Case {
        int64_t level;
        double rate;
        int64_t want;
    };
    // 100 % at 0.25 %/h is exactly the 400 h limit; the last rows round 7.5, 22.5, 8.57 and 85.71 minutes.
    const Case cases[] = {
        {50, 2.5, 1200}, {50, 0.1, -1}, {50, 0.15, -1},     {50, 0, -1},      {50, -3, -1}, {50, std::nan(""), -1},
        {0, 5, -1},      {-1, 5, -1},   {100, 0.25, 24000}, {100, 0.249, -1}, {1, 8, 8},    {3, 8, 23},
        {1, 7, 9},       {10, 7, 86},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(estimateRemainingMinutes(c.level, c.rate), c.want) << c.level << "% at " << c.rate << " %/h";
    }
}

TEST(Format, ETA) {
    const std::pair<int64_t, const char*> cases[] = {
        {-5, ""},      {0, ""},        {1, "~1m"},    {45, "~45m"},   {59, "~59m"},   {60, "~1.0h"},
        {90, "~1.5h"}, {570, "~9.5h"}, {600, "~10h"}, {1200, "~20h"}, {1250, "~21h"}, {24000, "~400h"},
    };
    for (const auto& [minutes, want] : cases)
        EXPECT_EQ(FormatETA(minutes), want) << minutes;
}

class SinceCharge : public testing::Test {
protected:
    void SetUp() override { saved_ = i18n::Current(); }
    void TearDown() override { i18n::Apply(saved_); }
    std::string saved_;
};

TEST_F(SinceCharge, BothLanguages) {
    struct Case {
        Time chargedAt;
        const char* en;
        const char* pt;
    };
    const Time now = at(100h);
    const Case cases[] = {
        {Time(), "", ""},
        {now.Add(1s), "", ""},
        {now, "Charged now", "Carga agora"},
        {now.Add(-(5min - 1s)), "Charged now", "Carga agora"},
        {now.Add(-5min), "Charged 5m ago", "Carga há 5m"},
        {now.Add(-(60min - 1s)), "Charged 59m ago", "Carga há 59m"},
        {now.Add(-1h), "Charged 1h ago", "Carga há 1h"},
        {now.Add(-(24h - 1s)), "Charged 23h ago", "Carga há 23h"},
        {now.Add(-24h), "Charged 1d ago", "Carga há 1d"},
        {now.Add(-(71h + 59min)), "Charged 2d ago", "Carga há 2d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        i18n::Apply("en");
        EXPECT_EQ(FormatSinceCharge(c.chargedAt, now), c.en);
        i18n::Apply("pt");
        EXPECT_EQ(FormatSinceCharge(c.chargedAt, now), c.pt);
    }
}

TEST(Freshness, Boundaries) {
    struct Case {
        Duration interval;
        Duration age;
        const char* want;
    };
    const Case cases[] = {
        {15s, 0s, "fresh"},         {15s, 2min, "fresh"},
        {15s, 3min - 1ns, "fresh"}, {15s, 3min, "delayed"},
        {15s, 5min, "delayed"},     {15s, 10min - 1ns, "delayed"},
        {15s, 10min, "stale"},      {300s, 9min, "fresh"},  // below twice the interval
        {300s, 10min, "delayed"},   {300s, 15min - 1ns, "delayed"},
        {300s, 15min, "stale"},     {Duration::max(), 1000h, "fresh"},  // no overflow in the multiples
        {-1s, 3min, "delayed"},
    };
    const Time now = at(100h);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval.count() << "ns interval, age " << c.age.count());
        EXPECT_EQ(ClassifyFreshness(now.Add(-c.age), now, c.interval), c.want);
    }
    EXPECT_EQ(ClassifyFreshness(Time(), now, 15s), "unknown");
    EXPECT_EQ(ClassifyFreshness(now.Add(1ns), now, 15s), "unknown");
}

// A small history with every kind of value: full and minimal entries, fractions, a zero time, text that
// needs escaping, and IDs whose byte order differs from a naive letter order.
StateFile fixture() {
    StateFile f;
    PersistedDevice m;
    m.Name = "G305 <Lightspeed>";
    m.Type = DeviceType::Mouse;
    m.Connection = "2.4 GHz";
    m.LastKnown = 85;
    m.LastSeenAt = at(5h).Add(500ms);
    m.LastActiveAt = at(5h).Add(123456789ns);
    m.CycleFromCharge = true;
    m.DrainPctPerHr = 3.7;
    m.DischargeTrace = {Sample{kT0, 100}, Sample{at(5h).Add(500ms), 85}};
    m.LastChargedAt = at(-1h);
    f.Devices["hid:046D:C539"] = m;
    f.Devices["bt:keys"] = PersistedDevice{};
    PersistedDevice z;
    z.LastKnown = 0;
    z.Type = DeviceType::Other;
    f.Devices["Zeta"] = z;
    f.Devices["\xc3\xa9"] = PersistedDevice{};  // "é" sorts after every ASCII ID
    return f;
}

std::string q(Time t) {
    return "\"" + FormatRFC3339Local(t) + "\"";
}

TEST(StateFileText, ExactLayout) {
    const std::string zero = "\"0001-01-01T00:00:00Z\"";
    const std::string want =
        "{\n"
        "  \"devices\": {\n"
        "    \"Zeta\": {\n"
        "      \"type\": \"other\",\n"
        "      \"last_known\": 0,\n"
        "      \"last_seen_at\": " +
        zero +
        ",\n"
        "      \"last_active_at\": " +
        zero +
        ",\n"
        "      \"last_charged_at\": " +
        zero +
        "\n"
        "    },\n"
        "    \"bt:keys\": {\n"
        "      \"last_known\": -1,\n"
        "      \"last_seen_at\": " +
        zero +
        ",\n"
        "      \"last_active_at\": " +
        zero +
        ",\n"
        "      \"last_charged_at\": " +
        zero +
        "\n"
        "    },\n"
        "    \"hid:046D:C539\": {\n"
        "      \"name\": \"G305 \\u003cLightspeed\\u003e\",\n"
        "      \"type\": \"mouse\",\n"
        "      \"connection\": \"2.4 GHz\",\n"
        "      \"last_known\": 85,\n"
        "      \"last_seen_at\": " +
        q(at(5h).Add(500ms)) +
        ",\n"
        "      \"last_active_at\": " +
        q(at(5h).Add(123456789ns)) +
        ",\n"
        "      \"last_charged_at\": " +
        q(at(-1h)) +
        ",\n"
        "      \"cycle_from_charge\": true,\n"
        "      \"drain_pct_per_hr\": 3.7,\n"
        "      \"trace\": [\n"
        "        {\n"
        "          \"t\": " +
        q(kT0) +
        ",\n"
        "          \"l\": 100\n"
        "        },\n"
        "        {\n"
        "          \"t\": " +
        q(at(5h).Add(500ms)) +
        ",\n"
        "          \"l\": 85\n"
        "        }\n"
        "      ]\n"
        "    },\n"
        "    \"\xc3\xa9\": {\n"
        "      \"last_known\": -1,\n"
        "      \"last_seen_at\": " +
        zero +
        ",\n"
        "      \"last_active_at\": " +
        zero +
        ",\n"
        "      \"last_charged_at\": " +
        zero +
        "\n"
        "    }\n"
        "  }\n"
        "}";
    EXPECT_EQ(SerializeStateFile(fixture()), want);
    // The fractions are written without trailing zeros.
    EXPECT_NE(q(at(5h).Add(500ms)).find(":00.5"), std::string::npos);
    EXPECT_NE(q(at(5h).Add(123456789ns)).find(":00.123456789"), std::string::npos);

    auto back = ParseStateFile(want);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, fixture());
    EXPECT_EQ(SerializeStateFile(*back), want);

    EXPECT_EQ(SerializeStateFile(StateFile{}), "{\n  \"devices\": {}\n}");
}

TEST(StateFileText, ReadsOtherZonesAndKeySpellings) {
    // Written elsewhere or by hand: any offset, keys in another case, unknown keys, nulls.
    const std::string text = R"({"Devices": {"a": {
        "Last_Known": 42, "LAST_SEEN_AT": "2025-03-01T11:00:00.25+03:00", "extra": [1, 2],
        "name": null, "trace": [null, {"T": "2025-03-01T08:00:00Z", "L": 42}]}}, "version": 2})";
    auto f = ParseStateFile(text);
    ASSERT_TRUE(f) << f.error().Message();
    const auto& a = f->Devices.at("a");
    EXPECT_EQ(a.LastKnown, 42);
    EXPECT_EQ(a.LastSeenAt, kT0.Add(250ms));
    EXPECT_EQ(a.DischargeTrace, traceOf({{0s, 42}}));
    EXPECT_TRUE(a.Name.empty());
}

TEST(StateFileText, RefusesWrongTypes) {
    const char* cases[] = {
        "",
        "not json",
        "[1, 2]",
        "42",
        "\"devices\"",
        R"({"devices": []})",
        R"({"devices": {"a": 5}})",
        R"({"devices": {"a": {"last_known": "80"}}})",
        R"({"devices": {"a": {"last_known": 50.5}}})",
        R"({"devices": {"a": {"last_known": 1e2}}})",
        R"({"devices": {"a": {"last_seen_at": "yesterday"}}})",
        R"({"devices": {"a": {"last_seen_at": 1740816000}}})",
        R"({"devices": {"a": {"cycle_from_charge": 1}}})",
        R"({"devices": {"a": {"drain_pct_per_hr": "3.5"}}})",
        R"({"devices": {"a": {"trace": {"t": "2025-03-01T08:00:00Z"}}}})",
        R"({"devices": {"a": {"trace": [[1, 2]]}}})",
        R"({"devices": {"a": {"trace": [{"l": true}]}}})",
        R"({"devices": {"a": {"name": 7}}})",
        R"({"devices": {"a": {}})",
    };
    for (const char* text : cases)
        EXPECT_FALSE(ParseStateFile(text)) << text;
    for (const char* text : {"{}", "null", R"({"devices": null})", R"({"devices": {"a": null}})"}) {
        auto f = ParseStateFile(text);
        ASSERT_TRUE(f) << text;
        EXPECT_TRUE(f->Devices.empty()) << text;
    }
}

TEST(StateFileText, RepairsOutOfRangeValues) {
    struct Case {
        const char* name;
        const char* entry;  // the JSON object of device "a"
        PersistedDevice want;
    };
    const auto with = [](auto change) {
        PersistedDevice d;
        change(d);
        return d;
    };
    const Case cases[] = {
        {"level 100 kept", R"({"last_known": 100})", with([](auto& d) { d.LastKnown = 100; })},
        {"level 101 unknown", R"({"last_known": 101})", PersistedDevice{}},
        {"level -2 unknown", R"({"last_known": -2})", PersistedDevice{}},
        {"huge level unknown", R"({"last_known": 18446744073709551615})", PersistedDevice{}},
        {"type not one of the nine", R"({"type": "Mouse", "name": "x"})", with([](auto& d) { d.Name = "x"; })},
        {"null type keeps an earlier spelling", R"({"Type": "mouse", "type": null})",
         with([](auto& d) { d.Type = DeviceType::Mouse; })},
        {"negative drain rate", R"({"drain_pct_per_hr": -2.5})", PersistedDevice{}},
        {"integer drain rate", R"({"drain_pct_per_hr": 3})", with([](auto& d) { d.DrainPctPerHr = 3; })},
        {"stamp before 1970", R"({"last_charged_at": "1969-12-31T23:59:59Z"})", PersistedDevice{}},
        {"stamp in year 9999", R"({"last_active_at": "9999-06-01T00:00:00Z"})", PersistedDevice{}},
        {"bad samples dropped",
         R"({"trace": [{"t": "2025-03-01T08:00:00Z", "l": 101}, {"t": "2025-03-01T08:00:00Z", "l": -1},
                       {"l": 50}, {"t": "0001-01-01T00:00:00Z", "l": 50}, {"t": "2025-03-01T09:00:00Z", "l": 0}]})",
         with([](auto& d) {
             d.DischargeTrace = traceOf({{1h, 0}});
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = ParseStateFile(std::string(R"({"devices": {"a": )") + c.entry + "}}");
        ASSERT_TRUE(f) << f.error().Message();
        EXPECT_EQ(f->Devices.at("a"), c.want);
    }

    // A trace longer than ours keeps its newest 48 samples.
    std::string trace;
    for (int i = 0; i < 50; ++i)
        trace += std::string(i ? "," : "") + "{\"t\": " + q(at(i * 10min)) + ", \"l\": " + std::to_string(99 - i) + "}";
    auto f = ParseStateFile(R"({"devices": {"a": {"trace": [)" + trace + "]}}}");
    ASSERT_TRUE(f) << f.error().Message();
    const auto& got = f->Devices.at("a").DischargeTrace;
    ASSERT_EQ(got.size(), 48u);
    EXPECT_EQ(got.front(), (Sample{at(20min), 97}));
    EXPECT_EQ(got.back(), (Sample{at(490min), 50}));
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StateFileDisk, SaveAndLoad) {
    test::TempDir tmp;
    const std::string dir = tmp.file("Bexo");  // not there yet
    saveStateFile(dir, StateFile{});
    EXPECT_FALSE(test::FileExists(dir + "/state.json"));

    StateFile f = fixture();
    saveStateFile(dir, f);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"state.json"});
    EXPECT_EQ(test::ReadText(dir + "/state.json"), SerializeStateFile(f));
    EXPECT_EQ(loadStateFile(dir), f);

    // A second save replaces the file and leaves no temporary file beside it.
    f.recordSample("hid:046D:C539", 80, kDis, at(8h));
    saveStateFile(dir, f);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"state.json"});
    EXPECT_EQ(loadStateFile(dir), f);
}

TEST(StateFileDisk, SaveReplacesTheFileInsteadOfRewritingIt) {
    // A second name for the old file still shows the old text: the new one was written beside it and
    // renamed over, so a crash half-way through a save cannot leave a torn history.
    test::TempDir tmp;
    const std::string path = tmp.file("state.json");
    saveStateFile(tmp.path(), fixture());
    const std::string before = test::ReadText(path);
    std::filesystem::create_hard_link(path, tmp.file("old"));
    StateFile f = fixture();
    f.Devices["new"] = PersistedDevice{};
    saveStateFile(tmp.path(), f);
    EXPECT_EQ(test::ReadText(tmp.file("old")), before);
    EXPECT_EQ(test::ReadText(path), SerializeStateFile(f));
    EXPECT_EQ(filesIn(tmp.path()), (std::vector<std::string>{"old", "state.json"}));
}

TEST(StateFileDisk, BadFilesLoadAsEmptyHistoryAndAreKeptAside) {
    test::TempDir tmp;
    EXPECT_TRUE(loadStateFile(tmp.path()).Devices.empty());  // missing
    EXPECT_FALSE(test::FileExists(tmp.file("state.json.bad")));
    EXPECT_TRUE(loadStateFile("").Devices.empty());
    for (const char* text : {"{\"devices\": {\"a\": {\"last_known\": 5", "[]", "{\"devices\": 3}", "\xff\xfe{}"}) {
        test::WriteText(tmp.file("state.json"), text);
        EXPECT_TRUE(loadStateFile(tmp.path()).Devices.empty()) << text;
        EXPECT_EQ(test::ReadText(tmp.file("state.json.bad")), text)
            << "the damaged file is kept before a save replaces it";
    }
    // The next save overwrites the damaged file.
    saveStateFile(tmp.path(), fixture());
    EXPECT_EQ(loadStateFile(tmp.path()), fixture());
}

// Beyond the cap the file is not read at all; it is moved aside whole, and the history starts empty.
TEST(StateFileDisk, AFileBeyondTheCapIsKeptAsBadWithoutBeingRead) {
    test::TempDir tmp;
    const std::string text = SerializeStateFile(fixture()) + std::string(9 << 20, ' ');
    test::WriteText(tmp.file("state.json"), text);
    EXPECT_TRUE(loadStateFile(tmp.path()).Devices.empty());
    EXPECT_EQ(std::filesystem::file_size(tmp.file("state.json.bad")), text.size());
    EXPECT_FALSE(test::FileExists(tmp.file("state.json")));

    // So is a document nested far deeper than ours: it does not parse.
    std::string deep = R"({"devices": {"a": {"name": )";
    deep += std::string(64, '[') + "1" + std::string(64, ']') + "}}}";
    auto parsed = ParseStateFile(deep);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Message(), "state.json is nested deeper than 32 levels");
}

TEST(StateFileDisk, MergingTheFileIntoTheHistoryOfThisRun) {
    StateFile mine, disk;
    disk.Devices["only-disk"].Name = "Kept whole";
    disk.Devices["only-disk"].DischargeTrace = {{at(0h), 50}};
    PersistedDevice& d = disk.Devices["both"];
    d.Name = "From the file";
    d.Type = DeviceType::Mouse;
    d.Connection = "USB";
    d.LastKnown = 90;
    d.LastChargedAt = at(-5h);
    d.DrainPctPerHr = 4;
    PersistedDevice& m = mine.Devices["both"];
    m.LastKnown = 60;
    m.LastSeenAt = at(1h);
    m.Connection = "Bluetooth";
    m.DischargeTrace = {{at(1h), 60}};
    mine.Devices["only-mine"].LastKnown = 10;
    MergeStateFile(mine, disk);
    ASSERT_EQ(mine.Devices.size(), 3u);
    EXPECT_EQ(mine.Devices.at("only-disk"), disk.Devices.at("only-disk"));
    EXPECT_EQ(mine.Devices.at("only-mine").LastKnown, 10);
    const PersistedDevice& b = mine.Devices.at("both");
    EXPECT_EQ(b.Name, "From the file");
    EXPECT_EQ(b.Type, DeviceType::Mouse);
    EXPECT_EQ(b.Connection, "Bluetooth");
    EXPECT_EQ(b.LastKnown, 60);
    EXPECT_EQ(b.LastChargedAt, at(-5h));
    EXPECT_EQ(b.DrainPctPerHr, 4);
    EXPECT_EQ(b.DischargeTrace, (std::vector<Sample>{{at(1h), 60}}));
}

// A name saved in a legacy code page costs that character, not the whole history.
TEST(StateFileDisk, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    test::TempDir tmp;
    test::WriteText(
        tmp.file("state.json"),
        "{\"devices\": {\"hid:1\": {\"name\": \"Caf\xe9\", \"last_known\": 50}, \"hid:2\": {\"last_known\": 70}}}");
    const StateFile f = loadStateFile(tmp.path());
    ASSERT_EQ(f.Devices.size(), 2u);
    EXPECT_EQ(f.Devices.at("hid:1").Name, "Caf\uFFFD");
    EXPECT_EQ(f.Devices.at("hid:1").LastKnown, 50);
    EXPECT_EQ(f.Devices.at("hid:2").LastKnown, 70);
    EXPECT_FALSE(test::FileExists(tmp.file("state.json.bad")));
}

}  // namespace
}  // namespace bexo::battery
