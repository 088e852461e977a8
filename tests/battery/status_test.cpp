#include "battery/status.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "base/env.h"
#include "base/utf.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_clock.h"
#include "support/process.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

// Switches the interface language for one test and back to English after it.
struct Language {
    explicit Language(const char* lang) { i18n::Apply(lang); }
    ~Language() { i18n::Apply("en"); }
};

TEST(StatusSnapshot, ExactDocument) {
    const Time now = Time::FromCivil(2025, 3, 1, 14, 5, 9, 700000000);
    const DeviceBattery buds{.ID = "bleadv:fastpair:A1B2C3D4E5F6",
                             .Name = "Pixel Buds <Pro>",
                             .Vendor = "Google",
                             .Type = DeviceType::Earbuds,
                             .Connection = "Bluetooth LE",
                             .Level = 75,
                             .LastKnown = 75,
                             .LastChargedAt = Time::FromCivil(2025, 2, 28, 9, 0, 0, 123),
                             .ConfirmedAt = now.Add(-30s),
                             .SubBatteries = {{"L", 75, false}, {"Case", 95, true}},
                             .State = ChargeState::Discharging,
                             .Protocol = "BLE Fast Pair"};
    const DeviceBattery pad{.ID = "id:Pad",
                            .Name = "Pad",
                            .Type = DeviceType::Gamepad,
                            .Level = -1,
                            .LastKnown = 65,
                            .ConfirmedAt = now.Add(-4min),
                            .State = ChargeState::Charging,
                            .VoltageMV = 3900,
                            .Approximate = true};
    const DeviceBattery list[] = {buds, pad};
    const auto snap = BuildStatusSnapshot(list, "snapshot", 20, 15, now);
    EXPECT_EQ(SerializeStatusSnapshot(snap),
              "{\n"
              "  \"version\": \"1\",\n"
              "  \"source\": \"snapshot\",\n"
              "  \"updated_at\": \"2025-03-01T14:05:09Z\",\n"
              "  \"low_threshold\": 20,\n"
              "  \"devices\": [\n"
              "    {\n"
              "      \"id\": \"bleadv:fastpair:A1B2C3D4E5F6\",\n"
              "      \"name\": \"Pixel Buds \\u003cPro\\u003e\",\n"
              "      \"vendor\": \"Google\",\n"
              "      \"type\": \"earbuds\",\n"
              "      \"connection\": \"Bluetooth LE\",\n"
              "      \"protocol\": \"BLE Fast Pair\",\n"
              "      \"level\": 75,\n"
              "      \"last_known\": 75,\n"
              "      \"state\": \"discharging\",\n"
              "      \"charging\": false,\n"
              "      \"sub_batteries\": [\n"
              "        {\n"
              "          \"label\": \"L\",\n"
              "          \"level\": 75\n"
              "        },\n"
              "        {\n"
              "          \"label\": \"Case\",\n"
              "          \"level\": 95,\n"
              "          \"charging\": true\n"
              "        }\n"
              "      ],\n"
              "      \"freshness\": \"fresh\",\n"
              "      \"last_charged_at\": \"2025-02-28T09:00:00Z\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"id:Pad\",\n"
              "      \"name\": \"Pad\",\n"
              "      \"type\": \"gamepad\",\n"
              "      \"connection\": \"\",\n"
              "      \"protocol\": \"\",\n"
              "      \"level\": -1,\n"
              "      \"last_known\": 65,\n"
              "      \"state\": \"charging\",\n"
              "      \"charging\": true,\n"
              "      \"voltage_mv\": 3900,\n"
              "      \"approximate\": true,\n"
              "      \"freshness\": \"delayed\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(SerializeStatusSnapshot(BuildStatusSnapshot({}, "cli", 35, 15, now)),
              "{\n  \"version\": \"1\",\n  \"source\": \"cli\",\n  \"updated_at\": \"2025-03-01T14:05:09Z\",\n"
              "  \"low_threshold\": 35,\n  \"devices\": []\n}");
}

TEST(StatusSnapshot, FreshnessUsesThePollIntervalWithTheUsualFloor) {
    const Time now = Time::FromCivil(2025, 3, 1, 12, 0, 0);
    struct Case {
        Duration age;
        int64_t poll;
        const char* want;
    };
    for (const Case c : {Case{30s, 15, "fresh"}, Case{4min, 15, "delayed"}, Case{4min, 2, "delayed"},
                         Case{9min, 300, "fresh"}, Case{14min, 300, "delayed"}, Case{15min, 300, "stale"},
                         Case{47h, 4000000000000, "fresh"}, Case{73h, 4000000000000, "stale"}}) {
        const DeviceBattery one[] = {
            {.Level = 50, .LastKnown = 50, .ConfirmedAt = now.Add(-c.age), .State = ChargeState::Full}};
        const auto s = BuildStatusSnapshot(one, "cli", 20, c.poll, now);
        EXPECT_EQ(s.Devices[0].Freshness, c.want) << c.age.count() << " " << c.poll;
        EXPECT_FALSE(s.Devices[0].Charging) << "full is not charging";
    }
    const DeviceBattery never[] = {{.Level = 50, .LastKnown = 50, .State = ChargeState::Discharging}};
    EXPECT_EQ(BuildStatusSnapshot(never, "cli", 20, 15, now).Devices[0].Freshness, "unknown");
}

// Everything in the folder of path but the file itself.
std::vector<std::string> othersBeside(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (e.path() != path) out.push_back(e.path().filename().string());
    return out;
}

TEST(StatusSnapshot, FileIsReplacedWholeAndOnlyItIsRemoved) {
    test::TempDir tmp;
    const std::string path = tmp.file("local/Bexo/status.json");
    const auto snap = BuildStatusSnapshot({}, "snapshot", 20, 15, Time::FromUnix(1700000000));
    ASSERT_TRUE(WriteStatusSnapshotAtomic(path, snap));
    EXPECT_EQ(test::ReadText(path), SerializeStatusSnapshot(snap)) << "no final newline in the file";
    EXPECT_TRUE(othersBeside(path).empty()) << "no temporary file stays behind";
    EXPECT_TRUE(WriteStatusSnapshotAtomic("", snap)) << "an empty path writes nothing and succeeds";

    // The temporary file of another writer (a command-line run beside the tray) is not ours to remove.
    test::WriteText(path + ".4242-1.tmp", "being written");
    test::WriteText(path + ".tmp", "a name nobody writes under any more");
    RemoveStatusSnapshot(path);
    EXPECT_FALSE(test::FileExists(path));
    EXPECT_EQ(test::ReadText(path + ".4242-1.tmp"), "being written");
    std::filesystem::remove(path + ".4242-1.tmp");
    std::filesystem::remove(path + ".tmp");

    // A target that can be neither replaced nor written in place reports the failure and cleans up.
    std::filesystem::create_directories(path + "/blocker");
    EXPECT_FALSE(WriteStatusSnapshotAtomic(path, snap));
    EXPECT_TRUE(othersBeside(path).empty());
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* v = getenv(name.c_str());
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Without a runtime folder the status file would sit in the shared temporary folder, where another user
// could make the Bexo folder first and plant a status file for the status bars to show.
TEST(StatusSnapshot, PathIsPerUserAndTheSharedFolderIsUsedOnlyWhileItIsOurs) {
    test::TempDir tmp;
    EnvGuard env;
    env.set("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(StatusSnapshotPath(), "/run/user/1234/Bexo/status.json");
    env.set("XDG_RUNTIME_DIR", nullptr);
    env.set("TMPDIR", tmp.file("tmp").c_str());
    env.set("XDG_CONFIG_HOME", tmp.file("cfg").c_str());
    std::filesystem::create_directories(tmp.file("tmp"));
    const std::string shared = tmp.file("tmp/Bexo/status.json"), own = tmp.file("cfg/Bexo/status.json");
    EXPECT_EQ(StatusSnapshotPath(), shared);
    const auto snap = BuildStatusSnapshot({}, "snapshot", 20, 15, Time::FromUnix(1700000000));
    ASSERT_TRUE(WriteStatusSnapshotAtomic(shared, snap));
    EXPECT_EQ(std::filesystem::status(tmp.file("tmp/Bexo")).permissions(), std::filesystem::perms::owner_all)
        << "made for this user alone";
    EXPECT_EQ(StatusSnapshotPath(), shared);

    // A Bexo folder others may write to, or one of another user's, is not used.
    std::filesystem::remove_all(tmp.file("tmp/Bexo"));
    ASSERT_EQ(mkdir(tmp.file("tmp/Bexo").c_str(), 0700), 0);
    ASSERT_EQ(chmod(tmp.file("tmp/Bexo").c_str(), 0777), 0);
    EXPECT_EQ(StatusSnapshotPath(), own);
    EXPECT_FALSE(WriteStatusSnapshotAtomic(shared, snap));
    EXPECT_FALSE(test::FileExists(shared));
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(tmp.file("tmp/Bexo").c_str(), 0700), 0);
        ASSERT_EQ(chown(tmp.file("tmp/Bexo").c_str(), 65534, 65534), 0);
        EXPECT_EQ(StatusSnapshotPath(), own);
        EXPECT_FALSE(WriteStatusSnapshotAtomic(shared, snap));
    }
    ASSERT_TRUE(WriteStatusSnapshotAtomic(own, snap));
    EXPECT_EQ(test::ReadText(own), SerializeStatusSnapshot(snap));
}

TEST(OneLineText, SymbolsLevelsAndSuffixes) {
    const DeviceBattery list[] = {
        {.Type = DeviceType::Mouse, .Level = 35, .LastKnown = 35, .State = ChargeState::Discharging},
        {.Type = DeviceType::Keyboard, .Level = 100, .LastKnown = 100, .State = ChargeState::Full},
        {.Type = DeviceType::Headset, .Level = -1, .LastKnown = -1, .State = ChargeState::Unknown},
        {.Type = DeviceType::Gamepad, .Level = -1, .LastKnown = 40, .State = ChargeState::Sleeping},
        {.Type = DeviceType::None, .Level = 80, .LastKnown = 80, .State = ChargeState::Charging}};
    EXPECT_EQ(FormatOneLineText(list), "\U0001F5B1 35%  \u2328 100%\u2713  \U0001F3AE 40%  \U0001F50B 80%\u26A1");
    EXPECT_EQ(FormatOneLineText({}), "");
    struct Case {
        DeviceType type;
        const char* symbol;
    };
    for (const Case c : {Case{DeviceType::Laptop, "\U0001F4BB"}, Case{DeviceType::Stylus, "\u270F"},
                         Case{DeviceType::Earbuds, "\U0001F3A7"}, Case{DeviceType::Speaker, "\U0001F50A"},
                         Case{DeviceType::Other, "\U0001F50B"}}) {
        const DeviceBattery one[] = {{.Type = c.type, .Level = 5, .LastKnown = 5, .State = ChargeState::Discharging}};
        EXPECT_EQ(FormatOneLineText(one), std::string(c.symbol) + " 5%");
    }
}

TEST(Tooltip, LinesSuffixesAndCuts) {
    Language en("en");
    EXPECT_EQ(TooltipSummary({}), "Bexo — No devices");
    const DeviceBattery list[] = {
        {.Name = "Mouse", .Level = 35, .LastKnown = 35, .State = ChargeState::Discharging},
        {.Name = "Pad", .Level = -1, .LastKnown = 60, .State = ChargeState::Sleeping},
        {.Name = "Buds", .Level = 80, .LastKnown = 80, .State = ChargeState::Charging},
        {.Name = "Dongle", .Level = -1, .LastKnown = -1, .State = ChargeState::Unknown},
        {.Name = "Logitech MX Master 3S Mouse", .Level = 50, .LastKnown = 50, .State = ChargeState::Discharging}};
    EXPECT_EQ(TooltipSummary(list),
              "Mouse: 35%\nPad: 60% (Standby)\nBuds: 80% ⚡\nDongle: —\nLogitech MX Master 3S…: 50%");
    {
        Language pt("pt");
        EXPECT_EQ(TooltipSummary({list + 1, 1}), "Pad: 60% (Em espera)");
        EXPECT_EQ(TooltipSummary({}), std::string(i18n::Portuguese.TrayNoDevices));
    }
    // A name of exactly 22 bytes stays whole; a cut never splits a character.
    const DeviceBattery edge[] = {
        {.Name = "Exactly twenty-two by.", .Level = 9, .LastKnown = 9, .State = ChargeState::Discharging},
        {.Name = "Fones de ouvido aações ABC", .Level = 9, .LastKnown = 9, .State = ChargeState::Discharging}};
    EXPECT_EQ(TooltipSummary(edge), "Exactly twenty-two by.: 9%\nFones de ouvido aaç…: 9%");
}

TEST(Tooltip, LongListIsCutToExactly125Characters) {
    std::vector<DeviceBattery> list;
    for (int i = 0; i < 12; ++i)
        list.push_back({.Name = "Wireless Device Number " + std::to_string(i),
                        .Level = 50,
                        .LastKnown = 50,
                        .State = ChargeState::Discharging});
    const std::string tip = TooltipSummary(list);
    EXPECT_EQ(utf::CountRunes(tip), 125u);
    EXPECT_TRUE(tip.ends_with("…"));
}

TEST(DiagnosticsReport, ListsDevicesHiddenDevicesHidAndBluetooth) {
    test::TempDir tmp;
    auto store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock(Time::FromCivil(2025, 3, 1, 12, 0, 0));
    ManagerDeps deps;
    deps.clock = &clock;
    deps.statusPath = tmp.file("status.json");
    const DeviceBattery mouse{.ID = "hidpp:046D:C52B:01",
                              .Name = "MX Master 3S",
                              .Type = DeviceType::Mouse,
                              .Connection = "2.4 GHz",
                              .Level = 80,
                              .LastKnown = 80,
                              .State = ChargeState::Discharging,
                              .Protocol = "HID++ 2.0"};
    const DeviceBattery gone{.ID = "id:Old Headset",
                             .Name = "Old Headset",
                             .Type = DeviceType::Headset,
                             .Level = 10,
                             .LastKnown = 10,
                             .State = ChargeState::Discharging};
    deps.sources.ScanVendorDrivers = [&](const auto&) { return VendorScan{{mouse, gone}, {}}; };
    hid::DeviceInfo info;
    info.VendorID = 0x046D;
    info.ProductID = 0xC52B;
    info.UsagePage = 0xFF00;
    info.Usage = 1;
    info.InputReportLen = 20;
    info.OutputReportLen = 20;
    info.Manufacturer = "Logitech";
    info.Product = "USB Receiver";
    deps.sources.EnumerateHID = [&]() -> Result<hid::Enumeration> {
        return hid::Enumeration{{info}, {"\\\\?\\hid#bad"}};
    };
    deps.sources.DiagnoseBluetooth = [] { return std::vector<std::string>{"[BT PnP]  ID=bt:x Level= 50% Name=\"X\""}; };
    Manager m(store.get(), std::move(deps));
    m.Refresh();
    ASSERT_TRUE(store->SetHidden(gone.ID, true));
    m.Refresh();
    const std::string report = m.BuildDiagnosticsReport("v1.2.3");
    const std::string head =
        "Bexo Diagnostics (v1.2.3) — " + FormatRFC3339(clock.Now(), LocalUTCOffset(clock.Now()), false) + "\n\n";
    EXPECT_EQ(
        report,
        head +
            "Active devices (1):\n"
            "  - MX Master 3S                     | id=hidpp:046D:C52B:01 | type=mouse | conn=2.4 GHz | "
            "level=80% (last=80%) | state=Em uso | proto=HID++ 2.0\n"
            "\nHidden devices (1):\n"
            "  - Old Headset                      | id=id:Old Headset | type=headset | conn=\n"
            "\nHID endpoints (1 accessible, 1 open failures):\n"
            "  VID=046D PID=C52B UP=0xFF00 U=0x0001 In=20   Out=20   Feat=0    Mfg=[Logitech] Prod=[USB Receiver]\n"
            "\nHID open failures (1):\n"
            "  - \\\\?\\hid#bad\n"
            "\nBluetooth PnP / BLE GATT (1):\n"
            "  [BT PnP]  ID=bt:x Level= 50% Name=\"X\"\n");
}

TEST(DiagnosticsReport, HidErrorIsReportedInline) {
    test::TempDir tmp;
    test::FakeClock clock;
    ManagerDeps deps;
    deps.clock = &clock;
    deps.statusPath = tmp.file("status.json");
    deps.sources.EnumerateHID = []() -> Result<hid::Enumeration> { return Fail("SetupDiGetClassDevs: denied"); };
    Manager m(nullptr, std::move(deps));
    EXPECT_EQ(m.BuildDiagnosticsReport("v0"),
              "Bexo Diagnostics (v0) — " + FormatRFC3339(clock.Now(), LocalUTCOffset(clock.Now()), false) +
                  "\n\nActive devices (0):\n\nHID enumeration error: SetupDiGetClassDevs: denied\n\n"
                  "Bluetooth PnP / BLE GATT (0):\n");
}

}  // namespace
}  // namespace bexo::battery
