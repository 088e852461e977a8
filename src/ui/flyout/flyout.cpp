#include "ui/flyout/flyout.h"

#include <algorithm>
#include <cmath>

#include "battery/manager.h"
#include "config/store.h"
#include "ui/draw/palette.h"

namespace bexo::ui {

namespace {
// A toggle this soon after a hide is the same click that deactivated (and so hid) the panel.
constexpr Duration kReopenDebounce = std::chrono::milliseconds(220);
constexpr Duration kOpenAnimation = std::chrono::milliseconds(120);
constexpr int kOpenAnimationPeriodMs = 15;
}  // namespace

Flyout::Flyout(FlyoutHost& host, battery::Manager* m, config::Store* c, Callbacks callbacks)
    : mgr(m), cfg(c), cb(std::move(callbacks)), look(&PlatformLook()), host_(host) {
    access.Begin("Bexo", {});
    access.Act = [this](const AccessNode& n, AccAction a, double v, std::string_view text) {
        return accessAct(n, a, v, text);
    };
    access.HitTest = [this](float x, float y) { return hitTest(x, y); };
}
Flyout::~Flyout() = default;

FlyoutSnapshot Flyout::snapshot() const {
    if (!mgr) return {};
    auto s = mgr->Snapshot();
    return {std::move(s.Devices), s.LastScan};
}

bool Flyout::lightTheme() const {
    return isEffectiveAppsLightTheme(cfg);
}

void Flyout::cancelRenameIfActive() {
    if (!renamingID.empty()) cancelInlineRename();
}

void Flyout::enterView(View v) {
    // The keyboard focus stays where it is; when the new screen has no such node, the next paint moves
    // it (endFrame).
    view = v;
    scrollY = 0;
    hoverID.clear();
}

void Flyout::showView(View v, bool activate) {
    enterView(v);
    repositionAndResize(activate);
    if (activate) host_.SetForeground();
    host_.Invalidate();
}

void Flyout::setDetail(std::string id) {
    // The editor lives on its device's detail: once that is no longer shown (closed, hidden from it,
    // left by a drag) the keys it would swallow belong to the panel again.
    if (!renamingID.empty() && id != renamingID) cancelInlineRename();
    // The user looks at this device: it is read now, whatever its turn.
    if (!id.empty() && id != expandedID && mgr) mgr->TriggerRefreshDevice(id);
    expandedID = std::move(id);
    if (!inSettings()) view = cardsView();
}

void Flyout::Show() {
    cancelRenameIfActive();
    expandedID.clear();
    // What the user opens the panel to see is read fresh: every device is asked once.
    if (mgr) mgr->TriggerRefreshAll();
    openAnimated(View::Home);
}

void Flyout::openAnimated(View v) {
    enterView(v);
    // A panel opens with nothing focused; the focus ring shows if it was opened from the keyboard.
    access.FocusKey.clear();
    pendingFocus.clear();
    focusCues = false;
    host_.InitFocusCues();
    int x = 0, y = 0;
    repositionAndResize(false, &x, &y);
    startOpenAnimation(x, y);
}

void Flyout::ShowSettings() {
    cancelRenameIfActive();
    settingsTab = 0;
    openAnimated(View::Settings);
}

void Flyout::Hide() {
    stopOpenAnimation();
    cancelRenameIfActive();
    cancelDrag();
    if (!host_.IsVisible()) return;
    host_.ShowWindow(false);
    lastHideTime = host_.Now();
    hoverID.clear();
    access.FocusKey.clear();
    focusCues = false;
    if (onHide) onHide();
}

bool Flyout::debounced() {
    // The zero time is "never hidden": the first open is never held back.
    return !lastHideTime.IsZero() && host_.Now().Sub(lastHideTime) < kReopenDebounce;
}

void Flyout::ToggleOnMonitor(MonitorRef monitor) {
    if (host_.IsVisible()) {
        Hide();
        return;
    }
    if (debounced()) return;
    anchorMonitorH = monitor;
    Show();
}

void Flyout::ShowDeviceOnMonitor(MonitorRef monitor, const std::string& id) {
    if (id.empty()) {
        ToggleOnMonitor(monitor);
        return;
    }
    if (host_.IsVisible()) {
        if (view == View::Detail && expandedID == id) {
            Hide();
            return;
        }
        cancelRenameIfActive();
        anchorMonitorH = monitor;
        expandedID = id;
        showView(View::Detail, true);
        return;
    }
    if (debounced()) return;
    cancelRenameIfActive();
    anchorMonitorH = monitor;
    expandedID = id;
    openAnimated(View::Detail);
}

void Flyout::RefreshUI() {
    refreshing = false;
    // A rename whose device left the snapshot would otherwise go on unseen, taking Escape, Tab, F5 and
    // the arrows, and Enter would rename a device that is no longer listed.
    if (!renamingID.empty()) {
        auto devices = snapshot().Devices;
        if (std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.ID == renamingID; }))
            cancelInlineRename();
    }
    if (host_.IsVisible()) {
        repositionAndResize(false);
        host_.Invalidate();
    }
}

void Flyout::RefreshTheme() {
    // A change of high contrast or of the text size arrives here too: the next paint reads them afresh,
    // and the size may change with the text.
    host_.ApplyStyling(palette(lightTheme()).Light);
    if (host_.IsVisible()) repositionAndResize(false);
    if (host_.IsVisible()) host_.Invalidate();
}

void Flyout::SetUpdateState(bool checking, bool checked, std::optional<updater::ReleaseInfo> release,
                            std::string checkError) {
    updateChecking = checking;
    updateChecked = checked;
    updateRelease = std::move(release);
    updateCheckError = std::move(checkError);
    if (checking)
        updatePhase = "checking";
    else if (updatePhase == "checking")
        updatePhase.clear();
    if (host_.IsVisible() && inSettings()) host_.Invalidate();
}

void Flyout::SetUpdateProgress(const std::string& phase, int percent) {
    updatePhase = phase;
    updateProgress = percent;
    if (phase != "checking") updateChecking = false;
    if (host_.IsVisible() && inSettings()) host_.Invalidate();
}

void Flyout::OnActivate(bool active) {
    if (!active && !suppressHide) Hide();
}

void Flyout::PaintTo(canvas& c) {
    if (c.w < 1 || c.h < 1) return;
    auto snap = snapshot();
    bool light = lightTheme();
    if (inSettings()) {
        config::Config conf = cfg ? cfg->Get() : config::Config{};
        std::vector<battery::HiddenDeviceInfo> hidden =
            mgr ? mgr->HiddenDevices() : std::vector<battery::HiddenDeviceInfo>{};
        renderSettingsToCanvas(c, settingsPorts.autostartEnabled && settingsPorts.autostartEnabled(), hidden, light,
                               conf);
    } else {
        renderToCanvas(c, snap.Devices, snap.LastScan, light);
    }
    host_.AccessEvents(access.TakeEvents());
}

Palette Flyout::palette(bool light) const {
    return panelPalette(light, *look);
}

std::optional<ScrollThumb> scrollThumb(float bandTop, float bandBottom, float canvasW, float scrollY, float maxScrollY,
                                       float scale) {
    const float band = bandBottom - bandTop;
    if (maxScrollY <= 0 || band <= 0) return std::nullopt;
    // The thumb is to the band what the band is to the whole content, never shorter than 24 dp.
    const float inset = 3 * scale;
    const float track = band - 2 * inset;
    const float h = std::clamp(track * band / (band + maxScrollY), std::min(24 * scale, track), track);
    const float y = bandTop + inset + (track - h) * std::clamp(scrollY / maxScrollY, 0.0f, 1.0f);
    return ScrollThumb{canvasW - 5 * scale, y, 3 * scale, h};
}

void drawScrollThumb(canvas& c, const std::optional<ScrollThumb>& t, const Palette& p) {
    if (!t) return;
    Color ink = p.TextMuted;
    ink.A = 110;
    c.FillRoundedRect(t->X, t->Y, t->W, t->H, t->W / 2, ink);
}

void Flyout::updateScale() {
    const int dpi = host_.Dpi();
    // 0: the system cannot tell a window's DPI.
    dpiScale = dpi < 96 ? 1.0f : float(dpi) / 96.0f;
    scale = dpiScale * float(look->TextScalePercent()) / 100.0f;
}

DesiredHeight flyoutDesiredHeightEx(int n, bool expanded) {
    if (expanded && n > 0) return {508, 0};
    float body;
    if (n <= 0) {
        body = 84;
    } else if (n == 1) {
        body = 90;
    } else {
        int rows = n / 2;
        body = 90 + 10 + float(rows) * 110 + float(rows - 1) * 10;
    }
    float total = body + 52 + 8 + 38;
    if (total > 540) return {540, total - 540};
    return {total, 0};
}

void Flyout::repositionAndResize(bool show, int* outX, int* outY) {
    updateScale();
    auto snap = snapshot();

    RectI work;
    std::optional<RectI> mon;
    if (anchorMonitorH) mon = host_.MonitorWorkArea(anchorMonitorH);
    work = mon ? *mon : host_.PrimaryWorkArea();
    // Larger text grows the whole layout with it, as far as the monitor has room for the panel: its
    // width and the detail screen's fixed height, each with the 12 dp margins.
    if (scale > dpiScale && work.Width() > 0 && work.Height() > 0)
        scale = std::max(dpiScale, std::min({scale, float(work.Width()) / 388.0f, float(work.Height()) / 532.0f}));

    DesiredHeight d;
    if (inSettings()) {
        float avail = std::max(float(work.Height()) / scale - 28, 360.0f);
        int hiddenCount = cfg ? int(cfg->HiddenCount()) : 0;
        d = settingsDesiredHeight(settingsTab, view == View::HiddenList, hiddenCount);
        if (d.H > avail) {
            d.Overflow += d.H - avail;
            d.H = avail;
        }
    } else {
        bool expanded = view == View::Detail && std::any_of(snap.Devices.begin(), snap.Devices.end(),
                                                            [&](const auto& dev) { return dev.ID == expandedID; });
        d = flyoutDesiredHeightEx(int(snap.Devices.size()), expanded);
    }

    maxScrollY = d.Overflow * scale;
    if (maxScrollY == 0)
        scrollY = 0;
    else
        scrollY = std::min(scrollY, maxScrollY);

    int W = int(364 * scale), H = int(d.H * scale), m = int(12 * scale);
    int x = std::max(work.Right - W - m, work.Left + m);
    int y = std::max(work.Bottom - H - m, work.Top + m);
    host_.SetPos(x, y, W, H, show ? kPosShowWindow : kPosNoActivate);
    if (outX) *outX = x;
    if (outY) *outY = y;
}

void Flyout::toggleExpandRow(int i) {
    auto snap = snapshot();
    if (i < 0 || i >= int(snap.Devices.size())) return;
    const auto& id = snap.Devices[size_t(i)].ID;
    setDetail(id == expandedID ? std::string() : id);
    repositionAndResize(false);
    host_.Invalidate();
}

void Flyout::startOpenAnimation(int x, int y) {
    if (onOpen) onOpen();
    stopOpenAnimation();
    if (!host_.AnimationsEnabled()) {
        // The user asked Windows for no animations: the panel is simply there.
        host_.SetPos(x, y, 0, 0, kPosNoSize | kPosNoActivate);
        host_.ShowWindow(true);
        host_.SetForeground();
        host_.Invalidate();
        return;
    }
    animActive = true;
    animStart = host_.Now();
    animTargetX = x;
    animTargetY = y;
    animSlidePx = std::max(10, int(14 * scale));
    host_.SetLayered(true);
    host_.SetAlpha(0);
    host_.SetPos(x, y + animSlidePx, 0, 0, kPosNoSize | kPosNoActivate);
    host_.ShowWindow(true);
    host_.SetForeground();
    // The first frame is painted while the window is still fully transparent.
    host_.Invalidate();
    host_.UpdateNow();
    host_.SetTimer(kTimerOpenAnimation, kOpenAnimationPeriodMs);
}

void Flyout::stepOpenAnimation() {
    if (!animActive) {
        host_.KillTimer(kTimerOpenAnimation);
        return;
    }
    double t = double(host_.Now().Sub(animStart).count()) / double(kOpenAnimation.count());
    if (t >= 1) {
        finishOpenAnimation();
        return;
    }
    t = std::max(t, 0.0);
    double e = 1 - std::pow(1 - t, 3);  // ease-out cubic
    int alpha = int(255 * e) & 0xFF;
    if (alpha < 12) alpha = 12;
    host_.SetAlpha(uint8_t(alpha));
    host_.SetPos(animTargetX, animTargetY + int((1 - e) * animSlidePx), 0, 0, kPosNoSize | kPosNoActivate);
}

void Flyout::finishOpenAnimation() {
    animActive = false;
    host_.KillTimer(kTimerOpenAnimation);
    host_.SetPos(animTargetX, animTargetY, 0, 0, kPosNoSize | kPosNoActivate);
    host_.SetAlpha(255);
    host_.SetLayered(false);
    host_.Invalidate();
}

void Flyout::stopOpenAnimation() {
    if (!animActive) return;
    animActive = false;
    host_.KillTimer(kTimerOpenAnimation);
    host_.SetLayered(false);
}

}  // namespace bexo::ui
