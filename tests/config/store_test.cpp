#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "config/store.h"
#include "support/process.h"

namespace bexo::config {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

std::unique_ptr<Store> loadWith(const TempDir& dir, const std::string& text) {
    WriteText(dir.file("Bexo/config.json"), text);
    return Store::LoadFrom(dir.file("Bexo"));
}

TEST(ConfigLoad, MissingFolderIsCreatedWithDefaultFile) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.file("nested/Bexo"));
    EXPECT_EQ(s->Get(), Config{});
    EXPECT_EQ(s->Path(), tmp.file("nested/Bexo/config.json"));
    EXPECT_EQ(ReadText(s->Path()),
              "{\n"
              "  \"language\": \"auto\",\n"
              "  \"theme\": \"auto\",\n"
              "  \"poll_interval_sec\": 15,\n"
              "  \"low_battery_alert\": true,\n"
              "  \"low_battery_percent\": 20,\n"
              "  \"full_charge_alert\": true,\n"
              "  \"game_mode_silence\": true,\n"
              "  \"auto_check_updates\": true,\n"
              "  \"show_system_battery\": true,\n"
              "  \"taskbar_widget\": true,\n"
              "  \"taskbar_compact\": false,\n"
              "  \"taskbar_monitor\": \"primary\",\n"
              "  \"taskbar_widget_x\": -1,\n"
              "  \"auto_hide_offline_min\": 15,\n"
              "  \"custom_names\": {},\n"
              "  \"hidden_ids\": {},\n"
              "  \"bar_excluded_ids\": {}\n"
              "}");
}

TEST(ConfigLoad, LoadRulesAndDefaultsForMissingKeys) {
    struct Case {
        const char* text;
        void (*check)(const Config&);
    };
    const Case cases[] = {
        {R"({"low_battery_percent": 70})",
         [](const Config& c) {
             Config want;
             EXPECT_EQ(c, want) << "70 is out of 1..50 and every other key keeps its default";
         }},
        {R"({"low_battery_percent": 3, "poll_interval_sec": 2})",
         [](const Config& c) {
             EXPECT_EQ(c.LowBatteryPercent, 3) << "1..50 is accepted on load";
             EXPECT_EQ(c.PollIntervalSec, 15);
         }},
        {R"({"low_battery_percent": 0, "poll_interval_sec": 5})",
         [](const Config& c) {
             EXPECT_EQ(c.LowBatteryPercent, 20);
             EXPECT_EQ(c.PollIntervalSec, 5);
         }},
        {R"({"theme": "", "taskbar_monitor": "", "language": "", "auto_hide_offline_min": -3})",
         [](const Config& c) {
             EXPECT_EQ(c.Theme, "auto");
             EXPECT_EQ(c.TaskbarMonitor, "primary");
             EXPECT_EQ(c.Language, "") << "the language text is interpreted elsewhere";
             EXPECT_EQ(c.AutoHideOfflineMin, -3);
         }},
        {R"({"theme": "sepia", "custom_names": null, "hidden_ids": null, "unknown_key": [1, 2]})",
         [](const Config& c) {
             EXPECT_EQ(c.Theme, "sepia") << "only an empty theme is replaced on load";
             EXPECT_TRUE(c.CustomNames.empty());
         }},
        {R"({"Low_Battery_Percent": 30, "HIDDEN_IDS": {"a": true}})",
         [](const Config& c) {
             EXPECT_EQ(c.LowBatteryPercent, 30) << "keys match without regard to letter case";
             EXPECT_EQ(c.HiddenIDs.at("a"), true);
         }},
        {R"({"device_order": ["b", "a"], "custom_icons": {"x": "mouse"}, "alert_overrides": {"x": -1, "y": 10},
             "device_links": {"a": "b"}, "bar_excluded_ids": {"z": true}, "custom_brands": {"x": "razer"}})",
         [](const Config& c) {
             EXPECT_EQ(c.DeviceOrder, (std::vector<std::string>{"b", "a"}));
             EXPECT_EQ(c.AlertOverrides.at("x"), -1);
             EXPECT_EQ(c.DeviceLinks.at("a"), "b");
             EXPECT_EQ(c.CustomBrands.at("x"), "razer");
         }},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto s = loadWith(tmp, c.text);
        SCOPED_TRACE(c.text);
        c.check(s->Get());
        EXPECT_EQ(ReadText(s->Path()), c.text) << "loading never rewrites the file";
    }
}

// The edges of the load ranges: a number on an edge is kept, one past it gives the default; numbers
// without a load rule are kept whatever they are.
TEST(ConfigLoad, RangeEdges) {
    struct Case {
        const char* key;
        int64_t Config::*member;
        int64_t in, want;
    };
    for (const Case c : {Case{"poll_interval_sec", &Config::PollIntervalSec, 4, 15},
                         {"poll_interval_sec", &Config::PollIntervalSec, 5, 5},
                         {"poll_interval_sec", &Config::PollIntervalSec, 3600, 3600},
                         {"low_battery_percent", &Config::LowBatteryPercent, 1, 1},
                         {"low_battery_percent", &Config::LowBatteryPercent, 50, 50},
                         {"low_battery_percent", &Config::LowBatteryPercent, 51, 20},
                         {"taskbar_widget_x", &Config::TaskbarWidgetX, -7, -7},
                         {"auto_hide_offline_min", &Config::AutoHideOfflineMin, 100000, 100000}}) {
        const std::string text = "{\"" + std::string(c.key) + "\": " + std::to_string(c.in) + "}";
        EXPECT_EQ(Parse(text).value().*c.member, c.want) << text;
    }
}

TEST(ConfigLoad, WrongTypesAndBadJsonFallBackToDefaults) {
    for (const char* text : {"{", "not json", R"({"poll_interval_sec": "30"})", R"({"low_battery_alert": 1})",
                             R"({"poll_interval_sec": 15.5})", R"({"hidden_ids": {"a": "yes"}})",
                             R"({"device_order": "a"})", R"({"poll_interval_sec": 99999999999999999999})", "[]"}) {
        EXPECT_FALSE(Parse(text)) << text;
        TempDir tmp;
        auto s = loadWith(tmp, R"({"language":"pt"})");
        EXPECT_EQ(s->Get().Language, "pt");
        auto bad = loadWith(tmp, text);
        EXPECT_EQ(bad->Get(), Config{}) << text;
    }
}

// A name saved as Windows-1252 by an old editor ("Café" with a lone 0xE9) costs only that character.
TEST(ConfigLoad, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    TempDir tmp;
    auto s = loadWith(tmp,
                      "{\"theme\": \"dark\", \"custom_names\": {\"hid:1\": \"Caf\xe9\", \"hid:\xff\": \"x\"},"
                      " \"low_battery_percent\": 30}");
    const Config c = s->Get();
    EXPECT_EQ(c.Theme, "dark");
    EXPECT_EQ(c.LowBatteryPercent, 30);
    EXPECT_EQ(c.CustomNames.at("hid:1"), "Caf\uFFFD");
    EXPECT_EQ(c.CustomNames.at("hid:\uFFFD"), "x");
    ASSERT_TRUE(s->SetTaskbarCompact(true));
    EXPECT_EQ(Store::LoadFrom(s->Dir())->Get().CustomNames.at("hid:1"), "Caf\uFFFD") << "saved as valid UTF-8";
}

// Per-device thresholds are percentages or "muted"; a hand-edited huge number would overflow the alert
// arithmetic.
TEST(ConfigLoad, AlertOverridesAreBroughtIntoRange) {
    auto c = Parse(R"({"alert_overrides": {"huge": 9223372036854775807, "low": -9223372036854775808,
                      "muted": -1, "ten": 10, "zero": 0, "high": 51}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->AlertOverrides,
              (std::map<std::string, int64_t>{
                  {"huge", 50}, {"low", -1}, {"muted", -1}, {"ten", 10}, {"zero", 0}, {"high", 50}}));
}

TEST(ConfigSave, ExactLayoutWithMapsSortedAndHtmlEscapes) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.file("Bexo"));
    ASSERT_TRUE(s->SetDeviceOrder({"hid:046D:C52B", "bt:x"}));
    ASSERT_TRUE(s->SetCustomName("b", "Mouse <Pro> & co"));
    ASSERT_TRUE(s->SetCustomName("a", "Fone \"Ação\""));
    ASSERT_TRUE(s->SetCustomIcon("a", "headset"));
    ASSERT_TRUE(s->SetHidden("z", true));
    ASSERT_TRUE(s->SetShownOnBar("a", false));
    ASSERT_TRUE(s->SetAlertOverride("a", -1));
    ASSERT_TRUE(s->LinkDevice("hid:1", "bt:2"));
    EXPECT_EQ(ReadText(s->Path()),
              "{\n"
              "  \"language\": \"auto\",\n"
              "  \"theme\": \"auto\",\n"
              "  \"poll_interval_sec\": 15,\n"
              "  \"low_battery_alert\": true,\n"
              "  \"low_battery_percent\": 20,\n"
              "  \"full_charge_alert\": true,\n"
              "  \"game_mode_silence\": true,\n"
              "  \"auto_check_updates\": true,\n"
              "  \"show_system_battery\": true,\n"
              "  \"taskbar_widget\": true,\n"
              "  \"taskbar_compact\": false,\n"
              "  \"taskbar_monitor\": \"primary\",\n"
              "  \"taskbar_widget_x\": -1,\n"
              "  \"auto_hide_offline_min\": 15,\n"
              "  \"device_order\": [\n"
              "    \"hid:046D:C52B\",\n"
              "    \"bt:x\"\n"
              "  ],\n"
              "  \"custom_names\": {\n"
              "    \"a\": \"Fone \\\"Ação\\\"\",\n"
              "    \"b\": \"Mouse \\u003cPro\\u003e \\u0026 co\"\n"
              "  },\n"
              "  \"custom_icons\": {\n"
              "    \"a\": \"headset\"\n"
              "  },\n"
              "  \"device_links\": {\n"
              "    \"hid:1\": \"bt:2\"\n"
              "  },\n"
              "  \"hidden_ids\": {\n"
              "    \"z\": true\n"
              "  },\n"
              "  \"bar_excluded_ids\": {\n"
              "    \"a\": true\n"
              "  },\n"
              "  \"alert_overrides\": {\n"
              "    \"a\": -1\n"
              "  }\n"
              "}");
    // What was saved loads back as the same configuration.
    EXPECT_EQ(Store::LoadFrom(tmp.file("Bexo"))->Get(), s->Get());
}

// Every setting away from its default and every list filled: the file is written back byte for byte as it
// was read. The check over the settings table keeps the fixture complete when a setting is added.
TEST(ConfigSave, FullyNonDefaultFileIsWrittenBackExactly) {
    const std::string text =
        "{\n"
        "  \"language\": \"pt-BR\",\n"
        "  \"theme\": \"dark\",\n"
        "  \"poll_interval_sec\": 45,\n"
        "  \"low_battery_alert\": false,\n"
        "  \"low_battery_percent\": 35,\n"
        "  \"full_charge_alert\": false,\n"
        "  \"game_mode_silence\": false,\n"
        "  \"auto_check_updates\": false,\n"
        "  \"show_system_battery\": false,\n"
        "  \"taskbar_widget\": false,\n"
        "  \"taskbar_compact\": true,\n"
        "  \"taskbar_monitor\": \"all\",\n"
        "  \"taskbar_widget_x\": 412,\n"
        "  \"auto_hide_offline_min\": 0,\n"
        "  \"device_order\": [\n"
        "    \"hid:046D:C52B\",\n"
        "    \"bt:x\",\n"
        "    \"ble:AA\"\n"
        "  ],\n"
        "  \"custom_names\": {\n"
        "    \"a\": \"Fone \\\"Ação\\\"\",\n"
        "    \"b\": \"Mouse \\u003cPro\\u003e \\u0026 co\"\n"
        "  },\n"
        "  \"custom_icons\": {\n"
        "    \"a\": \"headset\",\n"
        "    \"b\": \"mouse\"\n"
        "  },\n"
        "  \"custom_brands\": {\n"
        "    \"a\": \"razer\"\n"
        "  },\n"
        "  \"device_links\": {\n"
        "    \"hid:1\": \"bt:2\"\n"
        "  },\n"
        "  \"hidden_ids\": {\n"
        "    \"z\": true,\n"
        "    \"zz\": false\n"
        "  },\n"
        "  \"bar_excluded_ids\": {\n"
        "    \"a\": true\n"
        "  },\n"
        "  \"alert_overrides\": {\n"
        "    \"a\": -1,\n"
        "    \"b\": 50,\n"
        "    \"c\": 0\n"
        "  }\n"
        "}";
    const Config c = Parse(text).value();
#define EXPECT_NOT_DEFAULT(member, ...) EXPECT_NE(c.member, Config{}.member) << #member " is at its default";
    BEXO_CONFIG_SETTINGS(EXPECT_NOT_DEFAULT, EXPECT_NOT_DEFAULT)
#undef EXPECT_NOT_DEFAULT
    EXPECT_EQ(Serialize(c), text);

    TempDir tmp;
    auto s = loadWith(tmp, text);
    EXPECT_EQ(s->Get(), c);
    ASSERT_TRUE(s->SetTaskbarCompact(true)) << "a setter that changes nothing still saves";
    EXPECT_EQ(ReadText(s->Path()), text);
}

TEST(ConfigSetters, ClampsAndReplacements) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.path());
    struct Case {
        int64_t in, poll, low;
    };
    for (const Case c : {Case{2, 5, 5}, Case{600, 120, 50}, Case{3, 5, 5}, Case{30, 30, 30}, Case{-9, 5, 5}}) {
        ASSERT_TRUE(s->SetPollIntervalSec(c.in));
        ASSERT_TRUE(s->SetLowBatteryPercent(c.in));
        EXPECT_EQ(s->Get().PollIntervalSec, c.poll) << c.in;
        EXPECT_EQ(s->Get().LowBatteryPercent, c.low) << c.in;
    }
    for (auto [in, want] :
         {std::pair{"dark", "dark"}, {"light", "light"}, {"auto", "auto"}, {"Dark", "auto"}, {"", "auto"}}) {
        ASSERT_TRUE(s->SetTheme(in));
        EXPECT_EQ(s->Get().Theme, want) << in;
    }
    ASSERT_TRUE(s->SetTaskbarMonitor(""));
    EXPECT_EQ(s->Get().TaskbarMonitor, "primary");
    ASSERT_TRUE(s->SetTaskbarMonitor("2"));
    EXPECT_EQ(s->Get().TaskbarMonitor, "2");

    // Empty values remove per-device entries; false removes a hidden flag; 0 removes an override.
    ASSERT_TRUE(s->SetCustomName("d", "Desk"));
    ASSERT_TRUE(s->SetCustomName("d", ""));
    ASSERT_TRUE(s->SetCustomIcon("d", "mouse"));
    EXPECT_EQ(s->CustomIcon("d"), "mouse");
    ASSERT_TRUE(s->SetCustomIcon("d", ""));
    ASSERT_TRUE(s->SetCustomBrand("d", "none"));
    EXPECT_EQ(s->CustomBrand("d"), "none");
    ASSERT_TRUE(s->SetHidden("d", true));
    ASSERT_TRUE(s->SetHidden("e", true));
    EXPECT_EQ(s->HiddenCount(), 2u);
    ASSERT_TRUE(s->SetHidden("d", false));
    EXPECT_EQ(s->HiddenCount(), 1u);
    ASSERT_TRUE(s->UnhideAll());
    EXPECT_EQ(s->HiddenCount(), 0u);
    EXPECT_TRUE(s->IsShownOnBar("d"));
    ASSERT_TRUE(s->SetShownOnBar("d", false));
    EXPECT_FALSE(s->IsShownOnBar("d"));
    ASSERT_TRUE(s->SetShownOnBar("d", true));
    EXPECT_TRUE(s->IsShownOnBar("d"));
    const Config c = s->Get();
    EXPECT_TRUE(c.CustomNames.empty());
    EXPECT_TRUE(c.CustomIcons.empty());
    EXPECT_TRUE(c.BarExcludedIDs.empty());
}

// The setters without a rule store any value, out-of-the-way ones included.
TEST(ConfigSetters, ValuesWithoutARuleAreStoredUnchanged) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.path());
    ASSERT_TRUE(s->SetTaskbarWidgetX(-7));
    ASSERT_TRUE(s->SetAutoHideOfflineMin(-100000));
    ASSERT_TRUE(s->SetLanguage(""));
    const Config c = Store::LoadFrom(tmp.path())->Get();
    EXPECT_EQ(c.TaskbarWidgetX, -7);
    EXPECT_EQ(c.AutoHideOfflineMin, -100000);
    EXPECT_EQ(c.Language, "");
}

TEST(ConfigQueries, AlertThresholds) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.path());
    EXPECT_EQ(s->EffectiveAlertThreshold("x"), 20);
    ASSERT_TRUE(s->SetAlertOverride("x", -1));
    EXPECT_EQ(s->EffectiveAlertThreshold("x"), -1) << "muted even while the global alert is on";
    EXPECT_TRUE(s->IsAlertMuted("x"));
    ASSERT_TRUE(s->SetAlertOverride("x", 10));
    EXPECT_EQ(s->EffectiveAlertThreshold("x"), 10);
    EXPECT_FALSE(s->IsAlertMuted("x"));
    ASSERT_TRUE(s->SetLowBatteryAlert(false));
    EXPECT_EQ(s->EffectiveAlertThreshold("y"), -1);
    EXPECT_EQ(s->EffectiveAlertThreshold("x"), 10) << "an override applies with the global alert off";
    ASSERT_TRUE(s->SetAlertOverride("x", 0));
    EXPECT_EQ(s->EffectiveAlertThreshold("x"), -1);
    EXPECT_TRUE(s->Get().AlertOverrides.empty());
}

TEST(ConfigLinks, ChainsCyclesAndUnlink) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.path());
    ASSERT_TRUE(s->LinkDevice("a", "b"));
    ASSERT_TRUE(s->LinkDevice("b", "c"));
    EXPECT_EQ(s->ResolveCanonicalID("a"), "c");
    EXPECT_EQ(s->Get().DeviceLinks.at("a"), "c") << "no chain passes through b";
    EXPECT_EQ(s->ResolveCanonicalID("zzz"), "zzz");

    // A link that would close a cycle, an empty ID and a self-link change nothing.
    ASSERT_TRUE(s->LinkDevice("c", "a"));
    ASSERT_TRUE(s->LinkDevice("", "a"));
    ASSERT_TRUE(s->LinkDevice("q", "q"));
    EXPECT_EQ(s->Get().DeviceLinks, (std::map<std::string, std::string>{{"a", "c"}, {"b", "c"}}));
    auto aliases = s->LinkedAliases("c");
    std::sort(aliases.begin(), aliases.end());
    EXPECT_EQ(aliases, (std::vector<std::string>{"a", "b"}));

    ASSERT_TRUE(s->UnlinkDevice("c"));
    EXPECT_TRUE(s->Get().DeviceLinks.empty()) << "unlinking the canonical device dissolves its group";
    ASSERT_TRUE(s->LinkDevice("a", "b"));
    ASSERT_TRUE(s->UnlinkDevice("a"));
    EXPECT_TRUE(s->Get().DeviceLinks.empty());
}

TEST(ConfigLinks, HandEditedCycleStaysHarmless) {
    TempDir tmp;
    auto s = loadWith(tmp, R"({"device_links": {"a": "b", "b": "a", "c": "", "d": "d"}})");
    const std::string r = s->ResolveCanonicalID("a");
    EXPECT_TRUE(r == "a" || r == "b");
    EXPECT_EQ(s->ResolveCanonicalID("c"), "c");
    EXPECT_EQ(s->ResolveCanonicalID("d"), "d");
}

TEST(ConfigSave, UnparsableFileIsKeptAsBadBeforeTheFirstSave) {
    TempDir tmp;
    const std::string typo = "{\"custom_names\": {\"hid:1\": \"My mouse\"},, }";
    auto s = loadWith(tmp, typo);
    EXPECT_EQ(s->Get(), Config{});
    EXPECT_EQ(ReadText(s->Path()), typo) << "loading leaves the file alone";
    ASSERT_TRUE(s->SetTheme("dark"));
    EXPECT_EQ(ReadText(s->Path() + ".bad"), typo) << "the hand-edited file survives beside the new one";
    EXPECT_EQ(s->Get().Theme, "dark");
    EXPECT_EQ(Store::LoadFrom(s->Dir())->Get().Theme, "dark");
    // Only the first save keeps a copy: the good file of later saves must not replace the .bad one.
    ASSERT_TRUE(s->SetTheme("light"));
    EXPECT_EQ(ReadText(s->Path() + ".bad"), typo);
}

// Another program holding config.json while Bexo starts reads as an unreadable file; a FIFO at the path
// is one here (nothing waits on it, and it cannot be read).
std::unique_ptr<Store> loadWhileUnreadable(const std::string& dir) {
    const std::string path = dir + "/config.json";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(path);
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return Store::LoadFrom(dir);
}

bool isFifo(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The file could not be read when Bexo started, so it runs on the defaults; the first change must land
// in the user's file as it is, not in a file of defaults (which a second such start would then copy
// over the .bad copy of the user's file).
TEST(ConfigSave, AFileUnreadableAtStartTakesTheChangesAndKeepsEverythingElse) {
    TempDir tmp;
    const std::string dir = tmp.file("Bexo"), path = dir + "/config.json";
    std::string onDisk =
        R"({"theme": "dark", "low_battery_percent": 30, "custom_names": {"hid:1": "My mouse"}, "hidden_ids": {"hid:9": true}})";
    for (int round = 0; round < 2; ++round) {
        auto s = loadWhileUnreadable(dir);
        std::filesystem::remove(path);
        WriteText(path, onDisk);  // the other program lets go
        EXPECT_EQ(s->Get(), Config{}) << "started on the defaults";
        ASSERT_TRUE(s->SetCustomName("hid:" + std::to_string(2 + round), "Keyboard " + std::to_string(round)));
        if (round == 0) {
            ASSERT_TRUE(s->SetLowBatteryPercent(40));
        }
        const Config c = Parse(ReadText(path)).value();
        EXPECT_EQ(c.Theme, "dark") << round;
        EXPECT_EQ(c.LowBatteryPercent, 40) << "a setting changed meanwhile takes the new value";
        std::map<std::string, std::string> names{{"hid:1", "My mouse"}, {"hid:2", "Keyboard 0"}};
        if (round == 1) names["hid:3"] = "Keyboard 1";
        EXPECT_EQ(c.CustomNames, names) << round;
        EXPECT_TRUE(c.HiddenIDs.at("hid:9"));
        EXPECT_EQ(s->Get(), c) << "the store now holds the user's settings as well";
        EXPECT_FALSE(test::FileExists(path + ".bad")) << "a file that reads is never set aside";
        onDisk = ReadText(path);
    }
}

TEST(ConfigSave, AFileThatStillCannotBeReadIsNeverReplaced) {
    TempDir tmp;
    const std::string dir = tmp.file("Bexo"), path = dir + "/config.json";
    auto s = loadWhileUnreadable(dir);
    EXPECT_FALSE(s->SetTheme("light")) << "the save fails rather than write over what it could not read";
    EXPECT_TRUE(isFifo(path));
    EXPECT_FALSE(test::FileExists(path + ".bad"));
    EXPECT_EQ(s->Get().Theme, "light") << "the change stays in memory for the next save";
    std::filesystem::remove(path);
    WriteText(path, R"({"language": "pt"})");
    ASSERT_TRUE(s->SetTaskbarCompact(true));
    const Config c = Parse(ReadText(path)).value();
    EXPECT_EQ(c.Language, "pt");
    EXPECT_EQ(c.Theme, "light");
    EXPECT_TRUE(c.TaskbarCompact);
}

TEST(ConfigSave, ABrokenFileMendedBeforeTheFirstSaveIsNotSetAside) {
    TempDir tmp;
    auto s = loadWith(tmp, "{\"theme\": \"dark\",, }");
    WriteText(s->Path(), R"({"theme": "dark", "custom_names": {"hid:1": "Mouse"}})");
    ASSERT_TRUE(s->SetLowBatteryPercent(10));
    const Config c = Parse(ReadText(s->Path())).value();
    EXPECT_EQ(c.Theme, "dark");
    EXPECT_EQ(c.CustomNames.at("hid:1"), "Mouse");
    EXPECT_EQ(c.LowBatteryPercent, 10);
    EXPECT_FALSE(test::FileExists(s->Path() + ".bad"));
}

// Beyond the cap a file is not read at all (a planted or runaway file cannot hold up the start or fill
// the memory); the first save moves it aside whole.
TEST(ConfigLoad, FilesBeyondTheCapOrNestedTooDeeplyRunOnTheDefaults) {
    TempDir tmp;
    const std::string huge = R"({"theme": "dark"})" + std::string(9 << 20, ' ');
    auto s = loadWith(tmp, huge);
    EXPECT_EQ(s->Get(), Config{});
    ASSERT_TRUE(s->SetLanguage("en"));
    EXPECT_EQ(std::filesystem::file_size(s->Path() + ".bad"), huge.size());
    EXPECT_EQ(Parse(ReadText(s->Path())).value().Language, "en");

    std::string deep = "1";
    for (int i = 0; i < 100; ++i)
        deep = "[" + deep + "]";
    auto parsed = Parse(R"({"theme": "dark", "x": )" + deep + "}");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Message(), "config.json is nested deeper than 32 levels");
    EXPECT_EQ(Parse("{,}").error().Message(), "config.json is not valid JSON");
}

TEST(ConfigSave, FolderThatCannotBeCreatedKeepsValuesInMemoryAndRetries) {
    TempDir tmp;
    WriteText(tmp.file("blocker"), "a file where the folder should be");
    auto s = Store::LoadFrom(tmp.file("blocker/Bexo"));
    EXPECT_FALSE(s->SetLowBatteryPercent(30));
    EXPECT_EQ(s->Get().LowBatteryPercent, 30);
    std::filesystem::remove(tmp.file("blocker"));
    ASSERT_TRUE(s->SetTheme("dark")) << "the next setter tries again";
    auto reloaded = Store::LoadFrom(tmp.file("blocker/Bexo"));
    EXPECT_EQ(reloaded->Get().LowBatteryPercent, 30);
    EXPECT_EQ(reloaded->Get().Theme, "dark");
}

TEST(ConfigConcurrency, ParallelSettersLeaveAParsableFileWithTheLastValues) {
    TempDir tmp;
    auto s = Store::LoadFrom(tmp.path());
    constexpr int kThreads = 4, kRounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string id = "dev:" + std::to_string(t);
            for (int i = 1; i <= kRounds; ++i) {
                (void)s->SetCustomName(id, "name " + std::to_string(i));
                (void)s->SetAlertOverride(id, i);
                (void)s->SetHidden(id, i % 2 == 0);
                (void)s->Get();
                (void)s->ResolveCanonicalID(id);
            }
        });
    }
    // Readers of the file meanwhile never see a torn document.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string text = ReadText(s->Path());
            if (!text.empty()) {
                EXPECT_TRUE(Parse(text).has_value()) << text;
            }
        }
    });
    for (auto& t : threads)
        t.join();
    done = true;
    reader.join();
    const Config onDisk = Parse(ReadText(s->Path())).value();
    EXPECT_EQ(onDisk, s->Get()) << "the last change reached the file";
    for (int t = 0; t < kThreads; ++t) {
        const std::string id = "dev:" + std::to_string(t);
        EXPECT_EQ(onDisk.CustomNames.at(id), "name " + std::to_string(kRounds));
        EXPECT_EQ(onDisk.AlertOverrides.at(id), kRounds);
        EXPECT_EQ(onDisk.HiddenIDs.at(id), true);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "only config.json remains, no temporary files";
}

}  // namespace
}  // namespace bexo::config
