#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/draw/geometry.h"

namespace bexo::ui {

// A window as the platform names it (HWND on Windows); null is no window.
using WindowRef = void*;

// What the widget asks of the desktop to find the taskbars and decide where it goes. The Win32 adapter
// calls the shell and user32 functions of the same names; tests describe monitor layouts with it.
class TaskbarDesktop {
public:
    virtual ~TaskbarDesktop() = default;
    // FindWindowExW (no parent, after, class, no title): the next top-level window of a class.
    virtual WindowRef FindTopWindow(std::string_view cls, WindowRef after) = 0;
    // FindWindowExW (parent, no previous, class, no title).
    virtual WindowRef FindChildWindow(WindowRef parent, std::string_view cls) = 0;
    virtual std::optional<RectI> WindowRect(WindowRef w) = 0;    // GetWindowRect
    virtual MonitorRef MonitorOf(WindowRef w) = 0;               // MonitorFromWindow, nearest
    virtual std::optional<RectI> MonitorRect(MonitorRef m) = 0;  // GetMonitorInfoW, rcMonitor
    virtual int WindowDpi(WindowRef w) = 0;                      // GetDpiForWindow; 0 without it
    // SHQueryUserNotificationState; none without the function or when the call fails.
    virtual std::optional<int> NotificationState() = 0;
    virtual uint32_t AppBarState() = 0;  // SHAppBarMessage (ABM_GETSTATE)
};

inline constexpr std::string_view kPrimaryTrayClass = "Shell_TrayWnd";
inline constexpr std::string_view kSecondaryTrayClass = "Shell_SecondaryTrayWnd";
inline constexpr std::string_view kTrayNotifyClass = "TrayNotifyWnd";

// One taskbar window found on the desktop.
struct taskbarTarget {
    int Index = 0;  // 1-based, in enumeration order
    WindowRef Hwnd = nullptr;
    bool IsPrimary = false;
    MonitorRef MonitorH = nullptr;
    RectI TrayRc;
    RectI MonRc;  // TrayRc when the monitor cannot be read
    bool operator==(const taskbarTarget&) const = default;
};

// Every taskbar, the main one first.
std::vector<taskbarTarget> enumerateTaskbars(TaskbarDesktop& desk);
// The targets that get a widget for a monitor preference ("primary", "all", "monitor:N"); the first
// carries the main widget window.
std::vector<taskbarTarget> selectTaskbars(const std::vector<taskbarTarget>& list, std::string_view pref);
struct PointI {
    int X = 0, Y = 0;
    bool operator==(const PointI&) const = default;
};
// The widget's top-left corner on a taskbar; savedX -1 is none.
PointI computeWidgetXY(TaskbarDesktop& desk, int w, int h, float scale, int64_t savedX, bool useSaved,
                       const taskbarTarget& t);
// An x held on a taskbar: 6 px inside its edges and its monitor's, for a widget w pixels wide.
int clampWidgetX(int64_t x, int w, const taskbarTarget& t);
// DPI / 96, and 1.0 for a null window, a system without the function or a DPI below 96.
float dpiScaleForHwnd(TaskbarDesktop& desk, WindowRef w);
bool isFullscreenActive(TaskbarDesktop& desk);
bool isTaskbarAutoHidden(TaskbarDesktop& desk, const taskbarTarget& t);

}  // namespace bexo::ui
