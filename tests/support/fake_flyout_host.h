#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/time.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"
#include "ui/menu.h"

namespace bexo::test {

// A FlyoutHost that records what the flyout asks of its window and answers from settable state.
// Tests drive the flyout message by message over it; nothing here touches a real window.
class FakeFlyoutHost : public ui::FlyoutHost {
public:
    struct PosCall {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t flags = 0;
    };

    // The window.
    bool visible = false;
    std::vector<bool> showCalls;  // every ShowWindow, in order
    std::optional<PosCall> lastPos;
    std::vector<PosCall> posCalls;
    int foregroundCalls = 0;
    int invalidations = 0;
    int updates = 0;
    bool layered = false;
    int layeredChanges = 0;
    std::optional<uint8_t> alpha;
    std::vector<uint8_t> alphaCalls;
    std::vector<bool> stylingCalls;              // the light flag of every ApplyStyling
    std::map<int, int> timers;                   // id -> period of the timers running now
    std::vector<std::pair<int, int>> timerSets;  // every SetTimer (id, period)
    std::vector<int> timerKills;                 // every KillTimer id
    bool captured = false;
    int mouseLeaveRequests = 0;
    int clientW = 0, clientH = 0;  // 0: follow the last SetPos size

    // The desktop.
    int dpi = 96;
    ui::RectI primaryWork{0, 0, 1920, 1040};
    std::map<ui::MonitorRef, ui::RectI> monitorWork;  // monitors without an entry have no info
    Time now = Time::FromCivil(2025, 3, 1, 8, 0, 0);

    // Menus: each TrackMenu records the menu and answers the next scripted command (0 when none).
    std::vector<ui::Menu> menusShown;
    std::deque<uint32_t> menuAnswers;
    // Called inside TrackMenu, after recording, before answering (e.g. to check state while modal).
    std::function<void(const ui::Menu&)> onTrackMenu;

    std::string clipboard;
    std::vector<std::string> opened;

    // Accessibility: the events of every painted frame, the notifications, the focus-cue requests.
    std::vector<ui::AccEvent> accessEvents;
    std::vector<std::string> announced;
    bool canAnnounce = true;
    int focusCueShows = 0, focusCueInits = 0;

    void Advance(Duration d) { now = now.Add(d); }
    bool TimerRunning(int id) const { return timers.count(id) != 0; }

    // ui::FlyoutHost
    bool IsVisible() override { return visible; }
    void ShowWindow(bool show) override {
        visible = show;
        showCalls.push_back(show);
    }
    void SetPos(int x, int y, int w, int h, uint32_t flags) override {
        PosCall p{x, y, w, h, flags};
        if ((flags & ui::kPosNoSize) && lastPos) {
            p.w = lastPos->w;
            p.h = lastPos->h;
        }
        lastPos = p;
        posCalls.push_back({x, y, w, h, flags});
        if (flags & ui::kPosShowWindow) visible = true;
    }
    void SetForeground() override { ++foregroundCalls; }
    void Invalidate() override { ++invalidations; }
    void UpdateNow() override { ++updates; }
    void SetLayered(bool on) override {
        if (on != layered) ++layeredChanges;
        layered = on;
    }
    void SetAlpha(uint8_t a) override {
        alpha = a;
        alphaCalls.push_back(a);
    }
    void ApplyStyling(bool light) override { stylingCalls.push_back(light); }
    void SetTimer(int id, int periodMs) override {
        timers[id] = periodMs;
        timerSets.emplace_back(id, periodMs);
    }
    void KillTimer(int id) override {
        timers.erase(id);
        timerKills.push_back(id);
    }
    void SetCapture(bool on) override { captured = on; }
    void TrackMouseLeave() override { ++mouseLeaveRequests; }
    int ClientWidth() override { return clientW ? clientW : (lastPos ? lastPos->w : 0); }
    int ClientHeight() override { return clientH ? clientH : (lastPos ? lastPos->h : 0); }

    int Dpi() override { return dpi; }
    std::optional<ui::RectI> MonitorWorkArea(ui::MonitorRef m) override {
        auto it = monitorWork.find(m);
        if (it == monitorWork.end()) return std::nullopt;
        return it->second;
    }
    ui::RectI PrimaryWorkArea() override { return primaryWork; }
    Time Now() override { return now; }
    bool animations = true;
    bool AnimationsEnabled() override { return animations; }

    uint32_t TrackMenu(const ui::Menu& menu) override {
        menusShown.push_back(menu);
        if (onTrackMenu) onTrackMenu(menu);
        if (menuAnswers.empty()) return 0;
        uint32_t id = menuAnswers.front();
        menuAnswers.pop_front();
        return id;
    }
    std::string ReadClipboardText() override { return clipboard; }
    void WriteClipboardText(const std::string& text) override { clipboard = text; }
    bool shift = false, ctrl = false;
    bool ShiftDown() override { return shift; }
    bool CtrlDown() override { return ctrl; }
    void OpenWithShell(const std::string& target) override { opened.push_back(target); }

    void AccessEvents(const std::vector<ui::AccEvent>& events) override {
        accessEvents.insert(accessEvents.end(), events.begin(), events.end());
    }
    bool Announce(std::string_view text) override {
        if (!canAnnounce) return false;
        announced.emplace_back(text);
        return true;
    }
    void ShowFocusCues() override { ++focusCueShows; }
    void InitFocusCues() override { ++focusCueInits; }
};

// A system look with settable answers (high contrast with its colours, text size, focus border).
class FakeLook : public ui::SystemLook {
public:
    bool highContrast = false;
    std::map<int, ui::Color> colors;  // GetSysColor by index; black when absent
    int textScale = 100;
    int focusBorder = 1;

    bool HighContrast() override { return highContrast; }
    ui::Color SysColor(int index) override {
        auto it = colors.find(index);
        return it == colors.end() ? ui::Color{0, 0, 0, 255} : it->second;
    }
    int TextScalePercent() override { return textScale; }
    int FocusBorder() override { return focusBorder; }

    // The two classic contrast themes.
    void Black() {
        highContrast = true;
        colors = {{ui::kColorWindow, {0, 0, 0, 255}},
                  {ui::kColorWindowText, {255, 255, 255, 255}},
                  {ui::kColorHighlight, {0x1A, 0xEB, 0xFF, 255}},
                  {ui::kColorHighlightText, {0, 0, 0, 255}},
                  {ui::kColorBtnFace, {0, 0, 0, 255}},
                  {ui::kColorGrayText, {0x3F, 0xF2, 0x3F, 255}},
                  {ui::kColorHotLight, {0xFF, 0xFF, 0x00, 255}}};
    }
    void White() {
        highContrast = true;
        colors = {{ui::kColorWindow, {255, 255, 255, 255}},       {ui::kColorWindowText, {0, 0, 0, 255}},
                  {ui::kColorHighlight, {0x37, 0x00, 0x6E, 255}}, {ui::kColorHighlightText, {255, 255, 255, 255}},
                  {ui::kColorBtnFace, {255, 255, 255, 255}},      {ui::kColorGrayText, {0x60, 0x00, 0x00, 255}},
                  {ui::kColorHotLight, {0x00, 0x00, 0x9F, 255}}};
    }
};

// The texts of a menu in order, submenus flattened after their "Name >" line, separators as "-" and
// checked items with a "* " prefix (handy for asserting what was offered).
inline std::vector<std::string> MenuTexts(const ui::Menu& m) {
    std::vector<std::string> out;
    auto walk = [&](auto& self, const std::vector<ui::MenuItem>& items) -> void {
        for (const auto& it : items) {
            if (it.kind == ui::MenuItem::Kind::Separator) {
                out.push_back("-");
            } else if (it.kind == ui::MenuItem::Kind::Submenu) {
                out.push_back(it.text + " >");
                self(self, it.items);
            } else {
                out.push_back(it.checked ? "* " + it.text : it.text);
            }
        }
    };
    walk(walk, m.items);
    return out;
}

}  // namespace bexo::test
