#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "i18n/i18n.h"
#include "sources/radio/ble_adverts.h"
#include "support/fake_clock.h"

namespace bexo::battery {
namespace {

std::vector<uint8_t> hex(std::string_view s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The 16 bytes that follow the clear part of a proximity-pairing frame are encrypted and vary.
constexpr std::string_view kTail = " 5a 7e 21 c4 90 0b 33 e8 71 a2 4f 1c 06 d9 b7 58";

TEST(AppleContinuity, DecodesFramesAsTheBudsSendThem) {
    struct Case {
        const char* what;
        std::string frame;  // manufacturer data after the company ID
        std::optional<AppleBattery> want;
    };
    const Case cases[] = {
        // Byte 5 bit 5 clear: the high nibble is the left bud.
        {"levels and charging", "07 19 01 0e 20 0b 9a 35 01 00 05" + std::string(kTail),
         AppleBattery{"AirPods Pro", {90, 100, 50, true, true, false}}},
        {"the other bud primary", "07 19 01 0e 20 2b 9a 35 01 00 05" + std::string(kTail),
         AppleBattery{"AirPods Pro", {100, 90, 50, true, true, false}}},
        {"primary swap moves the charging bits with the levels",
         "07 19 01 0e 20 2b 9a 25 01 00 05" + std::string(kTail),
         AppleBattery{"AirPods Pro", {100, 90, 50, false, true, false}}},
        // Buds worn, case out of range (nibble 15), nothing charging.
        {"AirPods Pro in the ears", "07 19 01 0e 20 2b 99 8f 01 00 05" + std::string(kTail),
         AppleBattery{"AirPods Pro", {90, 90, -1, false, false, false}}},
        // Both buds in the charging case with the lid open: everything charging.
        {"USB-C case charging", "07 19 01 24 20 55 a9 75 03 00 05" + std::string(kTail),
         AppleBattery{"AirPods Pro (2nd Gen USB-C)", {100, 90, 50, true, true, true}}},
        {"AirPods Max, one battery", "07 19 01 0a 20 02 f5 0f 00 00 05" + std::string(kTail),
         AppleBattery{"AirPods Max", {-1, 50, -1, false, false, false}}},
        // A model the table does not know keeps the generic name.
        {"unknown model", "07 19 01 27 20 0b 88 07 01 00 05" + std::string(kTail),
         AppleBattery{"AirPods", {80, 80, 70, false, false, false}}},
        {"the shortest accepted frame", "07 13 01 02 20 00 55 05 00 00 00 00 00 00 00 00",
         AppleBattery{"AirPods (1st Gen)", {50, 50, 50, false, false, false}}},
        // Nibbles 11 to 14 are not levels, only the case is left.
        {"nibbles above 10", "07 19 01 0f 20 00 bc 0a 00 00 05" + std::string(kTail),
         AppleBattery{"AirPods (2nd Gen)", {-1, -1, 100, false, false, false}}},
        {"nothing present", "07 19 01 0e 20 0b ff 0f 01 00 05" + std::string(kTail), std::nullopt},
        {"15 bytes", "07 19 01 0e 20 0b 99 85 01 00 05 00 00 00 00", std::nullopt},
        {"length byte too small", "07 12 01 0e 20 0b 99 85 01 00 05" + std::string(kTail), std::nullopt},
        {"another Continuity message (nearby info)", "10 19 01 0e 20 0b 99 85 01 00 05" + std::string(kTail),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseAppleContinuityBattery(hex(c.frame));
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->Model, c.want->Model) << c.what;
        EXPECT_EQ(got->Levels, c.want->Levels) << c.what;
    }
}

TEST(AppleContinuity, ModelNames) {
    const std::pair<uint16_t, const char*> cases[] = {
        {0x2002, "AirPods (1st Gen)"}, {0x200B, "Powerbeats Pro"},        {0x2011, "Beats Studio Buds"},
        {0x2012, "Beats Fit Pro"},     {0x2013, "AirPods (3rd Gen)"},     {0x2014, "AirPods Pro (2nd Gen)"},
        {0x2019, "AirPods (4th Gen)"}, {0x201B, "AirPods (4th Gen ANC)"}, {0x201F, "AirPods Max (USB-C)"},
        {0x0220, "AirPods"},  // the big-endian reading of 0x2002 is not a model
    };
    for (const auto& [model, name] : cases)
        EXPECT_EQ(appleModelName(model), name) << model;
}

TEST(FastPair, FindsTheBatteryFieldAmongTheOthers) {
    struct Case {
        const char* what;
        const char* data;  // service data after the 0xFE2C UUID
        std::optional<BudLevels> want;
    };
    const Case cases[] = {
        {"battery only", "00 33 e4 64 7f", BudLevels{100, 100, -1, true, false, false}},
        // Not discoverable: account-key filter (type 0), one-byte salt (type 1), then battery shown (3).
        {"filter, salt, battery", "00 60 a1 b2 c3 d4 e5 f6 11 5c 33 3c 3d e4",
         BudLevels{60, 61, 100, false, false, true}},
        // Battery hidden from the phone's interface (type 4) after a two-byte salt.
        {"hidden battery, two-byte salt", "00 40 0a 0b 0c 0d 21 12 34 34 55 d0 ff",
         BudLevels{85, 80, -1, false, true, false}},
        {"a field of another type first", "00 20 aa bb 33 32 46 00", BudLevels{50, 70, 0, false, false, false}},
        {"101 is no level", "00 33 65 e5 0a", BudLevels{-1, -1, 10, false, false, false}},
        {"all unknown, then nothing", "00 33 7f 7f 7f", std::nullopt},
        {"all unknown, then a good field", "00 33 7f ff 7f 33 01 02 03", BudLevels{1, 2, 3, false, false, false}},
        {"battery field of the wrong length", "00 23 64 64 00 00", std::nullopt},
        {"a zero-length field ends the walk", "00 03 33 64 64 64", std::nullopt},
        {"a field running past the end", "00 43 64 64 64", std::nullopt},
        {"a header too near the end", "00 11 aa 33 64 64", std::nullopt},
        {"the discoverable model ID only", "0f 42 1b", std::nullopt},
        {"four bytes", "00 33 64 64", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFastPairBatteryData(hex(c.data)), c.want) << c.what;
}

struct TableFixture {
    test::FakeClock clock;
    AdvertTable table;
    void put(std::string id, std::string name, BudLevels b, Duration ago) {
        RecordBLEAdvert(table, clock, std::move(id), std::move(name), "Apple", "Apple Continuity", b,
                        clock.Now().Add(-ago));
    }
    std::map<std::string, DeviceBattery> scan() {
        std::map<std::string, DeviceBattery> out;
        for (auto& d : scanBLEAdvertDevices(table, clock.Now()))
            out[d.ID] = d;
        return out;
    }
};

TEST(AdvertTable, RecordsBecomeDevicesForFiveMinutes) {
    using std::chrono::seconds;
    TableFixture f;
    f.put("apple:A", "AirPods Pro", {90, 100, 50, true, true, false}, seconds(300));
    f.put("apple:B", "", {-1, -1, 40, false, false, true}, seconds(301));
    f.put("apple:C", "", {-1, -1, 40, false, false, true}, seconds(0));
    f.put("apple:D", "Solo", {-1, 70, -1, false, false, false}, seconds(1));
    f.put("apple:E", "Full", {100, 100, 20, true, false, true}, seconds(1));
    f.put("apple:F", "Case charging", {55, 60, 20, false, false, true}, seconds(1));
    f.put("", "ignored", {10, 10, 10, false, false, false}, seconds(1));
    RecordBLEAdvert(f.table, f.clock, "apple:G", "Now", "Apple", "Apple Continuity", {5, 5, 5, false, false, false},
                    Time());
    f.put("apple:H", "Silent", {-1, -1, -1, false, false, false}, seconds(1));

    auto got = f.scan();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_FALSE(got.count("bleadv:apple:B"));  // 301 s ago
    EXPECT_FALSE(got.count("bleadv:apple:H"));  // no level at all

    const DeviceBattery& a = got["bleadv:apple:A"];  // exactly 300 s ago still counts
    EXPECT_EQ(a.Name, "AirPods Pro");
    EXPECT_EQ(a.Level, 90);
    EXPECT_EQ(a.LastKnown, 90);
    EXPECT_EQ(a.State, ChargeState::Charging);
    EXPECT_EQ(a.Type, DeviceType::Earbuds);
    EXPECT_EQ(a.Connection, "Bluetooth LE");
    EXPECT_EQ(a.Vendor, "Apple");
    EXPECT_EQ(a.Protocol, "Apple Continuity");
    EXPECT_EQ(a.ConfirmedAt, f.clock.Now().Add(-std::chrono::seconds(300)));
    EXPECT_EQ(a.LastUpdated, f.clock.Now());
    const std::vector<SubBattery> subs = {{"L", 90, true}, {"R", 100, true}, {"Case", 50, false}};
    EXPECT_EQ(a.SubBatteries, subs);

    EXPECT_EQ(got["bleadv:apple:C"].Level, 40);  // only the case: its level
    EXPECT_EQ(got["bleadv:apple:C"].Name, "TWS Earbuds");
    EXPECT_EQ(got["bleadv:apple:C"].State, ChargeState::Discharging);  // the case charging does not count
    EXPECT_EQ(got["bleadv:apple:D"].Level, 70);
    EXPECT_EQ(got["bleadv:apple:D"].SubBatteries, (std::vector<SubBattery>{{"R", 70, false}}));
    EXPECT_EQ(got["bleadv:apple:E"].State, ChargeState::Full);
    EXPECT_EQ(got["bleadv:apple:F"].State, ChargeState::Discharging);
    EXPECT_EQ(got["bleadv:apple:G"].ConfirmedAt, f.clock.Now());  // a zero time is the time of recording
}

TEST(AdvertTable, ANewFrameReplacesTheSendersEntryAndLabelsFollowTheLanguage) {
    TableFixture f;
    f.put("fastpair:1", "Pixel Buds Pro", {80, 80, 90, false, false, false}, std::chrono::seconds(10));
    f.put("fastpair:1", "Pixel Buds Pro", {70, 75, -1, false, false, false}, std::chrono::seconds(5));
    i18n::Apply("pt");
    auto got = f.scan();
    i18n::Apply("en");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got["bleadv:fastpair:1"].Level, 70);
    EXPECT_EQ(got["bleadv:fastpair:1"].SubBatteries, (std::vector<SubBattery>{{"E", 70, false}, {"D", 75, false}}));
}

TEST(AdvertTable, ForgetsSendersNoPassCanCountAnyMore) {
    // Rotating addresses would otherwise pile up for as long as the program runs.
    TableFixture f;
    f.put("apple:OLD", "old", {50, 50, 50, false, false, false}, std::chrono::seconds(301));
    f.put("apple:EDGE", "edge", {50, 50, 50, false, false, false}, std::chrono::seconds(300));
    EXPECT_EQ(f.table.Entries().size(), 2u);  // a frame older than the rest never removes the newer ones
    f.put("apple:NEW", "new", {50, 50, 50, false, false, false}, std::chrono::seconds(0));
    std::vector<std::string> ids;
    for (const auto& e : f.table.Entries())
        ids.push_back(e.ID);
    EXPECT_EQ(ids, (std::vector<std::string>{"apple:EDGE", "apple:NEW"}));
    EXPECT_EQ(f.scan().size(), 2u);
}

TEST(AdvertTable, PlatformThreadsWriteWhileAPassReads) {
    // Windows delivers frames on its own worker threads while the refresh task reads the table.
    test::FakeClock clock;
    AdvertTable table;
    std::atomic<int> notified{0};
    AdvertNotifier notifier([&](std::function<void()> f) { f(); });
    notifier.SetCallback([&] { ++notified; });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                RecordBLEAdvert(table, clock, "apple:" + std::to_string(t * 1000 + i % 20), "", "Apple",
                                "Apple Continuity", {i % 101, 50, -1, false, false, false}, Time());
                notifier.Recorded(clock.Now());
            }
        });
    size_t seen = 0;
    for (int i = 0; i < 200; ++i)
        seen = std::max(seen, scanBLEAdvertDevices(table, clock.Now()).size());
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(scanBLEAdvertDevices(table, clock.Now()).size(), 80u);
    EXPECT_LE(seen, 80u);
    EXPECT_EQ(notified.load(), 1);  // the clock did not move: one request
}

TEST(AdvertNotifier, AsksForOneRefreshEveryThreeSeconds) {
    int calls = 0;
    AdvertNotifier n([](std::function<void()> f) { f(); });
    const Time t0 = Time::FromCivil(2025, 3, 1, 8, 0, 0);
    n.Recorded(t0);  // no callback yet: nothing, and the time is not noted
    n.SetCallback([&] { ++calls; });
    for (int i = 0; i < 10; ++i)
        n.Recorded(t0.Add(std::chrono::milliseconds(100 * i)));
    EXPECT_EQ(calls, 1);
    n.Recorded(t0.Add(std::chrono::nanoseconds(2'999'999'999)));
    EXPECT_EQ(calls, 1);
    n.Recorded(t0.Add(std::chrono::seconds(3)));
    EXPECT_EQ(calls, 2);
    n.ClearCallback();
    n.Recorded(t0.Add(std::chrono::seconds(60)));
    EXPECT_EQ(calls, 2);
}

TEST(BLEAdvertWatcher, StopEndsTheTaskAndNeverWaitsPastItsBound) {
    {
        // A task that listens until told to stop.
        std::atomic<bool> ran{false};
        BLEAdvertWatcher w(nullptr, [&](Signal& stop, std::function<void()>) {
            ran = true;
            while (stop.Wait() != Signal::Wake::Closed) {
            }
        });
        w.Start();
        w.Stop();
        EXPECT_TRUE(w.WaitDone(Duration(0)));
        EXPECT_TRUE(ran);
        w.Stop();  // a second stop is harmless
    }
    {
        // A platform call that hangs: Stop gives up after its bound, and the task may end later.
        std::latch release(1);
        BLEAdvertWatcher w(
            nullptr, [&](Signal&, std::function<void()>) { release.wait(); }, std::chrono::milliseconds(20));
        w.Start();
        w.Stop();
        EXPECT_FALSE(w.WaitDone(Duration(0)));
        release.count_down();
        EXPECT_TRUE(w.WaitDone(std::chrono::seconds(10)));
    }
    {
        // This build has no watcher: the task ends on its own.
        auto w = StartPlatformBLEWatcher(nullptr);
        EXPECT_TRUE(static_cast<BLEAdvertWatcher*>(w.get())->WaitDone(std::chrono::seconds(10)));
        w->Stop();
    }
    BLEAdvertWatcher never(nullptr, nullptr);
    never.Stop();  // never started: returns at once
}

}  // namespace
}  // namespace bexo::battery
