// The settings screen and the hidden-devices list: their hit areas for each state, what each "cfg:" ID
// does to a store in a temporary folder, and the diagnostics export.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/file.h"
#include "battery/demo.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_flyout_host.h"
#include "support/process.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/png.h"
#include "ui/flyout/flyout.h"
#include "updater/updater.h"

namespace bexo::ui {
namespace {

// A panel over a store in a temporary folder, with every platform facility of the settings replaced.
struct Panel {
    test::TempDir dir;
    std::unique_ptr<config::Store> store;
    test::FakeFlyoutHost host;
    std::unique_ptr<Flyout> f;
    int toggledWidget = 0, widgetRefreshes = 0, themeChanges = 0, checks = 0, applies = 0, quits = 0;
    bool autostart = false, installed = false, fromInstallDir = false, suppressDuringInstall = false;
    int taskbars = 1;
    Status installResult;
    std::vector<std::string> errors;
    std::vector<std::vector<std::string>> started;

    explicit Panel(const std::string& configText = "") {
        if (!configText.empty()) test::WriteText(dir.file("config.json"), configText);
        store = config::Store::LoadFrom(dir.path());
        Flyout::Callbacks cb;
        cb.onQuit = [this] { ++quits; };
        cb.onToggleWidget = [this] { ++toggledWidget; };
        cb.onWidgetRefresh = [this] { ++widgetRefreshes; };
        f = std::make_unique<Flyout>(host, nullptr, store.get(), cb);
        f->onThemeChanged = [this] { ++themeChanges; };
        f->onCheckUpdate = [this] { ++checks; };
        f->onApplyUpdate = [this] { ++applies; };
        f->view = Flyout::View::Settings;
        SettingsPorts& p = f->settingsPorts;
        p.autostartEnabled = [this] { return autostart; };
        p.setAutostart = [this](bool on) -> Status {
            autostart = on;
            return {};
        };
        p.isInstalled = [this] { return installed; };
        p.runningFromInstallDir = [this] { return fromInstallDir; };
        p.install = [this] {
            suppressDuringInstall = f->suppressHide;
            return installResult;
        };
        p.targetExePath = [] { return std::string("C:\\Users\\a\\AppData\\Local\\Bexo\\Bexo.exe"); };
        p.startHidden = [this](const std::string& program, const std::vector<std::string>& args) -> Status {
            std::vector<std::string> line{program};
            line.insert(line.end(), args.begin(), args.end());
            started.push_back(line);
            return {};
        };
        p.showError = [this](std::string_view title, std::string_view text) {
            errors.push_back(std::string(title) + ": " + std::string(text));
        };
        p.taskbarCount = [this] { return taskbars; };
        p.runTask = [](std::function<void()> work) { work(); };
    }

    canvas paint(float heightDp = 450, float scale = 1, bool light = true,
                 const std::vector<battery::HiddenDeviceInfo>& hidden = {}) {
        f->scale = scale;
        canvas c = blankCanvas(int(364 * scale), int(heightDp * scale));
        f->renderSettingsToCanvas(c, autostart, hidden, light, store->Get());
        return c;
    }
    std::set<std::string> ids() const {
        std::set<std::string> out;
        for (const auto& a : f->hitAreas)
            out.insert(a.ID);
        return out;
    }
    std::optional<rectF> rect(const std::string& id) const {
        for (const auto& a : f->hitAreas)
            if (a.ID == id) return a.R;
        return std::nullopt;
    }
    // The configuration as the file on disk holds it.
    config::Config saved() const {
        auto text = fs::ReadFile(store->Path());
        EXPECT_TRUE(text.has_value());
        auto c = config::Parse(text.value_or("{}"));
        EXPECT_TRUE(c.has_value());
        return c.value_or(config::Config{});
    }
};

TEST(SettingsLayout, DesiredHeights) {
    struct Case {
        int tab;
        bool hidden;
        int count;
        float h, overflow;
    } cases[] = {
        {0, false, 0, 450, 0}, {1, false, 0, 452, 0}, {2, false, 0, 512, 0}, {5, false, 3, 450, 0},
        {0, true, 0, 254, 0},  {0, true, 1, 254, 0},  {2, true, 3, 362, 0},  {0, true, 8, 520, 112},
    };
    for (const auto& c : cases) {
        auto d = settingsDesiredHeight(c.tab, c.hidden, c.count);
        EXPECT_EQ(d.H, c.h) << c.tab << " " << c.hidden << " " << c.count;
        EXPECT_EQ(d.Overflow, c.overflow) << c.tab << " " << c.hidden << " " << c.count;
    }
}

TEST(SettingsLayout, HitAreasFollowTheStoredValues) {
    struct Case {
        const char* name;
        int tab;
        std::string config;
        int taskbars;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"defaults, general",
         0,
         "",
         1,
         {"cfg:back", "cfg:tab:0", "cfg:tab:1", "cfg:tab:2", "cfg:bar", "cfg:compact", "cfg:mon:primary", "cfg:mon:all",
          "cfg:theme:auto", "cfg:theme:dark", "cfg:theme:light", "cfg:lang:auto", "cfg:lang:pt", "cfg:lang:en",
          "cfg:json", "cfg:diag"},
         {"cfg:mon:next", "cfg:resetbar", "cfg:lowalert"}},
        {"widget off dims the monitor row",
         0,
         R"({"taskbar_widget": false, "taskbar_widget_x": 40})",
         3,
         {"cfg:bar", "cfg:resetbar"},
         {"cfg:mon:primary", "cfg:mon:all", "cfg:mon:next"}},
        {"two taskbars add the third monitor", 0, "", 2, {"cfg:mon:next"}, {}},
        {"a monitor preference adds it with one taskbar",
         0,
         R"({"taskbar_monitor": " Monitor:3 "})",
         1,
         {"cfg:mon:next"},
         {}},
        {"alerts at the lowest threshold",
         1,
         R"({"low_battery_percent": 5})",
         1,
         {"cfg:lowalert", "cfg:lowinc", "cfg:fullalert", "cfg:gamemode"},
         {"cfg:lowdec", "cfg:bar"}},
        {"alerts at the highest threshold", 1, R"({"low_battery_percent": 50})", 1, {"cfg:lowdec"}, {"cfg:lowinc"}},
        {"low alert off kills both buttons",
         1,
         R"({"low_battery_alert": false})",
         1,
         {"cfg:lowalert"},
         {"cfg:lowdec", "cfg:lowinc"}},
        {"system at the shortest poll and hide-offline off",
         2,
         R"({"poll_interval_sec": 5, "auto_hide_offline_min": 0})",
         1,
         {"cfg:pollinc", "cfg:offinc", "cfg:sysbatt", "cfg:autostart", "cfg:autoupd", "cfg:checkupd", "cfg:install"},
         {"cfg:polldec", "cfg:offdec", "cfg:openhidden", "cfg:uninstall"}},
        {"system at the longest steps",
         2,
         R"({"poll_interval_sec": 60, "auto_hide_offline_min": 60})",
         1,
         {"cfg:polldec", "cfg:offdec"},
         {"cfg:pollinc", "cfg:offinc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(c.config);
        p.taskbars = c.taskbars;
        p.f->settingsTab = c.tab;
        p.paint(c.tab == 2 ? 512 : 452);
        const auto ids = p.ids();
        for (const auto& id : c.present)
            EXPECT_TRUE(ids.count(id)) << id;
        for (const auto& id : c.absent)
            EXPECT_FALSE(ids.count(id)) << id;
    }
}

TEST(SettingsLayout, ControlGeometryAtTwoScales) {
    for (float s : {1.0f, 1.5f}) {
        SCOPED_TRACE(s);
        Panel p;
        p.taskbars = 2;
        p.paint(450, s);
        auto R = [&](const std::string& id) { return p.rect(id).value_or(rectF{-1, -1, -1, -1}); };
        // Tabs share the strip: (364 - 42) / 3 wide, 2 apart, from x 19.
        const float tw = (364 - 42) / 3.0f;
        EXPECT_EQ(R("cfg:tab:1"), (rectF{(19 + tw + 2) * s, 49 * s, tw * s, 26 * s}));
        // The first toggle spans its row inside the card: 2 in from each side of the 40-high row at y 112.
        EXPECT_EQ(R("cfg:bar"), (rectF{19 * s, 114 * s, (364 - 38) * s, 36 * s}));
        // Three monitor segments share a 160-wide control ending 29 from the right edge.
        const float cx = 364 - 29 - 160, sw = (160 - 5 - 4) / 3.0f;
        EXPECT_EQ(R("cfg:mon:next"),
                  (rectF{(cx + 2.5f + 2 * (sw + 2)) * s, (112 + 88 + 7 + 2.5f) * s, sw * s, 21 * s}));
        EXPECT_EQ(R("cfg:diag"), (rectF{90 * s, (450 - 36) * s, 84 * s, 30 * s}));
        // Both back buttons, and every area inside the canvas.
        EXPECT_EQ(std::count_if(p.f->hitAreas.begin(), p.f->hitAreas.end(),
                                [](const hitArea& a) { return a.ID == "cfg:back"; }),
                  2);
        for (const auto& a : p.f->hitAreas) {
            EXPECT_GE(a.R.X, 0) << a.ID;
            EXPECT_LE(a.R.X + a.R.W, 364 * s + 0.01f) << a.ID;
            EXPECT_LE(a.R.Y + a.R.H, 450 * s + 0.01f) << a.ID;
        }
    }
}

TEST(SettingsLayout, RowsScrolledOutOfTheBandAreNotClickable) {
    // Tab 2 squeezed into 372 dp: the update card lies below the footer until the content scrolls 140.
    Panel p;
    p.f->settingsTab = 2;
    p.paint(372);
    EXPECT_FALSE(p.ids().count("cfg:checkupd"));
    EXPECT_TRUE(p.ids().count("cfg:polldec"));

    p.f->scrollY = 140 * 1.5f;
    p.paint(372, 1.5f);
    const auto ids = p.ids();
    EXPECT_TRUE(ids.count("cfg:checkupd"));
    EXPECT_FALSE(ids.count("cfg:polldec"));  // under the header now
    const float top = 90 * 1.5f, bottom = (372 - 42) * 1.5f;
    for (const auto& a : p.f->hitAreas) {
        if (a.ID.starts_with("cfg:tab:") || a.ID == "cfg:back" || a.ID == "cfg:json" || a.ID == "cfg:diag") continue;
        EXPECT_TRUE(a.R.Y + a.R.H >= top && a.R.Y <= bottom) << a.ID << " at " << a.R.Y;
    }
}

TEST(SettingsLayout, UpdateButtonAndInstallButtonForEachState) {
    updater::ReleaseInfo rel;
    rel.TagName = "v9.0.0";
    struct Case {
        const char* name;
        std::string phase;
        bool checking, checked, release, installed, fromInstallDir;
        bool clickable;
        std::string installID;
    } cases[] = {
        {"fresh", "", false, false, false, false, false, true, "cfg:install"},
        {"checking", "checking", false, false, false, false, false, false, "cfg:install"},
        {"check running", "", true, false, false, true, true, false, "cfg:uninstall"},
        {"downloading", "downloading", false, true, true, true, false, false, "cfg:install"},
        {"installing", "installing", false, true, true, false, false, false, "cfg:install"},
        {"error offers a retry", "error", false, true, true, true, true, true, "cfg:uninstall"},
        {"release known", "", false, true, true, true, false, true, "cfg:install"},
        {"up to date", "", false, true, false, false, false, true, "cfg:install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.installed = c.installed;
        p.fromInstallDir = c.fromInstallDir;
        p.f->settingsTab = 2;
        p.f->updatePhase = c.phase;
        p.f->updateProgress = 42;
        p.f->updateChecking = c.checking;
        p.f->updateChecked = c.checked;
        p.f->updateRelease = c.release ? std::optional(rel) : std::nullopt;
        p.paint(512);
        EXPECT_EQ(p.ids().count("cfg:checkupd"), c.clickable ? 1u : 0u);
        EXPECT_TRUE(p.ids().count(c.installID));
    }
}

TEST(SettingsActions, EveryStoreToggleAndStep) {
    struct Case {
        std::string id;
        std::string config;
        std::function<bool(const config::Config&)> want;
        int widgetRefreshes = 0;
    };
    const Case cases[] = {
        {"cfg:compact", "", [](const config::Config& c) { return c.TaskbarCompact; }, 1},
        {"cfg:mon:all", "", [](const config::Config& c) { return c.TaskbarMonitor == "all"; }, 1},
        {"cfg:mon:primary", R"({"taskbar_monitor": "all"})",
         [](const config::Config& c) { return c.TaskbarMonitor == "primary"; }, 1},
        {"cfg:resetbar", R"({"taskbar_widget_x": 300})", [](const config::Config& c) { return c.TaskbarWidgetX == -1; },
         1},
        {"cfg:theme:dark", "", [](const config::Config& c) { return c.Theme == "dark"; }},
        {"cfg:theme:light", "", [](const config::Config& c) { return c.Theme == "light"; }},
        {"cfg:theme:auto", R"({"theme": "dark"})", [](const config::Config& c) { return c.Theme == "auto"; }},
        {"cfg:lowalert", "", [](const config::Config& c) { return !c.LowBatteryAlert; }},
        {"cfg:lowalert", R"({"low_battery_alert": false})", [](const config::Config& c) { return c.LowBatteryAlert; }},
        {"cfg:lowinc", "", [](const config::Config& c) { return c.LowBatteryPercent == 25; }},
        {"cfg:lowdec", "", [](const config::Config& c) { return c.LowBatteryPercent == 15; }},
        {"cfg:lowinc", R"({"low_battery_percent": 50})",
         [](const config::Config& c) { return c.LowBatteryPercent == 50; }},
        {"cfg:lowdec", R"({"low_battery_percent": 5})",
         [](const config::Config& c) { return c.LowBatteryPercent == 5; }},
        {"cfg:fullalert", "", [](const config::Config& c) { return !c.FullChargeAlert; }},
        {"cfg:gamemode", "", [](const config::Config& c) { return !c.GameModeSilence; }},
        {"cfg:pollinc", "", [](const config::Config& c) { return c.PollIntervalSec == 30; }},
        {"cfg:polldec", R"({"poll_interval_sec": 20})",
         [](const config::Config& c) { return c.PollIntervalSec == 10; }},
        {"cfg:offinc", R"({"auto_hide_offline_min": 0})",
         [](const config::Config& c) { return c.AutoHideOfflineMin == 5; }},
        {"cfg:offdec", R"({"auto_hide_offline_min": 5})",
         [](const config::Config& c) { return c.AutoHideOfflineMin == 0; }},
        {"cfg:sysbatt", "", [](const config::Config& c) { return !c.ShowSystemBattery; }},
        {"cfg:autoupd", "", [](const config::Config& c) { return !c.AutoCheckUpdates; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " over " + c.config);
        Panel p(c.config);
        const int before = p.host.invalidations;
        EXPECT_TRUE(p.f->handleSettingsClick(c.id));
        EXPECT_TRUE(c.want(p.saved()));
        EXPECT_EQ(p.widgetRefreshes, c.widgetRefreshes);
        EXPECT_GT(p.host.invalidations, before);
        EXPECT_EQ(p.themeChanges, c.id.starts_with("cfg:theme:") ? 1 : 0);
    }
}

TEST(SettingsActions, UnknownIDsChangeNothing) {
    Panel p(R"({"theme": "dark"})");
    const std::string before = fs::ReadFile(p.store->Path()).value_or("");
    for (const char* id :
         {"cfg:", "cfg:nope", "cfg:tab:3", "cfg:tab:", "cfg:theme:sepia", "cfg:lang:fr",
          "cfg:unhideone:", "cfg:unhideone:x", "cfg:unhideone:0", "cfg:unhideone:-1", "act:hide:0", "config"}) {
        EXPECT_FALSE(p.f->handleSettingsClick(id)) << id;
    }
    EXPECT_EQ(fs::ReadFile(p.store->Path()).value_or(""), before);
    EXPECT_EQ(p.host.invalidations, 0);
}

TEST(SettingsActions, NextInSteps) {
    struct Case {
        std::span<const int64_t> steps;
        int64_t current;
        int dir;
        int64_t want;
    } cases[] = {
        {kPollSteps, 15, 1, 30},         {kPollSteps, 15, -1, 10},     {kPollSteps, 5, -1, 5},
        {kPollSteps, 60, 1, 60},         {kPollSteps, 20, 1, 30},      {kPollSteps, 20, -1, 10},
        {kPollSteps, 45, 1, 60},         {kPollSteps, 45, -1, 15},     {kPollSteps, 120, -1, 30},
        {kPollSteps, 1, 1, 10},          {kHideOfflineSteps, 0, 1, 5}, {kHideOfflineSteps, -7, 1, 5},
        {kHideOfflineSteps, 600, 1, 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextInSteps(c.steps, c.current, c.dir), c.want) << c.current << " " << c.dir;
}

TEST(SettingsActions, ThirdMonitorSegmentStepsThroughTheTaskbars) {
    struct Case {
        std::string pref;
        int taskbars;
        std::string want;
    } cases[] = {
        {"monitor:3", 1, "monitor:2"}, {"primary", 2, "monitor:2"},   {"monitor:2", 2, "monitor:2"},
        {"monitor:2", 3, "monitor:3"}, {"monitor:3", 3, "monitor:2"}, {" MONITOR:2 ", 4, "monitor:3"},
        {"monitor:x", 3, "monitor:2"},
    };
    for (const auto& c : cases) {
        Panel p(R"({"taskbar_monitor": ")" + c.pref + R"("})");
        p.taskbars = c.taskbars;
        EXPECT_TRUE(p.f->handleSettingsClick("cfg:mon:next"));
        EXPECT_EQ(p.saved().TaskbarMonitor, c.want) << c.pref << " with " << c.taskbars;
    }
}

TEST(SettingsActions, NavigationWidgetAndAutostart) {
    Panel p;
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:tab:2"));
    EXPECT_EQ(p.f->settingsTab, 2);
    p.f->scrollY = 30;
    p.f->hoverID = "cfg:openhidden";
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:openhidden"));
    EXPECT_EQ(p.f->view, Flyout::View::HiddenList);
    EXPECT_EQ(p.f->scrollY, 0);
    EXPECT_EQ(p.f->hoverID, "");
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:back"));  // from the list, back to settings
    EXPECT_EQ(p.f->view, Flyout::View::Settings);
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:back"));
    EXPECT_EQ(p.f->view, Flyout::View::Home);
    EXPECT_EQ(p.f->settingsTab, 2);  // the last tab is kept

    EXPECT_TRUE(p.f->handleSettingsClick("cfg:bar"));
    EXPECT_EQ(p.toggledWidget, 1);
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:autostart"));
    EXPECT_TRUE(p.autostart);
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:autostart"));
    EXPECT_FALSE(p.autostart);

    EXPECT_TRUE(p.f->handleSettingsClick("cfg:json"));
    ASSERT_EQ(p.host.opened.size(), 1u);
    EXPECT_EQ(p.host.opened[0], p.store->Path());
}

TEST(SettingsActions, LanguageSwitchRepaintsInTheNewLanguage) {
    Panel p(R"({"language": "en"})");
    i18n::Apply("en");
    canvas before = p.paint();
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:lang:pt"));
    EXPECT_EQ(p.saved().Language, "pt");
    EXPECT_EQ(i18n::Current(), "pt");
    canvas after = p.paint();
    EXPECT_NE(before.ToImage().RGBA, after.ToImage().RGBA);
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:lang:en"));
    EXPECT_EQ(i18n::Current(), "en");
    EXPECT_EQ(p.paint().ToImage().RGBA, before.ToImage().RGBA);
}

TEST(SettingsActions, UpdateButton) {
    updater::ReleaseInfo applicable{
        "v9", "https://example.test/r", "https://e/x.exe", "https://e/x.sha256", "", "", "https://e/x.exe.sig", ""};
    updater::ReleaseInfo unsigned_ = applicable;
    unsigned_.SignatureURL.clear();
    updater::ReleaseInfo pageOnly{"v9", "https://example.test/r", "", "", "", "", "", ""};
    updater::ReleaseInfo noPage{"v9", "", "https://e/x.exe", "", "", "", "", ""};
    updater::ReleaseInfo localPage{"v9", "file:///C:/Windows/System32/calc.exe", "", "", "", "", "", ""};
    struct Case {
        const char* name;
        std::optional<updater::ReleaseInfo> rel;
        int applies, checks;
        std::vector<std::string> opened;
    } cases[] = {
        {"nothing known", std::nullopt, 0, 1, {}},
        {"applicable", applicable, 1, 0, {}},
        {"page only", pageOnly, 0, 0, {"https://example.test/r"}},
        {"an unsigned asset is offered through the page", unsigned_, 0, 0, {"https://example.test/r"}},
        {"no page and no checksum", noPage, 0, 1, {}},
        {"a page that is not a web address is never opened", localPage, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.f->updateRelease = c.rel;
        EXPECT_TRUE(p.f->handleSettingsClick("cfg:checkupd"));
        EXPECT_EQ(p.applies, c.applies);
        EXPECT_EQ(p.checks, c.checks);
        EXPECT_EQ(p.host.opened, c.opened);
        EXPECT_EQ(p.host.invalidations, 0);
    }
}

TEST(SettingsActions, InstallAndUninstall) {
    Panel p;
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:install"));
    EXPECT_TRUE(p.suppressDuringInstall);
    EXPECT_FALSE(p.f->suppressHide);
    EXPECT_TRUE(p.errors.empty());

    p.installResult = Fail("failed to copy Bexo.exe to X: disk full");
    i18n::Apply("en");
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:install"));
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], "Bexo \u2014 Install Error: failed to copy Bexo.exe to X: disk full");
    EXPECT_FALSE(p.f->suppressHide);

    EXPECT_TRUE(p.f->handleSettingsClick("cfg:uninstall"));
    ASSERT_EQ(p.started.size(), 1u);
    EXPECT_EQ(p.started[0], (std::vector<std::string>{"C:\\Users\\a\\AppData\\Local\\Bexo\\Bexo.exe", "--uninstall"}));
    EXPECT_EQ(p.quits, 1);
}

// A panel with a manager on the demonstration fleet, its status file inside the test folder.
struct PanelWithDevices : Panel {
    std::unique_ptr<battery::Manager> mgr;
    explicit PanelWithDevices(const std::string& config = "") : Panel(config) {
        battery::ManagerDeps deps;
        deps.sources = battery::DemoSources();
        deps.statusPath = dir.file("status.json");
        deps.persistHistory = false;
        mgr = std::make_unique<battery::Manager>(store.get(), deps);
        f->mgr = mgr.get();
        mgr->Refresh();
    }
    bool onHome(const std::string& id) {
        const auto devs = mgr->Snapshot().Devices;
        return std::any_of(devs.begin(), devs.end(), [&](const auto& d) { return d.ID == id; });
    }
};

TEST(HiddenDevices, ListRowsAndRestore) {
    PanelWithDevices p(R"({"hidden_ids": {"demo:mouse": true, "demo:keyboard": true, "demo:tws": true}})");
    p.mgr->Refresh();
    EXPECT_FALSE(p.onHome("demo:mouse"));
    auto hidden = p.mgr->HiddenDevices();
    ASSERT_EQ(hidden.size(), 3u);
    p.f->view = Flyout::View::HiddenList;
    p.paint(362, 1, false, hidden);
    auto ids = p.ids();
    EXPECT_TRUE(ids.count("cfg:unhideall"));
    EXPECT_TRUE(ids.count("cfg:unhideone:2"));
    EXPECT_FALSE(ids.count("cfg:unhideone:3"));
    EXPECT_TRUE(ids.count("cfg:hiddenback"));
    EXPECT_FALSE(ids.count("cfg:tab:0"));

    // Showing one brings it back to the home view after the pass the click asked for.
    const std::string restored = hidden[1].ID;
    p.host.visible = true;
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:unhideone:1"));
    ASSERT_TRUE(p.host.lastPos);
    EXPECT_EQ(p.host.lastPos->h, 2 * 54 + 200);  // the panel shrinks by one row
    EXPECT_FALSE(p.saved().HiddenIDs.count(restored));
    p.mgr->Refresh();
    EXPECT_TRUE(p.onHome(restored));
    EXPECT_EQ(p.mgr->HiddenDevices().size(), 2u);
    // The click refers to the list of the paint: an index past it does nothing.
    p.f->settingsHiddenCache.resize(2);
    EXPECT_FALSE(p.f->handleSettingsClick("cfg:unhideone:2"));

    p.paint(308, 1, false, p.mgr->HiddenDevices());
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:unhideall"));
    EXPECT_TRUE(p.saved().HiddenIDs.empty());
    EXPECT_EQ(p.host.lastPos->h, 254);  // the height of the empty list
    p.mgr->Refresh();
    EXPECT_TRUE(p.mgr->HiddenDevices().empty());
    p.paint(254, 1, false, {});
    ids = p.ids();
    EXPECT_FALSE(ids.count("cfg:unhideall"));
    EXPECT_FALSE(ids.count("cfg:unhideone:0"));
}

TEST(HiddenDevices, OneEntryHasNoRestoreAllAndEightScroll) {
    std::vector<battery::HiddenDeviceInfo> one = {{"hid:1:2", "Mouse", battery::DeviceType::Mouse, "   "}};
    Panel p;
    p.f->view = Flyout::View::HiddenList;
    p.paint(254, 1, true, one);
    EXPECT_EQ(p.ids(), (std::set<std::string>{"cfg:hiddenback", "cfg:unhideone:0"}));

    std::vector<battery::HiddenDeviceInfo> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back({"id" + std::to_string(i), "Device", battery::DeviceType::Other, "USB"});
    p.f->scrollY = 112;
    p.paint(520, 1, true, eight);
    // Scrolled to the end: the first row is under the header, the last one above the footer.
    EXPECT_FALSE(p.ids().count("cfg:unhideone:0"));
    EXPECT_TRUE(p.ids().count("cfg:unhideone:7"));
}

TEST(Diagnostics, TheReportIsWrittenBesideTheSettingsAndOpened) {
    PanelWithDevices p;
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:diag"));
    const std::string path = fs::Join(p.store->Dir(), "diagnostics.txt");
    const auto text = fs::ReadFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, p.mgr->BuildDiagnosticsReport("v" + std::string(updater::CurrentVersion)));
    EXPECT_NE(text->find("v" + std::string(updater::CurrentVersion)), std::string::npos);
    EXPECT_NE(text->find("demo:mouse"), std::string::npos);
    EXPECT_EQ(p.host.opened, std::vector<std::string>{path});

    // A second export replaces the first.
    test::WriteText(path, "old report");
    EXPECT_TRUE(p.f->handleSettingsClick("cfg:diag"));
    EXPECT_NE(fs::ReadFile(path).value_or(""), "old report");

    // A report that cannot be written is not opened.
    PanelWithDevices q;
    ASSERT_TRUE(fs::CreateDirectories(fs::Join(q.store->Dir(), "diagnostics.txt")));
    EXPECT_TRUE(q.f->handleSettingsClick("cfg:diag"));
    EXPECT_TRUE(q.host.opened.empty());

    // Without a manager nothing is exported.
    Panel r;
    EXPECT_TRUE(r.f->handleSettingsClick("cfg:diag"));
    EXPECT_FALSE(fs::Exists(fs::Join(r.store->Dir(), "diagnostics.txt")));
}

}  // namespace
}  // namespace bexo::ui
