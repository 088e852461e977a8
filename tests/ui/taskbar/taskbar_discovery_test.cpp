#include <gtest/gtest.h>

#include <functional>

#include "battery/device.h"
#include "ui/taskbar/fake_desktop.h"
#include "ui/taskbar/taskbar_discovery.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace bexo::ui {
namespace {

using test::FakeDesktop;

// Where the widget windows land for a desktop, a monitor preference and n shown devices, as the
// synchronisation computes it (no saved position).
struct Placed {
    bool Primary;
    int X, Y, W, H;
    bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << (p.Primary ? "main" : "secondary") << " " << p.X << "," << p.Y << " " << p.W << "x" << p.H;
}

std::vector<Placed> place(FakeDesktop& d, const std::string& pref, int n) {
    const std::vector<battery::DeviceBattery> shown(static_cast<size_t>(n));
    std::vector<Placed> out;
    for (const auto& t : selectTaskbars(enumerateTaskbars(d), pref)) {
        const float s = dpiScaleForHwnd(d, t.Hwnd);
        const SizeI sz = computeSizeForScale(shown, false, s);
        const PointI at = computeWidgetXY(d, sz.W, sz.H, s, -1, t.IsPrimary, t);
        out.push_back({t.IsPrimary, at.X, at.Y, sz.W, sz.H});
    }
    return out;
}

void twoMonitors(FakeDesktop& d) {
    d.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
    d.AddMonitorWithTaskbar({1920, 0, 4480, 1440}, 120, false, 50, 0);
}

TEST(TaskbarPlacement, MonitorLayouts) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> setup;
        std::string pref;
        std::vector<Placed> want;
    };
    const std::vector<Case> cases = {
        // Two devices: 166 x 30 dp. Main taskbar: 8 dp left of the notification area, centred vertically.
        {"one monitor at 100%",
         [](FakeDesktop& d) {
             d.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
         },
         "primary",
         {{true, 1526, 1045, 166, 30}}},
        {"one monitor at 150%",
         [](FakeDesktop& d) {
             d.AddMonitorWithTaskbar({0, 0, 2880, 1620}, 144, true, 72, 330);
         },
         "primary",
         {{true, 2550 - 249 - 12, 1548 + 13, 249, 45}}},
        // Secondary taskbars have no notification area: 108 dp from their right end, at their own DPI.
        {"two monitors, taskbar on both",
         twoMonitors,
         "all",
         {{true, 1526, 1045, 166, 30}, {false, 4480 - 207 - 135, 1390 + 6, 207, 37}}},
        {"two monitors, main preferred", twoMonitors, "primary", {{true, 1526, 1045, 166, 30}}},
        {"two monitors, the second chosen", twoMonitors, "monitor:2", {{false, 4480 - 207 - 135, 1396, 207, 37}}},
        {"two monitors, a taskbar on the main one only",
         [](FakeDesktop& d) {
             d.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
             d.monitors.push_back({{1920, 0, 3840, 1080}, 96});
         },
         "all",
         {{true, 1526, 1045, 166, 30}}},
        {"a second monitor left of the main one",
         [](FakeDesktop& d) {
             d.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
             d.AddMonitorWithTaskbar({-1920, 0, 0, 1080}, 96, false, 40, 0);
         },
         "all",
         {{true, 1526, 1045, 166, 30}, {false, -166 - 108, 1045, 166, 30}}},
        // Without a notification area the widget sits 180 dp from the taskbar's right end.
        {"a top taskbar",
         [](FakeDesktop& d) {
             d.monitors.push_back({{0, 0, 1920, 1080}, 96});
             d.Add("Shell_TrayWnd", {0, 0, 1920, 40});
         },
         "primary",
         {{true, 1920 - 166 - 180, 5, 166, 30}}},
        // A vertical taskbar is narrower than the widget: it starts at the monitor's left margin
        // instead of hanging off the screen, centred on the bar's height.
        {"a left taskbar",
         [](FakeDesktop& d) {
             d.monitors.push_back({{0, 0, 1920, 1080}, 96});
             WindowRef bar = d.Add("Shell_TrayWnd", {0, 0, 62, 1080});
             d.Add("TrayNotifyWnd", {0, 900, 62, 1080}, 1, bar);
         },
         "primary",
         {{true, 6, 525, 166, 30}}},
        {"a right taskbar",
         [](FakeDesktop& d) {
             d.monitors.push_back({{0, 0, 1920, 1080}, 96});
             d.Add("Shell_TrayWnd", {1858, 0, 1920, 1080});
         },
         "primary",
         {{true, 1920 - 166 - 6, 525, 166, 30}}},
        // The shell restarting: the first secondary taskbar carries the main window.
        {"no main taskbar",
         [](FakeDesktop& d) {
             d.monitors.push_back({{0, 0, 1920, 1080}, 96});
             d.AddMonitorWithTaskbar({1920, 0, 3840, 1080}, 96, false, 40, 0);
         },
         "primary",
         {{false, 3840 - 166 - 108, 1045, 166, 30}}},
        {"no taskbar at all",
         [](FakeDesktop& d) {
             d.monitors.push_back({{0, 0, 1920, 1080}, 96});
         },
         "all",
         {}},
    };
    for (const auto& c : cases) {
        FakeDesktop d;
        c.setup(d);
        EXPECT_EQ(place(d, c.pref, 2), c.want) << c.name;
    }
}

TEST(TaskbarPlacement, EnumerationSkipsEmptyWindowsAndFallsBackToTheTaskbarRectangle) {
    FakeDesktop d;
    d.monitors.push_back({{0, 0, 1920, 1080}, 96, /*InfoFails=*/true});
    d.Add("Shell_TrayWnd", {0, 1040, 1920, 1080});
    d.Add("Shell_SecondaryTrayWnd", {100, 100, 100, 140});  // zero width
    d.Add("Shell_SecondaryTrayWnd", {0, 0, 800, 30}, /*monitor=*/0);
    auto list = enumerateTaskbars(d);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].IsPrimary);
    EXPECT_EQ(list[0].Index, 1);
    EXPECT_EQ(list[0].MonRc, list[0].TrayRc);  // the monitor could not be read
    EXPECT_FALSE(list[1].IsPrimary);
    EXPECT_EQ(list[1].Index, 2);
    EXPECT_EQ(list[1].MonitorH, nullptr);
    EXPECT_EQ(list[1].MonRc, (RectI{0, 0, 800, 30}));
}

TEST(TaskbarPlacement, SecondaryWalkStopsAfterSixteen) {
    FakeDesktop d;
    d.monitors.push_back({{0, 0, 1920, 1080}, 96});
    for (int i = 0; i < 20; ++i)
        d.Add("Shell_SecondaryTrayWnd", {0, i * 40, 1920, i * 40 + 40});
    EXPECT_EQ(enumerateTaskbars(d).size(), 16u);
    EXPECT_EQ(d.secondaryLookups, 16);
}

TEST(TaskbarPlacement, MonitorPreference) {
    std::vector<taskbarTarget> list(2);
    list[0].Index = 1;
    list[1].Index = 2;
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"primary", {1}},    {"", {1}},          {"all", {1, 2}},    {"monitor:1", {1}},
        {"monitor:2", {2}},  {"monitor:3", {1}}, {"monitor:0", {1}}, {"monitor:-2", {1}},
        {"monitor:2x", {1}}, {"monitor:", {1}},  {"Monitor:2", {1}}, {"monitor:99999999999999999999", {1}},
        {"something", {1}},
    };
    for (const auto& [pref, want] : cases) {
        std::vector<int> got;
        for (const auto& t : selectTaskbars(list, pref))
            got.push_back(t.Index);
        EXPECT_EQ(got, want) << pref;
    }
    EXPECT_TRUE(selectTaskbars({}, "all").empty());
}

TEST(TaskbarPlacement, SavedPositionIsClampedIntoTheTaskbarAndUsedOnlyWhenAsked) {
    FakeDesktop d;
    d.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
    const taskbarTarget t = enumerateTaskbars(d).front();
    struct Case {
        int64_t saved;
        bool use;
        int want;
    };
    for (const Case& c : std::vector<Case>{
             {5000, true, 1920 - 166 - 6},
             {int64_t(1) << 40, true, 1920 - 166 - 6},  // past any screen, as a settings file may hold
             {0, true, 6},
             {800, true, 800},
             {800, false, 1526},
             {-1, true, 1526},
         })
        EXPECT_EQ(computeWidgetXY(d, 166, 30, 1.0f, c.saved, c.use, t).X, c.want) << c.saved << " " << c.use;
}

TEST(TaskbarPlacement, DpiScale) {
    FakeDesktop d;
    d.monitors.push_back({{0, 0, 1920, 1080}, 96});
    WindowRef w = d.Add("Shell_TrayWnd", {0, 1040, 1920, 1080});
    for (auto [dpi, want] :
         std::vector<std::pair<int, float>>{{0, 1}, {72, 1}, {95, 1}, {96, 1}, {120, 1.25f}, {144, 1.5f}, {192, 2}}) {
        d.monitors[0].Dpi = dpi;
        EXPECT_FLOAT_EQ(dpiScaleForHwnd(d, w), want) << dpi;
    }
    d.monitors[0].Dpi = 144;
    EXPECT_FLOAT_EQ(dpiScaleForHwnd(d, nullptr), 1);
    d.hasDpiFunction = false;
    EXPECT_FLOAT_EQ(dpiScaleForHwnd(d, w), 1);
}

TEST(TaskbarPlacement, FullScreenStates) {
    FakeDesktop d;
    for (auto [state, want] : std::vector<std::pair<std::optional<int>, bool>>{
             {std::nullopt, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}}) {
        d.notificationState = state;
        EXPECT_EQ(isFullscreenActive(d), want) << state.value_or(-1);
    }
}

TEST(TaskbarPlacement, AutoHiddenTaskbar) {
    FakeDesktop d;
    taskbarTarget t;
    t.MonRc = {0, 0, 1920, 1080};
    struct Case {
        uint32_t state;
        RectI bar;
        bool hidden;
    };
    for (const Case& c : std::vector<Case>{
             {0, {0, 1078, 1920, 1120}, false},  // not auto-hiding: never hidden
             {1, {0, 1040, 1920, 1080}, false},  // slid in
             {1, {0, 1078, 1920, 1120}, true},   // 2 px left on the monitor
             {1, {0, 1073, 1920, 1113}, false},  // 7 px
             {1, {0, 1074, 1920, 1114}, true},   // exactly 6 px
             {1, {0, -38, 1920, 2}, true},       // a top taskbar slid up
             {3, {1918, 0, 1980, 1080}, true},   // a right taskbar slid out, always-on-top bit beside
         }) {
        d.appBarState = c.state;
        t.TrayRc = c.bar;
        EXPECT_EQ(isTaskbarAutoHidden(d, t), c.hidden) << c.state << " " << c.bar.Top << " " << c.bar.Left;
    }
}

}  // namespace
}  // namespace bexo::ui
