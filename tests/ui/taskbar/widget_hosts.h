/*
 * Stands in for the system's windows behind the taskbar widget and its tooltip. The calls that
 * would move, show, hide or paint a window change plain public fields instead, which a test reads
 * as the state on screen. Other fields work the opposite way: the test sets the cursor, the
 * desktop digest, the work areas or a failure, and the code under test gets them as answers.
 * Timers are only noted, so a test has to deliver their ticks itself.
 */
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "ui/taskbar/taskbar_tooltip.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace bexo::ui::test {

// The widget's windows as a record: what is shown where, the images pushed, the timers that run.
class RecordingWidgetHost final : public WidgetHost {
public:
    struct Win {
        bool visible = false;
        RectI rc;
        std::optional<bool> light;  // the last styling
        int pushes = 0;
        Image image;  // premultiplied, as pushed
    };
    // An entry appears at the first call that names a window, hidden and with an empty rectangle.
    std::map<WindowRef, Win> wins;
    // Starting a running timer again replaces its period here but still adds to timerStarts, which
    // is how a needless restart is noticed.
    std::map<int, int> timers;  // running: id -> period
    int timerStarts = 0;
    WindowRef capture = nullptr;
    PointI cursor;
    int peersMade = 0;
    bool failPeers = false;
    bool failPushes = false;  // as without a screen DC
    int hideCalls = 0, setPosCalls = 0;

    WindowRef CreatePeerWindow() override {
        // A refused peer is not counted, so the first one made gets 2001 whatever failed before.
        if (failPeers) return nullptr;
        ++peersMade;
        return reinterpret_cast<WindowRef>(uintptr_t(2000 + peersMade));
    }
    void ApplyStyling(WindowRef w, bool light) override { wins[w].light = light; }
    void HideWindow(WindowRef w) override {
        ++hideCalls;
        wins[w].visible = false;
    }
    void SetPos(WindowRef w, int x, int y, int cx, int cy, uint32_t flags) override {
        ++setPosCalls;
        Win& win = wins[w];
        // A pure move passes no usable size, so the recorded one is kept: a window at 1526 to 1692
        // moved to 1426 ends at 1592.
        if (flags & kPosNoSize) {
            cx = win.rc.Width();
            cy = win.rc.Height();
        }
        win.rc = {x, y, x + cx, y + cy};
        if (flags & kPosShowWindow) win.visible = true;
    }
    bool PushImage(WindowRef w, int x, int y, const canvas& img) override {
        // A failed push leaves rectangle, image and count as they were, like a window that still
        // shows its old picture.
        if (failPushes) return false;
        Win& win = wins[w];
        win.rc = {x, y, x + img.w, y + img.h};
        win.image = img.ToImage();
        ++win.pushes;
        return true;
    }
    void SetTimer(int id, int periodMs) override {
        timers[id] = periodMs;
        ++timerStarts;
    }
    void KillTimer(int id) override { timers.erase(id); }
    void SetCapture(WindowRef w, bool on) override { capture = on ? w : nullptr; }
    void TrackMouseLeave(WindowRef) override {}
    PointI CursorPos() override { return cursor; }
    std::vector<WindowRef> watched;
    void WatchTaskbars(const std::vector<WindowRef>& windows) override { watched = windows; }
    // What the desktop's digest says; none (the default) is a host that cannot tell, which the re-check
    // always synchronises over.
    std::optional<uint64_t> fingerprint;
    int fingerprints = 0;
    std::optional<uint64_t> DesktopFingerprint() override {
        ++fingerprints;
        return fingerprint;
    }
};

class RecordingTooltipHost final : public TooltipHost {
public:
    bool visible = false;
    RectI rc;
    int repaints = 0;
    std::optional<bool> light;
    std::map<MonitorRef, RectI> workAreas;
    RectI primary{0, 0, 1920, 1040};

    void ApplyStyling(bool l) override { light = l; }
    void SetPos(int x, int y, int w, int h, uint32_t flags) override {
        rc = {x, y, x + w, y + h};
        if (flags & kPosShowWindow) visible = true;
    }
    void Repaint() override { ++repaints; }
    void HideWindow() override { visible = false; }
    std::optional<RectI> MonitorWorkArea(MonitorRef m) override {
        auto it = workAreas.find(m);
        // A monitor the test has not listed has no work area, which leaves it to the caller to
        // fall back.
        if (it == workAreas.end()) return std::nullopt;
        return it->second;
    }
    RectI PrimaryWorkArea() override { return primary; }
};

}  // namespace bexo::ui::test
