#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>

#include "autostart/autostart.h"
#include "base/format.h"
#include "base/syslib.h"
#include "base/win32_util.h"
#include "battery/manager.h"
#include "config/store.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"
#include "ui/taskbar/taskbar_widget.h"
#include "ui/tray/tray.h"
#include "ui/tray/tray_app.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/update_flow.h"

namespace bexo::ui {
namespace {

// The notification-area item's identity: the shell keeps the icon's place and settings by it.
constexpr GUID kTrayGuid = {0xC37A4E91, 0x8B2F, 0x164D, {0xA5, 0x09, 0x3C, 0x7E, 0x1B, 0x62, 0x84, 0xF0}};

using SHQueryUserNotificationStateFn = HRESULT WINAPI(int* state);
using SetProcessDpiAwarenessContextFn = BOOL WINAPI(HANDLE ctx);
using SetProcessWorkingSetSizeFn = BOOL WINAPI(HANDLE process, SIZE_T min, SIZE_T max);

class Win32TrayPort final : public TrayPort {
public:
    HWND hwnd = nullptr;
    std::function<std::optional<int>()> notificationState;

    bool Notify(const NotifyCall& call) override {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd;
        nid.uID = 1;
        nid.uFlags = call.Flags;
        nid.uCallbackMessage = msgTrayCallback;
        nid.hIcon = static_cast<HICON>(call.Icon);
        nid.guidItem = kTrayGuid;
        copyUTF16(reinterpret_cast<char16_t*>(nid.szTip), 128, call.Tip);
        copyUTF16(reinterpret_cast<char16_t*>(nid.szInfoTitle), 64, call.InfoTitle);
        copyUTF16(reinterpret_cast<char16_t*>(nid.szInfo), 256, call.InfoText);
        nid.dwInfoFlags = call.InfoFlags;
        DWORD op = NIM_DELETE;
        switch (call.Op) {
            case NotifyOp::Add:
                op = NIM_ADD;
                break;
            case NotifyOp::Modify:
                op = NIM_MODIFY;
                break;
            case NotifyOp::Delete:
                op = NIM_DELETE;
                break;
            case NotifyOp::SetVersion:
                op = NIM_SETVERSION;
                nid.uVersion = kNotifyIconVersion4;
                break;
        }
        return Shell_NotifyIconW(op, &nid) != FALSE;
    }
    void* CreateTrayIcon(bool darkMark) override {
        // The shell shows the icon at its small-icon size; made at that size, the mark is drawn for it
        // instead of being scaled down from a larger one.
        return createTrayBatteryIcon(darkMark, GetSystemMetrics(SM_CXSMICON));
    }
    bool TaskbarLight() override { return isTaskbarLightTheme(); }
    void DestroyTrayIcon(void* icon) override { DestroyIcon(static_cast<HICON>(icon)); }
    void SetTimer(int id, int periodMs) override { ::SetTimer(hwnd, id, periodMs, nullptr); }
    void KillTimer(int id) override { ::KillTimer(hwnd, id); }
    std::optional<int> NotificationState() override {
        if (notificationState) return notificationState();
        static auto* query =
            SystemFunction<SHQueryUserNotificationStateFn>("shell32.dll", "SHQueryUserNotificationState");
        if (!query) return std::nullopt;
        int state = 0;
        if (query(&state) < 0) return std::nullopt;
        return state;
    }
    bool ShowToast(const std::string& tag, const std::string& title, const std::string& body,
                   const std::vector<toastButton>& buttons) override {
        return showNativeWin11Toast(tag, title, body, buttons);
    }
    void ReleaseToasts() override { releaseAllRetainedToasts(); }
    uint32_t TrackMenu(const Menu& menu) override {
        // Without the owner in front the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(hwnd);
        return TrackPopupMenuAtCursor(hwnd, menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN);
    }
    void OpenWithShell(const std::string& target) override {
        ShellExecuteW(nullptr, L"open", win::Wide(target).c_str(), nullptr, nullptr, SW_SHOW);
    }
    void Post(uint32_t msg) override {
        if (HWND w = hwnd) PostMessageW(w, msg, 0, 0);
    }
    void PostQuit() override { PostQuitMessage(0); }
    void TrimWorkingSet() override {
        static auto* trim = SystemFunction<SetProcessWorkingSetSizeFn>("kernel32.dll", "SetProcessWorkingSetSize");
        if (trim) trim(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    }
    bool AutostartEnabled() override { return autostart::IsEnabled(); }
    void SetAutostart(bool on) override { (void)autostart::SetEnabled(on); }
    bool AppNotificationsEnabled() override { return toastNotificationsEnabled(); }
};

// The system's look, with high contrast answered by the caller when it asks to.
class OptionsLook final : public SystemLook {
public:
    std::function<std::optional<bool>()> highContrast;
    bool HighContrast() override {
        if (highContrast)
            if (auto on = highContrast()) return *on;
        return PlatformLook().HighContrast();
    }
    Color SysColor(int index) override { return PlatformLook().SysColor(index); }
    int TextScalePercent() override { return PlatformLook().TextScalePercent(); }
    int FocusBorder() override { return PlatformLook().FocusBorder(); }
};

// The one application of the process, reached by the window procedure.
struct App {
    Win32TrayPort port;
    std::unique_ptr<TrayApp> tray;
    UINT taskbarCreatedId = 0;
};
App* theApp = nullptr;

LRESULT CALLBACK trayWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    App* app = theApp;
    if (!app || !app->tray) return DefWindowProcW(hwnd, msg, wp, lp);
    TrayApp& t = *app->tray;
    if (app->taskbarCreatedId != 0 && msg == app->taskbarCreatedId) {
        t.OnTaskbarCreated();
        return 0;
    }
    switch (msg) {
        case WM_DESTROY:
            t.OnDestroy();
            return 0;
        case WM_CLOSE:
            t.Quit();
            return 0;
        case WM_SETTINGCHANGE:  // also high contrast and the text size
        case WM_SYSCOLORCHANGE:
        case 0x320:  // WM_DWMCOLORIZATIONCOLORCHANGED
            t.OnThemeChange();
            return 0;
        case WM_TIMER:
            t.OnTimer(static_cast<int>(wp));
            return 0;
        case WM_POWERBROADCAST:
            t.OnPowerBroadcast(wp);
            return 1;
        case WM_DEVICECHANGE:
            t.OnDeviceChange(wp);
            return 0;
        case msgTrayCallback:
            // In both versions the event is the low word of lParam; version 4 puts the icon's ID in
            // the high word and the anchor point in wParam.
            t.OnTrayCallback(LOWORD(lp));
            return 0;
        case msgDevicesUpdated:
            t.OnDevicesUpdated();
            return 0;
        case msgLowAlert:
            t.OnLowAlert();
            return 0;
        case msgFullAlert:
            t.OnFullAlert();
            return 0;
        case msgUpdateCheckDone:
            t.OnUpdateCheckDone();
            return 0;
        case msgUpdateProgress:
            t.OnUpdateProgress();
            return 0;
        case msgToastAction:
            t.OnToastAction();
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

bool SendQuitToRunningInstance() {
    HWND owner = FindWindowW(kOwnerClass, nullptr);
    if (!owner) return false;
    PostMessageW(owner, WM_CLOSE, 0, 0);
    return true;
}

// This thread is the window thread for the whole run: every window, menu, icon and toast call below
// and in the message loop happens on it.
Status Run(battery::Manager& manager, config::Store& store, const TrayOptions& options) {
    // A single-threaded apartment: what screen readers ask of the panel's IAccessible then arrives
    // through this thread's message loop, where the panel lives. (A Windows Runtime call later asking
    // for the multi-threaded one is told the thread already has its apartment, and works in this one.)
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (auto* setAwareness =
            SystemFunction<SetProcessDpiAwarenessContextFn>("user32.dll", "SetProcessDpiAwarenessContext"))
        setAwareness(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));  // per monitor, version 2

    HINSTANCE inst = GetModuleHandleW(nullptr);
    static App app;  // lives as long as the process: posts from tasks may still arrive at the end
    static OptionsLook look;
    look.highContrast = options.highContrast;
    theApp = &app;
    app.port.notificationState = options.notificationState;
    app.tray = std::make_unique<TrayApp>(app.port, manager, store);
    TrayApp& tray = *app.tray;
    app.taskbarCreatedId = RegisterWindowMessageW(L"TaskbarCreated");

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = trayWndProc;
    wc.hInstance = inst;
    wc.lpszClassName = kOwnerClass;
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, kOwnerClass, kOwnerClass, 0, 0, 0, 0, 0, nullptr, nullptr, inst, nullptr);
    if (!hwnd) return Fail(Wrap("CreateWindowExW tray owner failed", win::LastError("CreateWindowExW")));
    app.port.hwnd = hwnd;

    UpdateFlow::Deps ud;
    // A task that quitting left behind may still post when it ends: to the window by its handle, with
    // nothing of the application's it would need.
    ud.postCheckDone = [hwnd] { PostMessageW(hwnd, msgUpdateCheckDone, 0, 0); };
    ud.postProgress = [hwnd] { PostMessageW(hwnd, msgUpdateProgress, 0, 0); };
    auto update = std::make_unique<UpdateFlow>(std::move(ud));
    tray.SetUpdateFlow(update.get());

    std::unique_ptr<TaskbarWidget> widget;
    Flyout::Callbacks cb;
    cb.onQuit = [&tray] { tray.Quit(); };
    cb.onToggleWidget = [&tray] { tray.toggleTaskbarWidget(); };
    cb.onWidgetRefresh = [&widget] {
        if (widget && widget->IsEnabled()) widget->SyncAndShow();
    };
    auto fw = newFlyout(inst, manager, store, std::move(cb));
    if (!fw) return Fail(fw.error());
    Flyout& flyout = (*fw)->flyout();
    flyout.look = &look;
    tray.SetFlyout(&flyout);
    flyout.onHide = [&tray] { tray.scheduleMemoryTrim(); };
    flyout.onCheckUpdate = [&tray] { tray.triggerUpdateCheck(); };
    flyout.onApplyUpdate = [&tray] { tray.triggerApplyUpdate(); };
    flyout.onAutoUpdateChanged = [&tray](bool on) { tray.OnAutoUpdateSetting(on); };
    flyout.settingsPorts.taskbarCount = [] { return CountTaskbars(); };

    // Without a widget the program runs on; the error says why there is none.
    if (auto w = newTaskbarWidget(
            inst, manager, store, [&flyout] { flyout.Toggle(); }, [&tray] { tray.showContextMenu(); },
            options.notificationState, [&flyout] { return flyout.IsVisible(); }, &look)) {
        widget = std::move(*w);
        widget->SetMonitorCallbacks(
            [&flyout](MonitorRef m) { flyout.ToggleOnMonitor(m); },
            [&flyout](MonitorRef m, const std::string& id) { flyout.ShowDeviceOnMonitor(m, id); });
        tray.SetWidget(widget.get());
        flyout.onThemeChanged = [&widget] { widget->RefreshTheme(); };
        flyout.onOpen = [&widget] { widget->HideTooltip(); };
    }

    tray.Start();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // A check or download still running is cancelled; quitting waits a second at most for it.
    update->Shutdown();
    tray.Finish();
    // The flyout, the widget and the update flow end with this function; the application outlives them.
    tray.SetFlyout(nullptr);
    tray.SetWidget(nullptr);
    tray.SetUpdateFlow(nullptr);
    return {};
}

}  // namespace bexo::ui
