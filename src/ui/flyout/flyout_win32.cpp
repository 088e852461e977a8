#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <optional>

#include "base/format.h"
#include "base/syslib.h"
#include "base/unicode.h"
#include "base/win32_util.h"
#include "ui/flyout/flyout.h"

namespace bexo::ui {

namespace {

constexpr wchar_t kFlyoutClass[] = L"BexoFlyoutWnd";

// DWM attributes of the rounded Windows 11 look.
constexpr DWORD kDwmUseImmersiveDarkMode = 20, kDwmWindowCornerPreference = 33, kDwmBorderColor = 34;
constexpr DWORD kDwmCornerRound = 2, kDwmColorDefault = 0xFFFFFFFF;

class Win32FlyoutHost final : public FlyoutHost {
public:
    HWND hwnd = nullptr;

    bool IsVisible() override { return IsWindowVisible(hwnd) != FALSE; }
    void ShowWindow(bool show) override { ::ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE); }
    void SetPos(int x, int y, int w, int h, uint32_t flags) override {
        SetWindowPos(hwnd, HWND_TOPMOST, x, y, w, h, flags);
    }
    void SetForeground() override { SetForegroundWindow(hwnd); }
    void Invalidate() override { InvalidateRect(hwnd, nullptr, FALSE); }
    void UpdateNow() override { UpdateWindow(hwnd); }
    void SetLayered(bool on) override {
        LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        bool has = (ex & WS_EX_LAYERED) != 0;
        if (has == on) return;
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, on ? (ex | WS_EX_LAYERED) : (ex & ~LONG_PTR(WS_EX_LAYERED)));
    }
    void SetAlpha(uint8_t alpha) override { SetLayeredWindowAttributes(hwnd, 0, alpha, LWA_ALPHA); }
    void ApplyStyling(bool light) override {
        using Fn = HRESULT WINAPI(HWND, DWORD, LPCVOID, DWORD);
        static Fn* set = SystemFunction<Fn>("dwmapi.dll", "DwmSetWindowAttribute");
        if (!set) return;  // no DWM: the window keeps the plain look
        DWORD dark = light ? 0 : 1, corner = kDwmCornerRound, border = kDwmColorDefault;
        set(hwnd, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
        set(hwnd, kDwmWindowCornerPreference, &corner, sizeof corner);
        set(hwnd, kDwmBorderColor, &border, sizeof border);
    }
    void SetTimer(int id, int periodMs) override { ::SetTimer(hwnd, UINT_PTR(id), UINT(periodMs), nullptr); }
    void KillTimer(int id) override { ::KillTimer(hwnd, UINT_PTR(id)); }
    void SetCapture(bool on) override {
        if (on)
            ::SetCapture(hwnd);
        else
            ReleaseCapture();
    }
    void TrackMouseLeave() override {
        TRACKMOUSEEVENT t{};
        t.cbSize = sizeof t;
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = hwnd;
        t.dwHoverTime = 0;
        TrackMouseEvent(&t);
    }
    int ClientWidth() override {
        RECT r{};
        GetClientRect(hwnd, &r);
        return r.right - r.left;
    }
    int ClientHeight() override {
        RECT r{};
        GetClientRect(hwnd, &r);
        return r.bottom - r.top;
    }

    int Dpi() override {
        using Fn = UINT WINAPI(HWND);
        static Fn* get = SystemFunction<Fn>("user32.dll", "GetDpiForWindow");
        return get ? int(get(hwnd)) : 0;
    }
    std::optional<RectI> MonitorWorkArea(MonitorRef monitor) override {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;  // 40
        if (!monitor || !GetMonitorInfoW(static_cast<HMONITOR>(monitor), &mi)) return std::nullopt;
        return RectI{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
    }
    RectI PrimaryWorkArea() override {
        RECT r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return {r.left, r.top, r.right, r.bottom};
    }
    Time Now() override { return bexo::Now(); }

    uint32_t TrackMenu(const Menu& menu) override {
        return TrackPopupMenuAtCursor(hwnd, menu, TPM_RETURNCMD | TPM_RIGHTBUTTON);
    }

    std::string ReadClipboardText() override {
        if (!OpenClipboard(nullptr)) return {};
        std::wstring text;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            // Read no further than the block holds: another program may have put text there without
            // its terminating zero.
            size_t units = std::min<size_t>(GlobalSize(h) / sizeof(wchar_t), 128);
            if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
                size_t n = 0;
                while (n < units && p[n] != 0)
                    n++;
                // A cut through a surrogate pair would leave half a character to turn into U+FFFD.
                if (n == 128 && p[n - 1] >= 0xD800 && p[n - 1] <= 0xDBFF) n--;
                text.assign(p, n);
                GlobalUnlock(h);
            }
        }
        CloseClipboard();
        return std::string(unicode::TrimSpace(win::Narrow(text)));
    }

    void OpenWithShell(const std::string& target) override {
        ShellExecuteW(nullptr, L"open", win::Wide(target).c_str(), nullptr, nullptr, SW_SHOW);
    }
};

class Win32FlyoutWindow;
// The window procedure is a plain callback: it reaches the process's one flyout window through here.
Win32FlyoutWindow* gWindow = nullptr;

class Win32FlyoutWindow final : public FlyoutWindow {
public:
    Win32FlyoutWindow(battery::Manager& mgr, config::Store& cfg, Flyout::Callbacks cb)
        : fly_(host_, &mgr, &cfg, std::move(cb)) {}
    ~Win32FlyoutWindow() override {
        if (gWindow == this) gWindow = nullptr;
        if (host_.hwnd) DestroyWindow(host_.hwnd);
    }
    Flyout& flyout() override { return fly_; }

    Win32FlyoutHost host_;
    Flyout fly_;
    bool ready = false;
    // The surface of the paints while the panel shows, made again when its size changes and let go when
    // it hides: a new DIB section for every paint (the hover, the open animation) cost more than
    // drawing the home view. Every paint clears it whole first.
    std::optional<canvas> surface_;

    void paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(host_.hwnd, &ps);
        if (!dc) return;
        RECT rc{};
        GetClientRect(host_.hwnd, &rc);
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        if (w >= 1 && h >= 1) {
            if (!surface_ || surface_->w != w || surface_->h != h) {
                surface_.reset();
                surface_ = newCanvas(dc, w, h);
            }
            if (surface_) {
                fly_.PaintTo(*surface_);
                surface_->BlitTo(dc);
            }
        }
        EndPaint(host_.hwnd, &ps);
    }

    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto px = [&] { return float(GET_X_LPARAM(lp)); };
        auto py = [&] { return float(GET_Y_LPARAM(lp)); };
        switch (msg) {
            case WM_ACTIVATE:
                fly_.OnActivate(LOWORD(wp) != WA_INACTIVE);
                return 0;
            case WM_PAINT:
                paint();
                return 0;
            case WM_ERASEBKGND:
                return 1;  // every paint replaces the whole client area
            case WM_SHOWWINDOW:
                if (!wp) surface_.reset();
                return DefWindowProcW(hwnd, msg, wp, lp);
            case WM_SETCURSOR:
                if (fly_.WantsHandCursor()) {
                    SetCursor(LoadCursorW(nullptr, IDC_HAND));
                    return 1;
                }
                break;
            case WM_KEYDOWN:
                if (fly_.OnKeyDown(uint32_t(wp))) return 0;
                break;
            case WM_CHAR:
                if (fly_.OnChar(uint32_t(wp))) return 0;
                break;
            case WM_TIMER:
                fly_.OnTimer(int(wp));
                return 0;
            case WM_MOUSEMOVE:
                fly_.OnMouseMove(px(), py());
                return 0;
            case WM_LBUTTONDOWN:
                fly_.OnLButtonDown(px(), py());
                return 0;
            case WM_LBUTTONUP:
                fly_.OnLButtonUp(px(), py());
                return 0;
            case WM_RBUTTONUP:
                fly_.OnRButtonUp(px(), py());
                return 0;
            case WM_MOUSEWHEEL:
                fly_.OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wp));
                return 0;
            case WM_MOUSELEAVE:
                fly_.OnMouseLeave();
                return 0;
            default:
                break;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

LRESULT CALLBACK flyoutWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Messages sent while the window is being created arrive before the flyout is stored.
    if (!gWindow || !gWindow->ready || gWindow->host_.hwnd != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
    return gWindow->handle(hwnd, msg, wp, lp);
}

}  // namespace

Result<std::unique_ptr<FlyoutWindow>> newFlyout(void* hInstance, battery::Manager& mgr, config::Store& cfg,
                                                Flyout::Callbacks cb) {
    HINSTANCE inst = static_cast<HINSTANCE>(hInstance ? hInstance : GetModuleHandleW(nullptr));
    auto win = std::make_unique<Win32FlyoutWindow>(mgr, cfg, std::move(cb));
    win->fly_.scale = 1.0f;
    win->fly_.focusIdx = win->fly_.dragRow = win->fly_.dragTarget = -1;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = flyoutWndProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kFlyoutClass;
    // A second flyout in the same process (the tests make several) reuses the class.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(Errorf("RegisterClassExW flyout failed: %w", Error(win::SystemMessage(GetLastError()))));

    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kFlyoutClass, L"Bexo", WS_POPUP, 0, 0, 304, 280,
                                nullptr, nullptr, inst, nullptr);
    if (!hwnd)
        return std::unexpected(Errorf("CreateWindowExW flyout failed: %w", Error(win::SystemMessage(GetLastError()))));
    win->host_.hwnd = hwnd;
    gWindow = win.get();
    win->ready = true;
    win->host_.ApplyStyling(win->fly_.lightTheme());
    return std::unique_ptr<FlyoutWindow>(std::move(win));
}

}  // namespace bexo::ui
