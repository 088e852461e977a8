#include "ui/taskbar/taskbar_widget.h"

#include <cstdlib>

#include "config/store.h"
#include "ui/draw/palette.h"
#include "ui/taskbar/taskbar_tooltip.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace bexo::ui {

using battery::DeviceBattery;

TaskbarWidgetCore::TaskbarWidgetCore(WidgetHost& host, TaskbarDesktop& desk, WindowRef mainHwnd, WidgetDeps deps,
                                     Callbacks cb)
    : host_(host), desk_(desk), deps_(std::move(deps)), cb_(std::move(cb)) {
    main.hwnd = mainHwnd;
    enabled = deps_.cfg ? deps_.cfg->Get().TaskbarWidget : config::Config{}.TaskbarWidget;
}

TaskbarWidgetCore::~TaskbarWidgetCore() = default;

void TaskbarWidgetCore::Start() {
    host_.ApplyStyling(main.hwnd, light());
    host_.SetTimer(kTimerWidgetSync, kWidgetSyncMs);
    if (enabled) SyncAndShow();
}

bool TaskbarWidgetCore::compact() const {
    return deps_.cfg && deps_.cfg->Get().TaskbarCompact;
}

bool TaskbarWidgetCore::light() const {
    return deps_.registry ? isEffectiveTaskbarLightTheme(deps_.cfg, *deps_.registry)
                          : isEffectiveTaskbarLightTheme(deps_.cfg);
}

Palette TaskbarWidgetCore::palette() const {
    return panelPalette(light(), deps_.look ? *deps_.look : PlatformLook());
}

std::shared_ptr<AccessTree> TaskbarWidgetCore::AccessTreeOf(WindowRef w) {
    widgetWindow* win = find(w);
    if (!win) return nullptr;
    // A reader pressing a device does what a click on it does.
    const WindowRef hwnd = w;
    win->access->Act = [this, hwnd](const AccessNode& n, AccAction a, double, std::string_view) {
        widgetWindow* at = find(hwnd);
        if (!at || a == AccAction::Focus || n.R.W <= 0) return false;
        clickAction(*at, int(n.R.X + n.R.W / 2));
        return true;
    };
    return win->access;
}

std::vector<DeviceBattery> TaskbarWidgetCore::shownDevices() const {
    return taskbarDevicesToShow(deps_.devices ? deps_.devices() : std::vector<DeviceBattery>{}, deps_.cfg);
}

widgetWindow* TaskbarWidgetCore::find(WindowRef w) {
    if (!w) return nullptr;
    for (auto& p : peers)
        if (p.hwnd == w) return &p;
    return main.hwnd == w ? &main : nullptr;
}

void TaskbarWidgetCore::SetMonitorCallbacks(std::function<void(MonitorRef)> toggleOnMon,
                                            std::function<void(MonitorRef, const std::string&)> openDeviceOnMon) {
    cb_.onToggleFlyOnMon = std::move(toggleOnMon);
    cb_.onOpenDeviceOnMon = std::move(openDeviceOnMon);
}

void TaskbarWidgetCore::SetEnabled(bool on) {
    enabled = on;
    if (deps_.cfg) (void)deps_.cfg->SetTaskbarWidget(on);
    if (on) {
        SyncAndShow();
    } else {
        HideTooltip();
        host_.WatchTaskbars({});
        syncedPrint.reset();
        hideAll();
    }
}

void TaskbarWidgetCore::ToggleCompact() {
    if (deps_.cfg) (void)deps_.cfg->SetTaskbarCompact(!compact());
    if (enabled) SyncAndShow();
}

void TaskbarWidgetCore::ResetPosition() {
    if (deps_.cfg) (void)deps_.cfg->SetTaskbarWidgetX(-1);
    if (enabled) SyncAndShow();
}

void TaskbarWidgetCore::RefreshUI() {
    if (enabled) SyncAndShow();
}

void TaskbarWidgetCore::RefreshTheme() {
    const bool l = light();
    if (main.hwnd) host_.ApplyStyling(main.hwnd, l);
    for (auto& p : peers)
        if (p.hwnd) host_.ApplyStyling(p.hwnd, l);
    if (tooltip) tooltip->RefreshTheme();
    if (!enabled) return;
    // A window whose image is already in the new theme is left alone.
    const auto shown = shownDevices();
    updateSurface(main, shown);
    for (auto& p : peers)
        updateSurface(p, shown);
}

void TaskbarWidgetCore::hideWindow(widgetWindow& win) {
    if (!win.hwnd) return;
    host_.HideWindow(win.hwnd);
    win.shown.reset();
}

void TaskbarWidgetCore::hideAll() {
    hideWindow(main);
    hidePeersFrom(0);
}

void TaskbarWidgetCore::hidePeersFrom(size_t index) {
    for (size_t i = index; i < peers.size(); ++i)
        hideWindow(peers[i]);
}

void TaskbarWidgetCore::ensurePeer(size_t index) {
    while (peers.size() < index + 1) {
        widgetWindow p;
        p.hwnd = host_.CreatePeerWindow();
        if (p.hwnd) host_.ApplyStyling(p.hwnd, light());
        peers.push_back(std::move(p));
    }
}

void TaskbarWidgetCore::SyncAndShow() {
    ++syncs;
    pushFailed = false;
    if (!enabled) {
        host_.WatchTaskbars({});  // switched off, it follows nothing
        syncedPrint.reset();
        hideAll();
        return;
    }
    // Every taskbar is watched, the selected ones or not: a change of any may change the selection.
    const auto all = enumerateTaskbars(desk_);
    std::vector<WindowRef> watch;
    for (const auto& t : all) {
        watch.push_back(t.Hwnd);
        if (t.IsPrimary)
            if (WindowRef notify = desk_.FindChildWindow(t.Hwnd, kTrayNotifyClass)) watch.push_back(notify);
    }
    host_.WatchTaskbars(watch);
    syncedPrint = host_.DesktopFingerprint();
    syncedFullscreen = isFullscreenActive(desk_);
    if (syncedFullscreen) {
        if (hiddenFS) return;
        hiddenFS = true;
        HideTooltip();
        hideAll();
        return;
    }
    const config::Config cfg = deps_.cfg ? deps_.cfg->Get() : config::Config{};
    const auto targets = selectTaskbars(all, cfg.TaskbarMonitor);
    if (targets.empty()) {
        hideAll();
        return;
    }
    const auto shown = shownDevices();
    hiddenFS = false;

    // A refresh pass that ends in the middle of a drag leaves the main window where the pointer holds
    // it: placed now, it would jump back to the saved position and a release without a further move
    // would store that instead of where the user dragged it. The next synchronisation after the drag
    // places it.
    if (main.hwnd && !dragging) {
        if (isTaskbarAutoHidden(desk_, targets[0]))
            hideWindow(main);
        else
            placeWindow(main, targets[0], shown, cfg.TaskbarWidgetX, targets[0].IsPrimary);
    }
    for (size_t i = 1; i < targets.size(); ++i) {
        ensurePeer(i - 1);
        widgetWindow& p = peers[i - 1];
        if (!p.hwnd) continue;
        if (isTaskbarAutoHidden(desk_, targets[i]))
            hideWindow(p);
        else
            placeWindow(p, targets[i], shown, -1, false);
    }
    hidePeersFrom(targets.size() - 1);
}

// A pass changes what the bar shows far more often than where it stands, and asking where the taskbars
// are costs calls into the shell (its app-bar state is a message to another process): while every bar
// window is shown and keeps its size, a pass raises each one again where it is (the taskbar comes above
// the bar when it is clicked) and draws it only when its picture changed. The taskbars' own events and
// the slow re-check move it; anything else (hidden, full screen, a drag, a new size) synchronises.
void TaskbarWidgetCore::OnDevicesUpdated() {
    if (!enabled) return;
    if (dragging || hiddenFS || !main.hwnd || !main.shown) {
        SyncAndShow();
        return;
    }
    const auto shown = shownDevices();
    std::vector<widgetWindow*> wins{&main};
    for (auto& p : peers) {
        if (!p.hwnd) continue;
        if (!p.shown) {
            SyncAndShow();
            return;
        }
        wins.push_back(&p);
    }
    for (const widgetWindow* win : wins) {
        const SizeI sz = computeSizeForScale(shown, compact(), win->scale);
        if (sz.W != win->curW || sz.H != win->curH) {
            SyncAndShow();
            return;
        }
    }
    for (widgetWindow* win : wins) {
        host_.SetPos(win->hwnd, win->curX, win->curY, win->curW, win->curH, kPosNoActivate | kPosShowWindow);
        updateSurface(*win, shown);
    }
}

void TaskbarWidgetCore::placeWindow(widgetWindow& win, const taskbarTarget& t, const std::vector<DeviceBattery>& shown,
                                    int64_t savedX, bool useSaved) {
    win.scale = dpiScaleForHwnd(desk_, t.Hwnd);
    const SizeI sz = computeSizeForScale(shown, compact(), win.scale);
    const PointI at = computeWidgetXY(desk_, sz.W, sz.H, win.scale, savedX, useSaved, t);
    win.curX = at.X;
    win.curY = at.Y;
    win.curW = sz.W;
    win.curH = sz.H;
    win.monitorH = t.MonitorH;
    // Raised to the top again at every synchronisation: the taskbar comes above the widget when it is
    // clicked. Moving or raising a layered window does not redraw it.
    host_.SetPos(win.hwnd, at.X, at.Y, sz.W, sz.H, kPosNoActivate | kPosShowWindow);
    updateSurface(win, shown);
}

void TaskbarWidgetCore::updateSurface(widgetWindow& win, const std::vector<DeviceBattery>& shown) {
    if (!win.hwnd || win.curW <= 0 || win.curH <= 0) return;
    const Palette p = palette();
    widgetWindow::imageKey key{win.curW, win.curH, win.scale, p.Light, compact(), p.Text.Pack(), {}};
    for (const auto& d : shown)
        key.Items.emplace_back(d.Type, d.Level, d.LastKnown, d.State);
    // Synchronisations and paints come often; the image is drawn only when something it shows changed.
    if (win.shown && *win.shown == key) return;
    auto c = newCanvas(nullptr, win.curW, win.curH);
    if (!c) {
        pushFailed = true;
        return;
    }
    renderToCanvasEx(*c, shown, p, key.Compact, win.scale);
    taskbarAccessTree(*win.access, shown, key.Compact, win.scale, win.curW, win.curH);
    c->PremultiplyAlpha();
    if (!host_.PushImage(win.hwnd, win.curX, win.curY, *c)) {
        pushFailed = true;
        return;
    }
    win.shown = std::move(key);
    ++paints;
}

bool TaskbarWidgetCore::OnPaint(WindowRef w) {
    widgetWindow* win = find(w);
    if (!win) return false;
    updateSurface(*win, shownDevices());
    return true;
}

void TaskbarWidgetCore::OnDesktopChanged(std::string_view what) {
    auto it = heard.find(what);
    if (it == heard.end()) it = heard.emplace(std::string(what), 0).first;
    ++it->second;
    if (settleArmed) return;
    settleArmed = true;
    host_.SetTimer(kTimerWidgetSettle, kWidgetSettleMs);
}

void TaskbarWidgetCore::OnTimer(int id) {
    if (id == kTimerWidgetSettle) {
        settleArmed = false;
        host_.KillTimer(kTimerWidgetSettle);
    }
    // A drag holds the window where the pointer is; its end asks for the synchronisation it missed.
    if (id == kTimerWidgetSync && !dragging) {
        // The re-check is for shells that report nothing, and a synchronisation asks the system a great
        // deal: while the taskbars are as they were at the last one and no full-screen program came or
        // went, there is nothing to follow.
        if (!syncedPrint || pushFailed || host_.DesktopFingerprint() != syncedPrint ||
            isFullscreenActive(desk_) != syncedFullscreen)
            SyncAndShow();
    } else if (id == kTimerWidgetSettle && !dragging)
        SyncAndShow();
    else if (id == kTimerHoverDwell)
        fireHoverTooltip();
}

bool TaskbarWidgetCore::OnMouseMove(WindowRef w, int clientX) {
    widgetWindow* win = find(w);
    if (!win) return false;
    if (!win->tracking) {
        host_.TrackMouseLeave(w);
        win->hovered = win->tracking = true;
        updateSurface(*win, shownDevices());
    }
    if (win == &main && dragging) {
        const int dx = host_.CursorPos().X - dragStartPt.X;
        if (std::abs(dx) > 5) dragMoved = true;
        if (dragMoved) {
            // Only sideways, and not held inside the taskbar until the next synchronisation.
            main.curX = dragStartWin + dx;
            host_.SetPos(main.hwnd, main.curX, main.curY, 0, 0, kPosNoSize | kPosNoActivate);
        }
        return true;
    }
    updateHoverTooltip(*win, clientX);
    return true;
}

bool TaskbarWidgetCore::OnLButtonDown(WindowRef w) {
    widgetWindow* win = find(w);
    if (!win) return false;
    if (win != &main) return true;  // peers cannot be dragged
    HideTooltip();
    dragStartPt = host_.CursorPos();
    dragging = true;
    dragMoved = false;
    dragStartWin = main.curX;
    host_.SetCapture(main.hwnd, true);
    return true;
}

bool TaskbarWidgetCore::OnLButtonUp(WindowRef w, int clientX) {
    widgetWindow* win = find(w);
    if (!win) return false;
    HideTooltip();
    if (win == &main && dragging) {
        // Cleared before the capture goes, so that the capture-change message it sends finds no drag.
        dragging = false;
        host_.SetCapture(main.hwnd, false);
        // The synchronisation a drag held back, and the window held inside the taskbar again.
        OnDesktopChanged("drag end");
        if (dragMoved) {
            saveDraggedX();
            return true;
        }
    }
    clickAction(*win, clientX);
    return true;
}

bool TaskbarWidgetCore::OnCaptureLost(WindowRef w) {
    widgetWindow* win = find(w);
    if (!win) return false;
    // Another window took the mouse in the middle of a drag (a menu, a dialog, a switch of window):
    // the button-up never comes, and a drag left open would stop the synchronisation for good. The
    // drag ends where it is.
    if (win == &main && dragging) {
        dragging = false;
        if (dragMoved) saveDraggedX();
        OnDesktopChanged("drag end");
    }
    return true;
}

void TaskbarWidgetCore::saveDraggedX() {
    if (!deps_.cfg) return;
    // Stored as the synchronisation will place it: held on the main taskbar. A widget dragged past the
    // left edge would otherwise store a negative x, which means "no saved position", and jump back to
    // its automatic place.
    int x = main.curX;
    const auto targets = selectTaskbars(enumerateTaskbars(desk_), deps_.cfg->Get().TaskbarMonitor);
    if (!targets.empty() && targets[0].IsPrimary) x = clampWidgetX(x, main.curW, targets[0]);
    (void)deps_.cfg->SetTaskbarWidgetX(std::max(x, 0));
}

bool TaskbarWidgetCore::OnRButtonUp(WindowRef w) {
    if (!find(w)) return false;
    if (cb_.onMenu) cb_.onMenu();
    return true;
}

bool TaskbarWidgetCore::OnMButtonUp(WindowRef w) {
    if (!find(w)) return false;
    ToggleCompact();
    return true;
}

bool TaskbarWidgetCore::OnMouseLeave(WindowRef w) {
    widgetWindow* win = find(w);
    if (!win) return false;
    win->hovered = win->tracking = false;
    HideTooltip();
    updateSurface(*win, shownDevices());
    return true;
}

void TaskbarWidgetCore::clickAction(const widgetWindow& win, int clientX) {
    const std::string id = hitTestDeviceAt(shownDevices(), compact(), float(clientX), win.scale);
    if (!id.empty() && cb_.onOpenDeviceOnMon)
        cb_.onOpenDeviceOnMon(win.monitorH, id);
    else if (cb_.onToggleFlyOnMon)
        cb_.onToggleFlyOnMon(win.monitorH);
    else if (cb_.onToggleFly)
        cb_.onToggleFly();
}

void TaskbarWidgetCore::updateHoverTooltip(const widgetWindow& win, int clientX) {
    if (!tooltip || dragging || (deps_.flyoutVisible && deps_.flyoutVisible())) {
        HideTooltip();
        return;
    }
    const DeviceHit hit = hitTestDeviceItem(shownDevices(), compact(), float(clientX), win.scale);
    if (!hit.Found) {
        HideTooltip();
        return;
    }
    if (hit.Device.ID == hoverDevID) return;
    hoverDevID = hit.Device.ID;
    hoverAnchorX = win.curX + int(hit.CenterX);
    hoverAnchorY = win.curY;
    hoverMonH = win.monitorH;
    hoverScale = win.scale;
    if (tooltip->IsVisible()) {
        // From one item to the next while the card is up: no new dwell.
        tooltip->ShowForDevice(hoverAnchorX, hoverAnchorY, hoverMonH, hoverScale, hit.Device);
        return;
    }
    hoverDwellArmd = true;
    host_.SetTimer(kTimerHoverDwell, kHoverDwellMs);
}

void TaskbarWidgetCore::fireHoverTooltip() {
    hoverDwellArmd = false;
    host_.KillTimer(kTimerHoverDwell);
    if (!tooltip || hoverDevID.empty() || dragging || (deps_.flyoutVisible && deps_.flyoutVisible())) return;
    if (!deps_.devices) return;
    for (const auto& d : deps_.devices()) {
        if (d.ID == hoverDevID) {
            tooltip->ShowForDevice(hoverAnchorX, hoverAnchorY, hoverMonH, hoverScale, d);
            return;
        }
    }
}

void TaskbarWidgetCore::HideTooltip() {
    hoverDevID.clear();
    if (hoverDwellArmd) {
        hoverDwellArmd = false;
        host_.KillTimer(kTimerHoverDwell);
    }
    if (tooltip) tooltip->Hide();
}

}  // namespace bexo::ui
