#include "ui/taskbar/taskbar_discovery.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace bexo::ui {

namespace {

// Windows keeps at most a handful of secondary taskbars; the walk stops after 16 whatever the shell
// answers, so a shell that keeps handing back windows cannot hold the window thread.
constexpr int kMaxSecondaryTaskbars = 16;

void addTarget(TaskbarDesktop& desk, std::vector<taskbarTarget>& out, WindowRef w, bool primary) {
    if (!w) return;
    auto rc = desk.WindowRect(w);
    if (!rc || rc->Width() < 1 || rc->Height() < 1) return;
    taskbarTarget t;
    t.Hwnd = w;
    t.IsPrimary = primary;
    t.TrayRc = *rc;
    t.MonRc = *rc;
    t.MonitorH = desk.MonitorOf(w);
    if (t.MonitorH) {
        if (auto mon = desk.MonitorRect(t.MonitorH)) t.MonRc = *mon;
    }
    t.Index = int(out.size()) + 1;
    out.push_back(t);
}

// "monitor:" followed by a decimal number and nothing else.
std::optional<int> monitorNumber(std::string_view pref) {
    constexpr std::string_view prefix = "monitor:";
    if (!pref.starts_with(prefix)) return std::nullopt;
    pref.remove_prefix(prefix.size());
    int n = 0;
    auto [end, ec] = std::from_chars(pref.data(), pref.data() + pref.size(), n);
    if (ec != std::errc() || end != pref.data() + pref.size()) return std::nullopt;
    return n;
}

int scaled(float units, float scale) {
    return int(units * scale);
}

}  // namespace

std::vector<taskbarTarget> enumerateTaskbars(TaskbarDesktop& desk) {
    std::vector<taskbarTarget> out;
    addTarget(desk, out, desk.FindTopWindow(kPrimaryTrayClass, nullptr), true);
    WindowRef after = nullptr;
    for (int i = 0; i < kMaxSecondaryTaskbars; ++i) {
        WindowRef w = desk.FindTopWindow(kSecondaryTrayClass, after);
        if (!w) break;
        addTarget(desk, out, w, false);
        after = w;
    }
    return out;
}

std::vector<taskbarTarget> selectTaskbars(const std::vector<taskbarTarget>& list, std::string_view pref) {
    if (list.empty()) return {};
    if (pref == "all") return list;
    if (auto n = monitorNumber(pref); n && *n >= 1 && size_t(*n) <= list.size()) return {list[size_t(*n) - 1]};
    return {list.front()};
}

PointI computeWidgetXY(TaskbarDesktop& desk, int w, int h, float scale, int64_t savedX, bool useSaved,
                       const taskbarTarget& t) {
    PointI p;
    p.Y = t.TrayRc.Top + (t.TrayRc.Height() - h) / 2;
    if (useSaved && savedX >= 0) {
        // The saved position comes from the settings file: a value past any screen is held at the
        // largest coordinate, and the clamp below brings it onto the taskbar.
        p.X = int(std::min<int64_t>(savedX, std::numeric_limits<int>::max()));
    } else if (t.IsPrimary) {
        WindowRef notify = desk.FindChildWindow(t.Hwnd, kTrayNotifyClass);
        auto rc = notify ? desk.WindowRect(notify) : std::nullopt;
        p.X = rc ? rc->Left - w - scaled(8, scale) : t.TrayRc.Right - w - scaled(180, scale);
    } else {
        p.X = t.TrayRc.Right - w - scaled(108, scale);
    }
    p.X = clampWidgetX(p.X, w, t);
    return p;
}

int clampWidgetX(int64_t x, int w, const taskbarTarget& t) {
    const int low = std::max(t.TrayRc.Left, t.MonRc.Left) + 6;
    const int high = std::min(t.TrayRc.Right, t.MonRc.Right) - w - 6;
    int out = int(std::clamp<int64_t>(x, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    out = std::min(high, std::max(out, low));
    // A taskbar narrower than the widget (one docked at the left or right edge) holds it right-aligned;
    // at the left edge of the screen that would push the logo and the first devices off the monitor,
    // so the widget then starts at the monitor's left margin instead.
    if (high < low) out = std::max(out, t.MonRc.Left + 6);
    return out;
}

float dpiScaleForHwnd(TaskbarDesktop& desk, WindowRef w) {
    if (!w) return 1.0f;
    const int dpi = desk.WindowDpi(w);
    return dpi > 95 ? float(dpi) / 96.0f : 1.0f;
}

bool isFullscreenActive(TaskbarDesktop& desk) {
    // QUNS_BUSY (2): a full-screen application; QUNS_RUNNING_D3D_FULL_SCREEN (3). Presentation mode
    // (4) and the quiet states are not full screen.
    auto st = desk.NotificationState();
    return st && (*st == 2 || *st == 3);
}

bool isTaskbarAutoHidden(TaskbarDesktop& desk, const taskbarTarget& t) {
    constexpr uint32_t kAutoHide = 1;  // ABS_AUTOHIDE
    if (!(desk.AppBarState() & kAutoHide)) return false;
    const RectI& tr = t.TrayRc;
    const RectI& mr = t.MonRc;
    const bool visible =
        tr.Top < mr.Bottom - 6 && mr.Top + 6 < tr.Bottom && tr.Left < mr.Right - 6 && mr.Left + 6 < tr.Right;
    return !visible;
}

}  // namespace bexo::ui
