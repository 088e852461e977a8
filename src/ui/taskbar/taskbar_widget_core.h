#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/registry.h"
#include "battery/device.h"
#include "ui/access/access.h"
#include "ui/draw/canvas.h"
#include "ui/draw/palette.h"
#include "ui/taskbar/taskbar_discovery.h"
#include "ui/taskbar/taskbar_tooltip.h"
#include "ui/taskbar/taskbar_widget.h"

namespace bexo::config {
class Store;
}

namespace bexo::ui {

struct Palette;

// Timers of the main widget window. The widget follows the taskbar when the desktop tells it something
// changed (OnDesktopChanged); the slow re-check is for shells that tell nothing.
inline constexpr int kTimerWidgetSync = 10;    // every 30 s: the safety re-check
inline constexpr int kTimerHoverDwell = 11;    // 320 ms: the pointer rested on a device
inline constexpr int kTimerWidgetSettle = 12;  // once, 50 ms after a change: one synchronisation for a burst
inline constexpr int kWidgetSyncMs = 30000;
inline constexpr int kHoverDwellMs = 320;
inline constexpr int kWidgetSettleMs = 50;

// What the widget asks of its windows; the Win32 adapter (taskbar_widget_win32.cpp) is the real one and
// tests record the calls.
class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    // A peer window exactly like the main one; null when it cannot be made.
    virtual WindowRef CreatePeerWindow() = 0;
    virtual void ApplyStyling(WindowRef w, bool light) = 0;                              // the three DWM attributes
    virtual void HideWindow(WindowRef w) = 0;                                            // ShowWindow (SW_HIDE)
    virtual void SetPos(WindowRef w, int x, int y, int cx, int cy, uint32_t flags) = 0;  // HWND_TOPMOST
    // UpdateLayeredWindow of a premultiplied image at (x, y) from the screen DC; false when there is no
    // screen DC (the window keeps its previous image).
    virtual bool PushImage(WindowRef w, int x, int y, const canvas& img) = 0;
    virtual void SetTimer(int id, int periodMs) = 0;  // on the main window; a running timer restarts
    virtual void KillTimer(int id) = 0;
    virtual void SetCapture(WindowRef w, bool on) = 0;  // SetCapture / ReleaseCapture
    virtual void TrackMouseLeave(WindowRef w) = 0;      // TrackMouseEvent (TME_LEAVE)
    virtual PointI CursorPos() = 0;                     // GetCursorPos
    // After every synchronisation: the taskbar windows found and their notification areas, whose moves,
    // showing and hiding are to be reported through OnDesktopChanged (none: no taskbar to follow).
    virtual void WatchTaskbars(const std::vector<WindowRef>& windows) = 0;
    // A digest of what a synchronisation would find of the windows last watched: their rectangles,
    // whether they are shown and their DPI. Far cheaper than a synchronisation; none when it cannot
    // tell (nothing watched).
    virtual std::optional<uint64_t> DesktopFingerprint() = 0;
};

// The devices the widget shows: those shown on the bar with a level (current or last known), at most 4.
std::vector<battery::DeviceBattery> taskbarDevicesToShow(const std::vector<battery::DeviceBattery>& devices,
                                                         const config::Store* cfg);
struct SizeI {
    int W = 0, H = 0;
    bool operator==(const SizeI&) const = default;
};
// Widget size for the devices it shows (already filtered).
SizeI computeSizeForScale(const std::vector<battery::DeviceBattery>& shown, bool compact, float s);
// The compact bar's one text, the lowest level, in the colour of that device's state.
struct CompactLevel {
    std::string Text;
    Color Ink;
};
CompactLevel compactLevel(const std::vector<battery::DeviceBattery>& shown, const Palette& p);
// Where an item's full or charging mark starts, for the item at itemX with that level text.
float stateMarkX(canvas& c, std::string_view levelText, float itemX, float s);
// One widget image over the devices it shows (already filtered); straight alpha.
void renderToCanvasEx(canvas& c, const std::vector<battery::DeviceBattery>& shown, bool light, bool compact, float s,
                      bool hovered);
void renderToCanvasEx(canvas& c, const std::vector<battery::DeviceBattery>& shown, const Palette& p, bool compact,
                      float s);
// The accessible tree of a widget image of w x h pixels: each device a button over its hit range (the
// compact image one text with the lowest level).
void taskbarAccessTree(AccessTree& tree, const std::vector<battery::DeviceBattery>& shown, bool compact, float s, int w,
                       int h);
struct DeviceHit {
    bool Found = false;
    battery::DeviceBattery Device;
    float CenterX = 0;
};
DeviceHit hitTestDeviceItem(const std::vector<battery::DeviceBattery>& shown, bool compact, float x, float s);
std::string hitTestDeviceAt(const std::vector<battery::DeviceBattery>& shown, bool compact, float x, float s);

// One widget window: the main one or a peer on a further taskbar.
struct widgetWindow {
    WindowRef hwnd = nullptr;
    float scale = 1.0f;
    bool hovered = false;
    bool tracking = false;
    MonitorRef monitorH = nullptr;
    int curX = 0, curY = 0, curW = 0, curH = 0;
    // What the window shows now; none while hidden or before the first image. An image equal to it is
    // not drawn or pushed again.
    struct imageKey {
        int W = 0, H = 0;
        float Scale = 0;
        bool Light = false, Compact = false;
        uint32_t Ink = 0;  // the text colour: a change of high contrast or its colours redraws
        // Type, level, last known level and state of each device.
        std::vector<std::tuple<battery::DeviceType, int64_t, int64_t, battery::ChargeState>> Items;
        bool operator==(const imageKey&) const = default;
    };
    std::optional<imageKey> shown;
    // What screen readers read of the image shown (its owner keeps it where the window's access finds it).
    std::shared_ptr<AccessTree> access = std::make_shared<AccessTree>();
};

// Everything the widget reads besides its windows.
struct WidgetDeps {
    std::function<std::vector<battery::DeviceBattery>()> devices;  // a fresh snapshot, in display order
    config::Store* cfg = nullptr;                                  // null: the defaults, nothing stored
    reg::UserRegistry* registry = nullptr;                         // the theme switches
    std::function<bool()> flyoutVisible;                           // unset: never visible
    SystemLook* look = nullptr;                                    // high contrast; null: the system's
};

// The widget's behaviour, portable over its host: placement at every synchronisation, the layered
// images, drag, hover and clicks. The window procedure hands each message to the matching On* method.
class TaskbarWidgetCore : public TaskbarWidget {
public:
    TaskbarWidgetCore(WidgetHost& host, TaskbarDesktop& desk, WindowRef mainHwnd, WidgetDeps deps, Callbacks cb);
    ~TaskbarWidgetCore() override;
    // The hover card, when its window could be made; set before Start.
    void SetTooltip(TaskbarTooltip* t) { tooltip = t; }
    // Styles the main window, starts the synchronisation timer and shows the widget when it is on.
    void Start();

    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool on) override;
    void ToggleCompact() override;
    void ResetPosition() override;
    void RefreshUI() override;
    void RefreshTheme() override;
    void SyncAndShow() override;
    void OnDevicesUpdated() override;
    void HideTooltip() override;
    void SetMonitorCallbacks(std::function<void(MonitorRef)> toggleOnMon,
                             std::function<void(MonitorRef, const std::string&)> openDeviceOnMon) override;

    // Something that may move or hide the widget happened on the desktop: a taskbar moved, showed or hid,
    // the shell announced an app-bar change or a full-screen program, the displays, the DPI or the work
    // area changed. A burst of these gives one synchronisation a moment later.
    void OnDesktopChanged(std::string_view what);

    // Window messages; false when the window is none of the widget's.
    bool OnPaint(WindowRef w);
    void OnTimer(int id);
    bool OnMouseMove(WindowRef w, int clientX);
    bool OnLButtonDown(WindowRef w);
    bool OnLButtonUp(WindowRef w, int clientX);
    bool OnRButtonUp(WindowRef w);
    bool OnMButtonUp(WindowRef w);
    bool OnMouseLeave(WindowRef w);
    bool OnCaptureLost(WindowRef w);  // WM_CAPTURECHANGED
    // The accessible tree of one of the widget's windows, or null.
    std::shared_ptr<AccessTree> AccessTreeOf(WindowRef w);

    // State, as the tests see it.
    widgetWindow main;
    std::vector<widgetWindow> peers;  // peer i serves the (i + 2)-th selected taskbar
    bool enabled = false;
    bool hiddenFS = false;
    TaskbarTooltip* tooltip = nullptr;
    std::string hoverDevID;
    int hoverAnchorX = 0, hoverAnchorY = 0;
    MonitorRef hoverMonH = nullptr;
    float hoverScale = 1.0f;
    bool hoverDwellArmd = false;
    bool dragging = false, dragMoved = false;
    PointI dragStartPt;
    int dragStartWin = 0;
    bool settleArmed = false;
    // The desktop's digest and whether a full-screen program was up when the last synchronisation ran;
    // the slow re-check synchronises only when either differs (or there was no digest, or an image
    // could not be pushed since).
    std::optional<uint64_t> syncedPrint;
    bool syncedFullscreen = false;
    bool pushFailed = false;
    int paints = 0;                                 // images drawn and pushed, all windows
    int syncs = 0;                                  // synchronisations run
    std::map<std::string, int, std::less<>> heard;  // the desktop changes reported, by what reported them

private:
    widgetWindow* find(WindowRef w);
    bool compact() const;
    bool light() const;
    Palette palette() const;
    void hideWindow(widgetWindow& win);
    void hideAll();
    void hidePeersFrom(size_t index);
    void ensurePeer(size_t index);
    void placeWindow(widgetWindow& win, const taskbarTarget& t, const std::vector<battery::DeviceBattery>& shown,
                     int64_t savedX, bool useSaved);
    void updateSurface(widgetWindow& win, const std::vector<battery::DeviceBattery>& shown);
    void updateHoverTooltip(const widgetWindow& win, int clientX);
    void fireHoverTooltip();
    void clickAction(const widgetWindow& win, int clientX);
    void saveDraggedX();
    std::vector<battery::DeviceBattery> shownDevices() const;

    WidgetHost& host_;
    TaskbarDesktop& desk_;
    WidgetDeps deps_;
    Callbacks cb_;
};

}  // namespace bexo::ui
