// The widget's windows on Windows: the layered bar windows, the hover card, and the desktop queries.
// Behaviour lives in TaskbarWidgetCore and TaskbarTooltip; this file only calls the system.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/syslib.h"
#include "base/win32_util.h"
#include "battery/manager.h"
#include "config/store.h"
#include "ui/access/window_access.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace bexo::ui {

namespace {

constexpr wchar_t kWidgetClass[] = L"BexoTaskbarWidgetWnd";
constexpr wchar_t kWidgetTitle[] = L"Bexo Bar";
constexpr wchar_t kTipClass[] = L"BexoTaskbarTipWnd";
constexpr wchar_t kTipTitle[] = L"Bexo Tip";
constexpr DWORD kWidgetExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr DWORD kTipExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
// The shell's app-bar notifications (ABN_*) reach the main window as this message.
constexpr UINT kAppBarMessage = WM_APP + 0x2B;

HWND H(WindowRef w) {
    return static_cast<HWND>(w);
}
RectI fromRECT(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The three DWM attributes: immersive dark mode (20), corner preference (33: small rounded corners)
// and border colour (34). Failures only cost the look.
void applyDwmStyling(HWND hwnd, bool light, DWORD border) {
    using Fn = HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD);
    static Fn* set = SystemFunction<Fn>("dwmapi.dll", "DwmSetWindowAttribute");
    if (!set || !hwnd) return;
    const DWORD dark = light ? 0 : 1, corners = 3;
    set(hwnd, 20, &dark, sizeof dark);
    set(hwnd, 33, &corners, sizeof corners);
    set(hwnd, 34, &border, sizeof border);
}

int windowDpi(HWND w) {
    using Fn = UINT WINAPI(HWND);
    static Fn* get = SystemFunction<Fn>("user32.dll", "GetDpiForWindow");
    return get ? int(get(w)) : 0;
}

class Win32Desktop final : public TaskbarDesktop {
public:
    std::function<std::optional<int>()> stateOverride;

    WindowRef FindTopWindow(std::string_view cls, WindowRef after) override {
        return FindWindowExW(nullptr, H(after), win::Wide(cls).c_str(), nullptr);
    }
    WindowRef FindChildWindow(WindowRef parent, std::string_view cls) override {
        return FindWindowExW(H(parent), nullptr, win::Wide(cls).c_str(), nullptr);
    }
    std::optional<RectI> WindowRect(WindowRef w) override {
        RECT r{};
        if (!GetWindowRect(H(w), &r)) return std::nullopt;
        return fromRECT(r);
    }
    MonitorRef MonitorOf(WindowRef w) override { return MonitorFromWindow(H(w), MONITOR_DEFAULTTONEAREST); }
    std::optional<RectI> MonitorRect(MonitorRef m) override {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;  // 40
        if (!GetMonitorInfoW(static_cast<HMONITOR>(m), &mi)) return std::nullopt;
        return fromRECT(mi.rcMonitor);
    }
    int WindowDpi(WindowRef w) override { return windowDpi(H(w)); }
    std::optional<int> NotificationState() override {
        if (stateOverride) return stateOverride();
        using Fn = HRESULT WINAPI(int*);
        static Fn* query = SystemFunction<Fn>("shell32.dll", "SHQueryUserNotificationState");
        if (!query) return std::nullopt;
        int state = 0;
        if (FAILED(query(&state))) return std::nullopt;
        return state;
    }
    uint32_t AppBarState() override {
        APPBARDATA abd{};
        abd.cbSize = sizeof abd;  // 48
        return uint32_t(SHAppBarMessage(ABM_GETSTATE, &abd));
    }
};

HWND createBarWindow(HINSTANCE inst) {
    return CreateWindowExW(kWidgetExStyle, kWidgetClass, kWidgetTitle, WS_POPUP, 0, 0, 120, 32, nullptr, nullptr, inst,
                           nullptr);
}

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD);

bool isTaskbarWindow(HWND h) {
    wchar_t cls[32] = {};
    if (!GetClassNameW(h, cls, 32)) return false;
    return win::Narrow(cls) == kPrimaryTrayClass || win::Narrow(cls) == kSecondaryTrayClass;
}

class Win32WidgetHost final : public WidgetHost {
public:
    HINSTANCE inst = nullptr;
    HWND main = nullptr;
    // What the widget follows: the taskbar windows of the last synchronisation, the WinEvent hooks on
    // the process that owns them, and the app-bar registration with the shell.
    std::vector<HWND> watched;
    DWORD hookedProcess = 0;
    std::vector<HWINEVENTHOOK> hooks;
    bool appBar = false;

    ~Win32WidgetHost() override { stopListening(); }

    void WatchTaskbars(const std::vector<WindowRef>& windows) override {
        watched.clear();
        for (WindowRef w : windows)
            watched.push_back(H(w));
        DWORD pid = 0;
        if (!watched.empty()) GetWindowThreadProcessId(watched.front(), &pid);
        if (pid == 0) {
            stopListening();
            return;
        }
        if (pid != hookedProcess) {
            unhook();
            // Out of context: the events come to this thread's message loop, from the taskbar's process
            // only. Moves and resizes, showing and hiding (a taskbar of a new monitor shows up), and the
            // taskbar coming to the foreground (it is then above the widget, which goes on top again).
            for (auto [first, last] : {std::pair{EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE},
                                       std::pair{EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE},
                                       std::pair{EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND}})
                if (HWINEVENTHOOK h = SetWinEventHook(first, last, nullptr, onWinEvent, pid, 0, WINEVENT_OUTOFCONTEXT))
                    hooks.push_back(h);
            hookedProcess = pid;
        }
        if (!appBar) {
            // Registered with the shell as an app bar that claims no space: the shell then tells it when
            // the taskbar moves or changes its auto-hide state and when a full-screen program comes or goes.
            APPBARDATA abd{};
            abd.cbSize = sizeof abd;
            abd.hWnd = main;
            abd.uCallbackMessage = kAppBarMessage;
            appBar = SHAppBarMessage(ABM_NEW, &abd) != 0;
        }
    }
    // A few calls about windows this process already knows, against the shell queries, window searches
    // and monitor lookups of a synchronisation.
    std::optional<uint64_t> DesktopFingerprint() override {
        if (watched.empty()) return std::nullopt;
        uint64_t h = 14695981039346656037ull;  // FNV-1a over the values' bytes
        auto mix = [&h](int64_t v) {
            for (int i = 0; i < 8; ++i) {
                h ^= uint8_t(uint64_t(v) >> (8 * i));
                h *= 1099511628211ull;
            }
        };
        for (HWND w : watched) {
            RECT r{};
            const bool there = GetWindowRect(w, &r) != FALSE;
            mix(there);
            mix(r.left);
            mix(r.top);
            mix(r.right);
            mix(r.bottom);
            mix(there && IsWindowVisible(w));
            mix(there ? windowDpi(w) : 0);
        }
        return h;
    }
    // A new shell (TaskbarCreated) knows nothing of the old registration and hooks.
    void forgetShell() {
        unhook();
        appBar = false;
    }
    void stopListening() {
        unhook();
        if (appBar) {
            APPBARDATA abd{};
            abd.cbSize = sizeof abd;
            abd.hWnd = main;
            SHAppBarMessage(ABM_REMOVE, &abd);
            appBar = false;
        }
        watched.clear();
    }
    void unhook() {
        for (HWINEVENTHOOK h : hooks)
            UnhookWinEvent(h);
        hooks.clear();
        hookedProcess = 0;
    }

    WindowRef CreatePeerWindow() override { return createBarWindow(inst); }
    void ApplyStyling(WindowRef w, bool light) override { applyDwmStyling(H(w), light, 0xFFFFFFFE); }
    void HideWindow(WindowRef w) override { ShowWindow(H(w), SW_HIDE); }
    void SetPos(WindowRef w, int x, int y, int cx, int cy, uint32_t flags) override {
        SetWindowPos(H(w), HWND_TOPMOST, x, y, cx, cy, flags);
    }
    bool PushImage(WindowRef w, int x, int y, const canvas& img) override {
        HDC screen = GetDC(nullptr);
        if (!screen) return false;
        POINT dst{x, y}, src{0, 0};
        SIZE size{img.w, img.h};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        const BOOL ok =
            UpdateLayeredWindow(H(w), screen, &dst, &size, static_cast<HDC>(img.hdc), &src, 0, &blend, ULW_ALPHA);
        ReleaseDC(nullptr, screen);
        return ok != FALSE;
    }
    void SetTimer(int id, int periodMs) override { ::SetTimer(main, UINT_PTR(id), UINT(periodMs), nullptr); }
    void KillTimer(int id) override { ::KillTimer(main, UINT_PTR(id)); }
    void SetCapture(WindowRef w, bool on) override {
        if (on)
            ::SetCapture(H(w));
        else
            ReleaseCapture();
    }
    void TrackMouseLeave(WindowRef w) override {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = H(w);
        TrackMouseEvent(&tme);
    }
    PointI CursorPos() override {
        POINT p{};
        GetCursorPos(&p);
        return {p.x, p.y};
    }
};

class Win32TooltipHost final : public TooltipHost {
public:
    HWND hwnd = nullptr;

    void ApplyStyling(bool light) override { applyDwmStyling(hwnd, light, 0xFFFFFFFF); }
    void SetPos(int x, int y, int w, int h, uint32_t flags) override {
        SetWindowPos(hwnd, HWND_TOPMOST, x, y, w, h, flags);
    }
    void Repaint() override {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
    void HideWindow() override { ShowWindow(hwnd, SW_HIDE); }
    std::optional<RectI> MonitorWorkArea(MonitorRef m) override {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (!GetMonitorInfoW(static_cast<HMONITOR>(m), &mi)) return std::nullopt;
        return fromRECT(mi.rcWork);
    }
    RectI PrimaryWorkArea() override {
        RECT r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return fromRECT(r);
    }
};

// The platform parts come first, so that they exist when the core is built over them.
struct Win32Parts {
    Win32Desktop desk;
    Win32WidgetHost host;
    Win32TooltipHost tipHost;
    std::unique_ptr<TaskbarTooltip> ownedTooltip;
};

class Win32TaskbarWidget;
// The window procedures are plain callbacks: they reach the process's widget through this.
Win32TaskbarWidget* gWidget = nullptr;

class Win32TaskbarWidget final : private Win32Parts, public TaskbarWidgetCore {
public:
    Win32TaskbarWidget(HINSTANCE inst, HWND mainWnd, WidgetDeps deps, Callbacks cb)
        : TaskbarWidgetCore(host, desk, mainWnd, std::move(deps), std::move(cb)) {
        host.inst = inst;
        host.main = mainWnd;
    }
    ~Win32TaskbarWidget() override {
        if (gWidget == this) gWidget = nullptr;
        access_.clear();
        host.stopListening();
        ::KillTimer(host.main, kTimerWidgetSync);
        ::KillTimer(host.main, kTimerHoverDwell);
        ::KillTimer(host.main, kTimerWidgetSettle);
        for (auto& p : peers)
            if (p.hwnd) DestroyWindow(H(p.hwnd));
        if (tipHost.hwnd) DestroyWindow(tipHost.hwnd);
        DestroyWindow(host.main);
    }
    Win32Parts& parts() { return *this; }

    // A WinEvent of the taskbar's process: only the windows the widget follows count, and a taskbar that
    // was not there yet when it shows.
    void onTaskbarEvent(DWORD event, HWND hwnd) {
        const bool followed = std::find(host.watched.begin(), host.watched.end(), hwnd) != host.watched.end();
        if (!followed && !(event == EVENT_OBJECT_SHOW && isTaskbarWindow(hwnd))) return;
        switch (event) {
            case EVENT_OBJECT_LOCATIONCHANGE:
                OnDesktopChanged("location change");
                break;
            case EVENT_OBJECT_SHOW:
                OnDesktopChanged("show");
                break;
            case EVENT_OBJECT_HIDE:
                OnDesktopChanged("hide");
                break;
            default:
                OnDesktopChanged("foreground");
                break;
        }
    }
    // The main window's messages about the desktop; false for any other message.
    bool onDesktopMessage(UINT msg, WPARAM wp) {
        if (msg == kAppBarMessage) {
            switch (wp) {
                case ABN_POSCHANGED:
                    OnDesktopChanged("app bar: position");
                    break;
                case ABN_FULLSCREENAPP:
                    OnDesktopChanged("app bar: full screen");
                    break;
                case ABN_STATECHANGE:
                    OnDesktopChanged("app bar: state");
                    break;
                default:
                    break;  // ABN_WINDOWARRANGE changes nothing the widget shows
            }
            return true;
        }
        if (msg == taskbarCreated && taskbarCreated) {
            host.forgetShell();
            OnDesktopChanged("taskbar created");
            return true;
        }
        switch (msg) {
            case WM_DISPLAYCHANGE:
                OnDesktopChanged("display change");
                return true;
            case WM_DPICHANGED:
                OnDesktopChanged("dpi change");
                return true;
            case WM_SETTINGCHANGE:
                OnDesktopChanged("setting change");  // the work area among them
                return true;
            default:
                return false;
        }
    }
    UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

    // Each bar window's accessibility, made when a reader first asks for it.
    WindowAccess* accessFor(HWND hwnd) {
        for (auto& a : access_)
            if (a.hwnd == hwnd) return a.access.get();
        auto tree = AccessTreeOf(hwnd);
        if (!tree) return nullptr;
        access_.push_back({hwnd, tree, std::make_unique<WindowAccess>(hwnd, *tree)});
        return access_.back().access.get();
    }

private:
    struct Access {
        HWND hwnd;
        std::shared_ptr<AccessTree> tree;  // kept alive for the window's access
        std::unique_ptr<WindowAccess> access;
    };
    std::vector<Access> access_;
};

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD) {
    if (gWidget && hwnd && idObject == OBJID_WINDOW && idChild == CHILDID_SELF) gWidget->onTaskbarEvent(event, hwnd);
}

LRESULT CALLBACK widgetWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Win32TaskbarWidget* w = gWidget;
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
    // Every widget window hears the broadcasts; the main one answers for all.
    if (hwnd == static_cast<HWND>(w->main.hwnd) && w->onDesktopMessage(msg, wp)) {
        if (msg == WM_DPICHANGED || msg == kAppBarMessage) return 0;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    const int x = short(LOWORD(lp));
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            w->OnPaint(hwnd);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            if (hwnd == static_cast<HWND>(w->main.hwnd)) w->OnTimer(int(wp));
            return 0;
        case WM_MOUSEMOVE:
            w->OnMouseMove(hwnd, x);
            return 0;
        case WM_LBUTTONDOWN:
            w->OnLButtonDown(hwnd);
            return 0;
        case WM_LBUTTONUP:
            w->OnLButtonUp(hwnd, x);
            return 0;
        case WM_RBUTTONUP:
            w->OnRButtonUp(hwnd);
            return 0;
        case WM_MBUTTONUP:
            w->OnMButtonUp(hwnd);
            return 0;
        case WM_MOUSELEAVE:
            w->OnMouseLeave(hwnd);
            return 0;
        case WM_CAPTURECHANGED:
            w->OnCaptureLost(hwnd);
            return 0;
        case WM_GETOBJECT:
            if (WindowAccess* acc = w->accessFor(hwnd))
                if (auto r = acc->OnGetObject(wp, lp)) return *r;
            return DefWindowProcW(hwnd, msg, wp, lp);
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT CALLBACK tipWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rc{};
            GetClientRect(hwnd, &rc);
            TaskbarTooltip* tip = gWidget ? gWidget->tooltip : nullptr;
            if (dc && tip && rc.right > 0 && rc.bottom > 0) {
                if (auto c = newCanvas(dc, rc.right, rc.bottom)) {
                    tip->PaintTo(*c);
                    c->BlitTo(dc);
                }
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

bool registerClass(HINSTANCE inst, const wchar_t* name, WNDPROC proc, HCURSOR cursor) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Result<std::unique_ptr<TaskbarWidget>> newTaskbarWidget(void* hInstance, battery::Manager& mgr, config::Store& cfg,
                                                        std::function<void()> onToggleFly, std::function<void()> onMenu,
                                                        std::function<std::optional<int>()> notificationState,
                                                        std::function<bool()> flyoutVisible, SystemLook* look) {
    HINSTANCE inst = static_cast<HINSTANCE>(hInstance);
    registerClass(inst, kWidgetClass, widgetWndProc, LoadCursorW(nullptr, IDC_HAND));
    HWND mainWnd = createBarWindow(inst);
    if (!mainWnd) return Fail(win::LastError("CreateWindowExW taskbar widget failed"));

    WidgetDeps deps;
    deps.devices = [&mgr] { return mgr.Snapshot().Devices; };
    deps.cfg = &cfg;
    deps.flyoutVisible = std::move(flyoutVisible);
    deps.look = look;
    TaskbarWidget::Callbacks cb;
    cb.onToggleFly = std::move(onToggleFly);
    cb.onMenu = std::move(onMenu);
    auto w = std::make_unique<Win32TaskbarWidget>(inst, mainWnd, std::move(deps), std::move(cb));
    gWidget = w.get();

    // The hover card; without it the widget works without tooltip.
    registerClass(inst, kTipClass, tipWndProc, nullptr);
    Win32Parts& parts = w->parts();
    parts.desk.stateOverride = std::move(notificationState);
    parts.tipHost.hwnd =
        CreateWindowExW(kTipExStyle, kTipClass, kTipTitle, WS_POPUP, 0, 0, 200, 50, nullptr, nullptr, inst, nullptr);
    if (parts.tipHost.hwnd) {
        parts.ownedTooltip = std::make_unique<TaskbarTooltip>(parts.tipHost, &cfg, reg::CurrentUser());
        parts.ownedTooltip->look = look;
        w->SetTooltip(parts.ownedTooltip.get());
    }
    w->Start();
    return std::unique_ptr<TaskbarWidget>(std::move(w));
}

int CountTaskbars() {
    Win32Desktop desk;
    return static_cast<int>(enumerateTaskbars(desk).size());
}

}  // namespace bexo::ui
