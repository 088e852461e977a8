#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/taskbar/taskbar_discovery.h"

namespace bexo::ui::test {

// A desktop described as data: monitors and top-level or child windows. Handles are 1-based positions
// in the lists, so a test can name them.
class FakeDesktop final : public TaskbarDesktop {
public:
    struct Monitor {
        RectI Rc;
        int Dpi = 96;
        bool InfoFails = false;
    };
    struct Window {
        std::string Class;
        RectI Rc;
        int Monitor = 1;  // 1-based; 0: MonitorFromWindow finds none
        WindowRef Parent = nullptr;
    };
    std::vector<Monitor> monitors;
    std::vector<Window> windows;
    bool hasDpiFunction = true;
    std::optional<int> notificationState = 1;  // QUNS_NOT_PRESENT
    uint32_t appBarState = 0;
    int secondaryLookups = 0;

    static WindowRef Ref(size_t i) { return reinterpret_cast<WindowRef>(uintptr_t(i)); }
    static size_t Pos(const void* p) { return size_t(reinterpret_cast<uintptr_t>(p)); }

    WindowRef Add(const std::string& cls, RectI rc, int monitor = 1, WindowRef parent = nullptr) {
        windows.push_back({cls, rc, monitor, parent});
        return Ref(windows.size());
    }
    // A monitor with a bottom taskbar of the given height and, on the main one, a notification area
    // of the given width at its right end (0: none). Returns the taskbar.
    WindowRef AddMonitorWithTaskbar(RectI mon, int dpi, bool primary, int barH, int notifyW) {
        monitors.push_back({mon, dpi});
        const int m = int(monitors.size());
        WindowRef bar = Add(primary ? "Shell_TrayWnd" : "Shell_SecondaryTrayWnd",
                            {mon.Left, mon.Bottom - barH, mon.Right, mon.Bottom}, m);
        if (notifyW > 0) Add("TrayNotifyWnd", {mon.Right - notifyW, mon.Bottom - barH, mon.Right, mon.Bottom}, m, bar);
        return bar;
    }

    WindowRef FindTopWindow(std::string_view cls, WindowRef after) override {
        if (cls == "Shell_SecondaryTrayWnd") ++secondaryLookups;
        for (size_t i = after ? Pos(after) : 0; i < windows.size(); ++i)
            if (!windows[i].Parent && windows[i].Class == cls) return Ref(i + 1);
        return nullptr;
    }
    WindowRef FindChildWindow(WindowRef parent, std::string_view cls) override {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i].Parent == parent && windows[i].Class == cls) return Ref(i + 1);
        return nullptr;
    }
    const Window* window(WindowRef w) const {
        const size_t i = Pos(w);
        return i >= 1 && i <= windows.size() ? &windows[i - 1] : nullptr;
    }
    std::optional<RectI> WindowRect(WindowRef w) override {
        if (auto* win = window(w)) return win->Rc;
        return std::nullopt;
    }
    MonitorRef MonitorOf(WindowRef w) override {
        auto* win = window(w);
        return win && win->Monitor > 0 ? reinterpret_cast<MonitorRef>(uintptr_t(0x100 + win->Monitor)) : nullptr;
    }
    const Monitor* monitor(MonitorRef m) const {
        const size_t i = Pos(m) - 0x100;
        return i >= 1 && i <= monitors.size() ? &monitors[i - 1] : nullptr;
    }
    std::optional<RectI> MonitorRect(MonitorRef m) override {
        auto* mon = monitor(m);
        if (!mon || mon->InfoFails) return std::nullopt;
        return mon->Rc;
    }
    int WindowDpi(WindowRef w) override {
        if (!hasDpiFunction) return 0;
        auto* win = window(w);
        auto* mon = win ? monitor(MonitorOf(w)) : nullptr;
        return mon ? mon->Dpi : 96;
    }
    std::optional<int> NotificationState() override { return notificationState; }
    uint32_t AppBarState() override { return appBarState; }
};

inline MonitorRef MonitorNo(int i) {
    return reinterpret_cast<MonitorRef>(uintptr_t(0x100 + i));
}

}  // namespace bexo::ui::test
