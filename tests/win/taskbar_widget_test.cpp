// The taskbar widget's real windows over the taskbar of a Wine desktop. These tests need a desktop
// with a shell (tests/win/taskbar_desktop.sh starts one) and run only from there.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/env.h"
#include "base/file.h"
#include "base/syslib.h"
#include "battery/manager.h"
#include "config/store.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace bexo::wintest {
namespace {

using ui::TaskbarWidgetCore;

// Delivers messages until the condition holds or the time runs out.
bool pumpUntil(const std::function<bool()>& done, DWORD ms) {
    const DWORD until = GetTickCount() + ms;
    MSG m;
    for (;;) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        if (GetTickCount() > until) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Input at a given point, in absolute coordinates inside each event: the X server may still report an
// earlier pointer position after SetCursorPos, and a click injected at "the cursor" would then land where
// the pointer was before.
POINT lastPoint{};
LONG absolute(int v, int metric) {
    const int n = GetSystemMetrics(metric);
    return LONG((int64_t(v) * 65535 + (n - 1) / 2) / (n > 1 ? n - 1 : 1));
}
void send(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = absolute(lastPoint.x, SM_CXSCREEN);
    in.mi.dy = absolute(lastPoint.y, SM_CYSCREEN);
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

void mouseTo(int x, int y) {
    lastPoint = {x, y};
    SetCursorPos(x, y);
    send(0);
}

void mouseButton(DWORD down, DWORD up) {
    send(down);
    send(up);
}

unsigned appBarState() {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    return unsigned(SHAppBarMessage(ABM_GETSTATE, &abd));
}

void moveWindow(HWND h, int x, int y) {
    SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT windowRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

class WinTaskbarWidget : public ::testing::Test {
protected:
    void SetUp() override {
        // Per-monitor aware, as the tray application makes itself.
        using Fn = BOOL WINAPI(HANDLE);
        if (auto* set = SystemFunction<Fn>("user32.dll", "SetProcessDpiAwarenessContext"))
            set(reinterpret_cast<HANDLE>(intptr_t(-4)));
        dir = fs::Join(TempDir(), "bexo-widget-test");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        store = config::Store::LoadFrom(dir);
        mgr = battery::NewDemoManager(*store);
        mgr->Refresh();
        tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    }
    void TearDown() override {
        widget.reset();
        mgr.reset();
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void make(std::function<std::optional<int>()> notificationState = {}) {
        auto w = ui::newTaskbarWidget(
            GetModuleHandleW(nullptr), *mgr, *store, [this] { calls.push_back("toggle"); },
            [this] { calls.push_back("menu"); }, std::move(notificationState));
        ASSERT_TRUE(w.has_value()) << w.error().Message();
        widget = std::move(*w);
        widget->SetMonitorCallbacks(
            [this](ui::MonitorRef m) { calls.push_back(m == monitor() ? "toggle-on:tray" : "toggle-on:other"); },
            [this](ui::MonitorRef m, const std::string& id) {
                calls.push_back(std::string(m == monitor() ? "open-on:tray:" : "open-on:other:") + id);
            });
        core = dynamic_cast<TaskbarWidgetCore*>(widget.get());
        ASSERT_NE(core, nullptr);
        bar = static_cast<HWND>(core->main.hwnd);
        ASSERT_EQ(bar, FindWindowW(L"BexoTaskbarWidgetWnd", L"Bexo Bar"));
    }
    HMONITOR monitor() const { return MonitorFromWindow(tray, MONITOR_DEFAULTTONEAREST); }
    std::vector<battery::DeviceBattery> shown() const {
        return ui::taskbarDevicesToShow(mgr->Snapshot().Devices, store.get());
    }

    std::string dir;
    std::unique_ptr<config::Store> store;
    std::unique_ptr<battery::Manager> mgr;
    std::unique_ptr<ui::TaskbarWidget> widget;
    TaskbarWidgetCore* core = nullptr;
    HWND tray = nullptr, bar = nullptr;
    std::vector<std::string> calls;
};

TEST_F(WinTaskbarWidget, DISABLED_DocksLeftOfTheNotificationAreaAtTheMonitorsDpi) {
    ASSERT_NE(tray, nullptr) << "no taskbar: run through taskbar_desktop.sh";
    make();
    const RECT t = windowRect(tray);
    HWND notify = FindWindowExW(tray, nullptr, L"TrayNotifyWnd", nullptr);
    const char* want = std::getenv("BEXO_EXPECT_DPI");
    const float s = want ? float(std::atoi(want)) / 96.0f : 1.0f;
    std::printf("taskbar %ld,%ld-%ld,%ld notification area %s, scale %.2f\n", t.left, t.top, t.right, t.bottom,
                notify ? "found" : "absent", double(core->main.scale));
    EXPECT_FLOAT_EQ(core->main.scale, s);
    {
        // What this shell says about full screen and auto-hide (Wine answers both with fixed values).
        using Fn = HRESULT WINAPI(int*);
        int state = -1;
        if (auto* q = SystemFunction<Fn>("shell32.dll", "SHQueryUserNotificationState")) q(&state);
        std::printf("notification state %d, app-bar state %u\n", state, appBarState());
    }

    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(bar) != FALSE; }, 20000));
    const auto size = ui::computeSizeForScale(shown(), false, s);
    const RECT r = windowRect(bar);
    std::printf("widget %ld,%ld %ldx%ld, %zu devices\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
                shown().size());
    EXPECT_EQ(r.right - r.left, size.W);
    EXPECT_EQ(r.bottom - r.top, size.H);
    EXPECT_EQ(r.top, t.top + ((t.bottom - t.top) - size.H) / 2) << "centred on the taskbar";
    int x = t.right - size.W - int(180 * s);
    if (notify) x = windowRect(notify).left - size.W - int(8 * s);
    EXPECT_EQ(r.left, x);
    if (notify) {
        EXPECT_LT(r.right, windowRect(notify).left) << "left of the notification area";
    }
    EXPECT_NE(GetWindowLongW(bar, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_EQ(GetWindowLongW(bar, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);

    // A minute of synchronisation through the window procedure draws nothing new.
    const int painted = core->paints;
    EXPECT_EQ(painted, 1);
    for (int i = 0; i < 100; ++i)
        SendMessageW(bar, WM_TIMER, ui::kTimerWidgetSync, 0);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(core->paints, painted);
    EXPECT_EQ(windowRect(bar).left, r.left);

    // The taskbar moves to the top of the screen and the work area changes with it, announced as the
    // system announces it: the widget hears the change and follows, with the same image. No timer is sent.
    // (Wine reports no WinEvents of the taskbar's moves, sends no app-bar notifications and does not
    // broadcast a new work area itself, so the test broadcasts it.)
    const auto heard = [&] {
        std::string text;
        for (const auto& [what, n] : core->heard)
            text += what + " " + std::to_string(n) + "; ";
        return text;
    };
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    auto setWork = [](RECT w) {
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &w, 0);
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
    };
    moveWindow(tray, t.left, 0);
    setWork({work.left, t.bottom - t.top, work.right, GetSystemMetrics(SM_CYSCREEN)});
    EXPECT_TRUE(pumpUntil([&] { return windowRect(bar).top == ((t.bottom - t.top) - size.H) / 2; }, 5000))
        << "the widget did not follow the taskbar; heard: " << heard();
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_GT(core->heard["setting change"], 0) << heard();
    // Slid down to 2 px on the screen, with nothing said: the slow re-check hides the widget when the
    // shell says the taskbar auto-hides (Wine does).
    moveWindow(tray, t.left, GetSystemMetrics(SM_CYSCREEN) - 2);
    const bool autoHides = appBarState() & 1;
    SendMessageW(bar, WM_TIMER, ui::kTimerWidgetSync, 0);
    EXPECT_EQ(IsWindowVisible(bar) != FALSE, !autoHides) << "app-bar state " << appBarState();
    moveWindow(tray, t.left, t.top);
    setWork(work);
    EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(bar) && windowRect(bar).top == r.top; }, 5000))
        << "heard: " << heard();
    EXPECT_EQ(core->paints, painted + (autoHides ? 1 : 0)) << "drawn again only after being hidden";
    std::printf("desktop changes the widget heard: %s\n", heard().c_str());
}

TEST_F(WinTaskbarWidget, DISABLED_AClickOpensTheFlyoutAndTheCardShowsOnHover) {
    ASSERT_NE(tray, nullptr) << "no taskbar: run through taskbar_desktop.sh";
    make();
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(bar) != FALSE; }, 20000));
    const RECT r = windowRect(bar);
    const float s = core->main.scale;
    const auto devices = shown();
    ASSERT_FALSE(devices.empty());
    const int cy = (r.top + r.bottom) / 2;

    // Resting on the first device: the card comes up above the widget.
    mouseTo(r.left + int(50 * s), cy);
    HWND tip = FindWindowW(L"BexoTaskbarTipWnd", L"Bexo Tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(tip) != FALSE; }, 10000)) << "no card after the dwell";
    const RECT tr = windowRect(tip);
    EXPECT_EQ(tr.bottom, r.top - int(8 * s));
    EXPECT_EQ(core->hoverDevID, devices[0].ID);

    // A click on it opens that device's detail on the taskbar's monitor, and hides the card.
    mouseButton(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }, 10000)) << "the click never arrived";
    EXPECT_EQ(calls.front(), "open-on:tray:" + devices[0].ID);
    EXPECT_FALSE(IsWindowVisible(tip));

    // On the logo: the flyout on that monitor. The right button: the tray menu.
    calls.clear();
    mouseTo(r.left + int(10 * s), cy);
    mouseButton(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    mouseButton(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(pumpUntil([&] { return calls.size() >= 2; }, 10000));
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle-on:tray", "menu"}));

    // Switched off, every window goes; on again, it comes back in place.
    widget->SetEnabled(false);
    EXPECT_FALSE(IsWindowVisible(bar));
    widget->SetEnabled(true);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(windowRect(bar).left, r.left);
    mouseTo(0, 0);
}

TEST_F(WinTaskbarWidget, DISABLED_HidesWhileAFullScreenProgramCoversTheMonitor) {
    ASSERT_NE(tray, nullptr) << "no taskbar: run through taskbar_desktop.sh";
    // Wine's shell always answers "accepts notifications" (5); this answer follows a real window
    // covering the monitor the way the system's does.
    HWND full = nullptr;
    make([&]() -> std::optional<int> { return full && IsWindowVisible(full) ? 2 : 5; });
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(bar) != FALSE; }, 20000));
    const RECT r = windowRect(bar);
    mouseTo(r.left + int(50 * core->main.scale), (r.top + r.bottom) / 2);
    HWND tip = FindWindowW(L"BexoTaskbarTipWnd", L"Bexo Tip");
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(tip) != FALSE; }, 10000));

    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(monitor(), &mi);
    const RECT& m = mi.rcMonitor;
    full = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"full screen", WS_POPUP | WS_VISIBLE, m.left, m.top,
                           m.right - m.left, m.bottom - m.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(full, nullptr);
    SendMessageW(bar, WM_TIMER, ui::kTimerWidgetSync, 0);
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_TRUE(core->hiddenFS);
    DestroyWindow(full);
    full = nullptr;
    SendMessageW(bar, WM_TIMER, ui::kTimerWidgetSync, 0);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(windowRect(bar).left, r.left);
    mouseTo(0, 0);
}

}  // namespace
}  // namespace bexo::wintest
