#include "battery/earbuds.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

const Time kT0 = Time::FromCivil(2025, 3, 1, 8, 0, 0);

// AirPods Pro (model 0x200E) of one colour: a sender heard from `from` to `to` seconds after kT0.
AdvertSighting pods(std::string address, BudLevels first, BudLevels last, int from, int to, int signal = -50,
                    int colour = 1) {
    AdvertSighting s;
    s.Address = std::move(address);
    s.Model = 0x200E;
    s.Colour = colour;
    s.Name = "AirPods Pro";
    s.First = first;
    s.Levels = last;
    s.Signal = signal;
    s.FirstHeardAt = kT0.Add(std::chrono::seconds(from));
    s.LastHeardAt = kT0.Add(std::chrono::seconds(to));
    return s;
}

AdvertSighting pods(std::string address, BudLevels levels, int from, int to, int signal = -50, int colour = 1) {
    return pods(std::move(address), levels, levels, from, to, signal, colour);
}

struct Passes {
    EarbudGroups groups;
    std::vector<PairedBluetooth> paired;
    std::optional<bool> showUnpaired;
    EarbudPass last;
    // The IDs listed by one pass at `at` seconds after kT0.
    std::vector<std::string> run(std::vector<AdvertSighting> heard, int at) {
        last = ResolveEarbuds(groups, heard, paired, showUnpaired, kT0.Add(std::chrono::seconds(at)));
        std::vector<std::string> ids;
        for (const auto& d : last.Devices)
            ids.push_back(d.ID);
        return ids;
    }
    const DeviceBattery& device(const std::string& id) const {
        for (const auto& d : last.Devices)
            if (d.ID == id) return d;
        static const DeviceBattery none;
        ADD_FAILURE() << id << " not listed";
        return none;
    }
};

const BudLevels k90{90, 90, 50}, k80{80, 80, 50}, k70{70, 80, 50};

TEST(EarbudIdentity, ARotatingPairKeepsTheIDOfItsFirstAddress) {
    Passes p;
    EXPECT_EQ(p.run({pods("A", k90, 0, 10)}, 15), std::vector<std::string>{"bleadv:apple:A"});
    EXPECT_EQ(p.device("bleadv:apple:A").GroupKey, "A");
    // Within one table: A went quiet at 60, B started at 61 with A's last levels, C after B.
    EXPECT_EQ(p.run({pods("A", k90, 0, 60), pods("B", k90, k80, 61, 200), pods("C", k80, k70, 201, 290)}, 295),
              std::vector<std::string>{"bleadv:apple:A"});
    EXPECT_EQ(p.device("bleadv:apple:A").Level, 70);
    // A later pass hears only the newest address; the group knows it.
    EXPECT_EQ(p.run({pods("C", k70, 201, 400)}, 405), std::vector<std::string>{"bleadv:apple:A"});
    EXPECT_EQ(p.groups.at("bleadv:apple:A").Addresses, (std::vector<std::string>{"A", "B", "C"}));
    // Across a gap between passes: D starts 200 s after the group was last heard.
    EXPECT_EQ(p.run({pods("D", k70, 600, 610)}, 615), std::vector<std::string>{"bleadv:apple:A"});
    EXPECT_EQ(p.groups.size(), 1u);
}

TEST(EarbudIdentity, WhatTellsAnotherPairApart) {
    struct Case {
        const char* what;
        AdvertSighting next;
    };
    const Case cases[] = {
        {"heard while the first was still heard", pods("B", k90, 50, 70)},
        {"other levels", pods("B", k80, 61, 70)},
        {"another colour", pods("B", k90, 61, 70, -50, 2)},
        {"started more than five minutes after", pods("B", k90, 361, 370)},
        {"another model",
         [] {
             AdvertSighting s = pods("B", k90, 61, 70);
             s.Model = 0x2014;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        Passes p;
        p.run({pods("A", k90, 0, 60)}, 60);
        EXPECT_EQ(p.run({pods("A", k90, 0, 60), c.next}, 370).size(), 2u) << c.what;
    }
    // A Fast Pair sender gives no model: its name stands in.
    Passes p;
    AdvertSighting a = pods("A", k90, 0, 60), b = pods("B", k90, 61, 70);
    a.Kind = b.Kind = EarbudKind::FastPair;
    a.Model = b.Model = 0;
    b.Name = "Galaxy Buds2";
    EXPECT_EQ(p.run({a, b}, 70), (std::vector<std::string>{"bleadv:fastpair:A", "bleadv:fastpair:B"}));
}

TEST(EarbudIdentity, OnlyThePairedPairUnlessTheUserAsksAndTheOtherIsNear) {
    Passes p;
    p.paired = {{"c0ffee", "Ana's AirPods Pro", 0x200E}, {"k380", "Magic Keyboard", 0x026C}};
    const std::string mine = "bleadv:apple:c0ffee";
    // The nearest pair of the paired model is the user's; the stranger's a seat away is not listed.
    EXPECT_EQ(p.run({pods("M", k90, 0, 10, -45), pods("S", k70, 0, 10, -55)}, 10), std::vector<std::string>{mine});
    EXPECT_EQ(p.device(mine).Name, "Ana's AirPods Pro");
    EXPECT_EQ(p.device(mine).GroupKey, "c0ffee");
    EXPECT_EQ(p.device(mine).Level, 90);
    EXPECT_EQ(p.last.Absorbed, std::set<std::string>{"bt:c0ffee"});
    EXPECT_FALSE(p.last.ShowUnpaired);

    // The stranger comes closer than the user's own pair: the match holds.
    p.showUnpaired = true;
    EXPECT_EQ(p.run({pods("M", k90, 0, 20, -58), pods("S", k70, 0, 20, -40)}, 20),
              (std::vector<std::string>{"bleadv:apple:S", mine}));
    EXPECT_EQ(p.device(mine).Level, 90);
    // Asked for, a stranger's pair is listed only while it is near.
    EXPECT_EQ(p.run({pods("M", k90, 0, 30, -58), pods("S", k70, 0, 30, -61)}, 30), std::vector<std::string>{mine});
    p.showUnpaired = std::nullopt;
    EXPECT_EQ(p.run({pods("S", k70, 0, 40, -40)}, 40), std::vector<std::string>{});
}

TEST(EarbudIdentity, APairedPairFoundAgainAfterASilenceOnlyWhenNear) {
    Passes p;
    p.paired = {{"c0ffee", "Ana's AirPods Pro", 0x200E}};
    const std::string mine = "bleadv:apple:c0ffee";
    p.run({pods("M", k90, 0, 10)}, 10);
    // An hour later, out of the case at new levels: no continuity. Far away it is not taken for the
    // paired pair; near, it is.
    EXPECT_EQ(p.run({pods("N", k70, 3600, 3610, -75)}, 3610), std::vector<std::string>{});
    EXPECT_EQ(p.run({pods("N", k70, 3600, 3620, -50)}, 3620), std::vector<std::string>{mine});
    EXPECT_EQ(p.groups.at(mine).Addresses, (std::vector<std::string>{"M", "N"}));
    EXPECT_FALSE(p.groups.count("bleadv:apple:N"));  // the group it was is gone into the paired one
    // The device list cannot be read this time: the pair is still the paired pair.
    p.paired.clear();
    EXPECT_EQ(p.run({pods("N", k70, 3600, 3630, -70)}, 3630), std::vector<std::string>{mine});
    EXPECT_EQ(p.device(mine).Name, "AirPods Pro");
}

TEST(EarbudIdentity, FastPairMatchesThePairedDeviceByName) {
    Passes p;
    p.paired = {{"buds", "Pixel Buds Pro", 0}, {"pods", "AirPods Pro", 0x200E}};
    AdvertSighting s = pods("A", {60, 61, 100, false, false, true}, 0, 5);
    s.Kind = EarbudKind::FastPair;
    s.Model = 0;
    s.Name = "PIXEL BUDS PRO ";
    AdvertSighting other = s;
    other.Address = "B";
    other.Name = "Galaxy Buds2";
    EXPECT_EQ(p.run({s, other}, 5), std::vector<std::string>{"bleadv:fastpair:buds"});
    EXPECT_EQ(p.device("bleadv:fastpair:buds").Name, "Pixel Buds Pro");
    EXPECT_EQ(p.device("bleadv:fastpair:buds").Vendor, "Google Fast Pair");
    EXPECT_EQ(p.last.Absorbed, std::set<std::string>{"bt:buds"});
}

TEST(EarbudIdentity, UnpairedEarbudsAreShownOnlyWhileNoPairedEarbudsAreKnown) {
    const EarbudGroups none;
    EarbudGroups matched;
    matched["bleadv:fastpair:buds"].Paired = "buds";
    const std::vector<PairedBluetooth> keyboard = {{"k", "Magic Keyboard", 0x026C}};
    const std::vector<PairedBluetooth> pods = {{"k", "Magic Keyboard", 0x026C}, {"p", "AirPods", 0x2002}};
    const std::vector<PairedBluetooth> buds = {{"buds", "Pixel Buds Pro", 0}};
    EXPECT_TRUE(ShowsUnpairedEarbuds(std::nullopt, {}, none));
    EXPECT_TRUE(ShowsUnpairedEarbuds(std::nullopt, keyboard, none));  // Apple, but no earbuds
    EXPECT_FALSE(ShowsUnpairedEarbuds(std::nullopt, pods, none));
    EXPECT_TRUE(ShowsUnpairedEarbuds(std::nullopt, buds, none));  // not known for earbuds until heard
    EXPECT_FALSE(ShowsUnpairedEarbuds(std::nullopt, buds, matched));
    EXPECT_TRUE(ShowsUnpairedEarbuds(true, pods, none));
    EXPECT_FALSE(ShowsUnpairedEarbuds(false, {}, none));
}

TEST(EarbudIdentity, GroupsAreSavedWhenTheyChangeAndStrangersForgotten) {
    Passes p;
    p.run({pods("A", k90, 0, 10)}, 10);
    EXPECT_TRUE(p.last.Changed);
    // The same levels later: the time moves, which alone is not worth a save; new levels are.
    p.run({pods("A", k90, 0, 130)}, 130);
    EXPECT_FALSE(p.last.Changed);
    EXPECT_EQ(p.groups.at("bleadv:apple:A").LastHeardAt, kT0.Add(130s));
    p.run({pods("A", k80, 0, 140)}, 140);
    EXPECT_TRUE(p.last.Changed);
    EXPECT_EQ(p.groups.at("bleadv:apple:A").Left, 80);

    // Quiet past any continuation: a stranger's group goes; a paired pair's stays.
    p.paired = {{"c0ffee", "Mine", 0x2014}};
    AdvertSighting mine = pods("M", k90, 140, 150);
    mine.Model = 0x2014;
    p.run({mine}, 150);
    p.run({}, 140 + 301);
    EXPECT_TRUE(p.last.Changed);
    EXPECT_EQ(p.groups.size(), 1u);
    EXPECT_TRUE(p.groups.count("bleadv:apple:c0ffee"));

    // A carriage full of earbuds keeps the newest sixteen strangers.
    std::vector<AdvertSighting> crowd;
    for (int i = 0; i < 20; ++i)
        crowd.push_back(pods("X" + std::to_string(100 + i), BudLevels{i, i, i}, 600 + i, 600 + i));
    p.run(crowd, 620);
    EXPECT_EQ(p.groups.size(), 17u);
    EXPECT_FALSE(p.groups.count("bleadv:apple:X103"));
    EXPECT_TRUE(p.groups.count("bleadv:apple:X104"));
}

TEST(EarbudRecords, LevelsStateAndLabelsOfThePair) {
    struct Case {
        const char* what;
        BudLevels levels;
        int64_t level;
        ChargeState state;
        std::vector<SubBattery> subs;
    };
    const Case cases[] = {
        {"both buds charging",
         {90, 100, 50, true, true, false},
         90,
         ChargeState::Charging,
         {{"L", 90, true}, {"R", 100, true}, {"Case", 50, false}}},
        {"only the case", {-1, -1, 40, false, false, true}, 40, ChargeState::Discharging, {{"Case", 40, true}}},
        {"one bud", {-1, 70, -1, false, false, false}, 70, ChargeState::Discharging, {{"R", 70, false}}},
        {"full",
         {100, 100, 20, true, false, true},
         100,
         ChargeState::Full,
         {{"L", 100, true}, {"R", 100, false}, {"Case", 20, true}}},
    };
    for (const auto& c : cases) {
        Passes p;
        AdvertSighting s = pods("F0123456789A", c.levels, 0, 0);
        s.Name.clear();
        p.run({s}, 12);
        const DeviceBattery& d = p.device("bleadv:apple:F0123456789A");
        EXPECT_EQ(d.Level, c.level) << c.what;
        EXPECT_EQ(d.LastKnown, c.level) << c.what;
        EXPECT_EQ(d.State, c.state) << c.what;
        EXPECT_EQ(d.SubBatteries, c.subs) << c.what;
        EXPECT_EQ(d.Name, "TWS Earbuds") << c.what;
        EXPECT_EQ(d.Type, DeviceType::Earbuds) << c.what;
        EXPECT_EQ(d.Connection, "Bluetooth LE") << c.what;
        EXPECT_EQ(d.Vendor, "Apple") << c.what;
        EXPECT_EQ(d.Protocol, "Apple Continuity") << c.what;
        EXPECT_EQ(d.ConfirmedAt, kT0) << c.what;
        EXPECT_EQ(d.LastUpdated, kT0.Add(12s)) << c.what;
    }
    i18n::Apply("pt");
    Passes p;
    p.run({pods("A", {70, 75, 20}, 0, 0)}, 0);
    i18n::Apply("en");
    EXPECT_EQ(p.device("bleadv:apple:A").SubBatteries,
              (std::vector<SubBattery>{{"E", 70, false}, {"D", 75, false}, {"Estojo", 20, false}}));
}

TEST(EarbudRecords, RecordIDsAndTheirKind) {
    EXPECT_EQ(EarbudRecordID(EarbudKind::Apple, "F00000000001"), "bleadv:apple:F00000000001");
    EXPECT_EQ(EarbudRecordID(EarbudKind::FastPair, "c0ffee"), "bleadv:fastpair:c0ffee");
    EXPECT_EQ(EarbudKindOfID("bleadv:apple:x"), EarbudKind::Apple);
    EXPECT_EQ(EarbudKindOfID("bleadv:fastpair:x"), EarbudKind::FastPair);
    for (const char* id : {"bleadv:apple:", "bleadv:applex:1", "bt:apple:1", "bleadv:", ""})
        EXPECT_FALSE(EarbudKindOfID(id)) << id;
}

}  // namespace
}  // namespace bexo::battery
