#include "ui/tray/tray_app.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "base/format.h"
#include "base/utf.h"
#include "battery/manager.h"
#include "battery/status.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "ui/flyout/flyout.h"
#include "ui/taskbar/taskbar_widget.h"
#include "ui/tray/update_flow.h"

namespace bexo::ui {

using battery::DeviceBattery;
using battery::LowAlertEvent;

void copyUTF16(char16_t* buffer, size_t n, const std::string& text) {
    if (n == 0) return;
    std::u16string w = utf::ToUtf16(text);
    w.push_back(u'\0');
    if (w.size() > n) {
        w.resize(n);
        w[n - 1] = u'\0';
    }
    std::copy(w.begin(), w.end(), buffer);
}

bool IsSuppressingNotificationState(std::optional<int> state) {
    if (!state) return false;
    switch (*state) {
        case 2:  // busy: a full-screen program
        case 3:  // a full-screen Direct3D program
        case 4:  // presentation mode
        case 6:  // quiet time
            return true;
        default:
            return false;
    }
}

Menu BuildTrayMenu(const config::Config& cfg, bool autostartEnabled, size_t hiddenCount) {
    const auto& t = i18n::T();
    Menu m;
    auto add = [&m](uint32_t id, std::string_view text, bool checked = false) {
        m.items.push_back(MenuItem::Command(id, std::string(text), checked));
    };
    add(cmdOpenPanel, t.CtxOpenPanel);
    add(cmdRefreshNow, t.CtxRefreshNow);
    m.items.push_back(MenuItem::Separator());
    add(cmdShowTaskbarBar, t.CtxShowTaskbarBar, cfg.TaskbarWidget);
    add(cmdUltraCompactBar, t.CtxUltraCompactBar, cfg.TaskbarCompact);
    add(cmdResetBarPosition, t.CtxResetBarPosition);
    add(cmdTaskbarSettings, t.CtxTaskbarSettings);
    m.items.push_back(MenuItem::Separator());
    add(cmdStartWithWindows, t.RowStartWithWindows, autostartEnabled);
    add(cmdLowBatteryAlert, Sprintf(t.CtxLowBatteryAlert, cfg.LowBatteryPercent), cfg.LowBatteryAlert);
    add(cmdFullChargeAlert, t.CtxFullChargeAlert, cfg.FullChargeAlert);
    add(cmdHideOffline,
        cfg.AutoHideOfflineMin > 0 ? Sprintf(t.CtxHideOfflineAfter, cfg.AutoHideOfflineMin)
                                   : std::string(t.CtxHideOfflineAfter15),
        cfg.AutoHideOfflineMin > 0);
    if (hiddenCount > 0) add(cmdRestoreHidden, Sprintf(t.RestoreCountN, hiddenCount));
    add(cmdSettings, t.CtxSettings);
    m.items.push_back(MenuItem::Separator());
    add(cmdQuit, t.TabQuit);
    return m;
}

TrayApp::TrayApp(TrayPort& port, battery::Manager& mgr, config::Store& cfg) : port_(port), mgr_(mgr), cfg_(cfg) {}

void TrayApp::Start() {
    SetToastActionHandler([this](const std::string& action, const std::string& id) { QueueToastAction(action, id); });
    addTrayIcon();
    mgr_.SetCallbacks([this](const std::vector<DeviceBattery>&) { port_.Post(msgDevicesUpdated); },
                      [this](const DeviceBattery& d, battery::AlertTier tier) { QueueLowAlert(d, tier); },
                      [this](const DeviceBattery& d) { QueueFullAlert(d); });
    mgr_.Start();
    port_.SetTimer(timerMemoryTrim, 5000);
    if (cfg_.Get().AutoCheckUpdates) port_.SetTimer(timerUpdateCheck, 30000);
}

void TrayApp::Finish() {
    mgr_.Stop();
    removeTrayIcon();
    // The handler reaches this object; clicks after the end have nowhere to go.
    SetToastActionHandler(nullptr);
}

void TrayApp::Quit() {
    port_.ReleaseToasts();
    removeTrayIcon();
    port_.PostQuit();
}

void TrayApp::QueueLowAlert(const DeviceBattery& d, battery::AlertTier tier) {
    {
        std::lock_guard lock(alertMu_);
        lowAlertQueue_.push_back({d, tier});
    }
    port_.Post(msgLowAlert);
}

void TrayApp::QueueFullAlert(const DeviceBattery& d) {
    {
        std::lock_guard lock(alertMu_);
        fullAlertQueue_.push_back(d);
    }
    port_.Post(msgFullAlert);
}

void TrayApp::QueueToastAction(const std::string& action, const std::string& id) {
    {
        std::lock_guard lock(alertMu_);
        toastActionQ_.emplace_back(action, id);
    }
    port_.Post(msgToastAction);
}

size_t TrayApp::deferredCount() const {
    std::lock_guard lock(alertMu_);
    return deferredLow_.size() + deferredFull_.size();
}

// ---- the icon

void TrayApp::installIcon(void* icon) {
    if (currentIcon_ && currentIcon_ != icon) port_.DestroyTrayIcon(currentIcon_);
    currentIcon_ = icon;
}

void* TrayApp::makeIcon() {
    // White vanishes on a light taskbar (1.16:1 on Windows 11's default one).
    iconDark_ = port_.TaskbarLight();
    return port_.CreateTrayIcon(iconDark_);
}

void TrayApp::addTrayIcon() {
    installIcon(makeIcon());
    NotifyCall c;
    c.Op = NotifyOp::Add;
    c.Flags = kNifMessage | kNifIcon | kNifTip | kNifGuid;
    c.Icon = currentIcon_;
    c.Tip = i18n::T().TrayLoading;
    bool ok = port_.Notify(c);
    if (!ok) {
        // A shell that refuses the GUID form gets the plain one.
        c.Flags = kNifMessage | kNifIcon | kNifTip;
        ok = port_.Notify(c);
    }
    trayAdded_ = ok;
    // Explorer is often not up yet at logon: retry every second until it takes the icon.
    if (ok)
        port_.KillTimer(timerTrayRetry);
    else
        port_.SetTimer(timerTrayRetry, 1000);
    // The shell forgets the version with the icon, so it is asked for after every add. A shell that
    // refuses it keeps sending plain button messages, which are then read the old way.
    version4_ = false;
    if (ok) {
        NotifyCall v;
        v.Op = NotifyOp::SetVersion;
        v.Flags = c.Flags & kNifGuid;  // the icon is named the way the add named it
        version4_ = port_.Notify(v);
    }
}

void TrayApp::removeTrayIcon() {
    if (trayAdded_) {
        NotifyCall c;
        c.Op = NotifyOp::Delete;
        c.Flags = kNifGuid;
        port_.Notify(c);
        c.Flags = 0;
        port_.Notify(c);
        trayAdded_ = false;
    }
    if (currentIcon_) {
        port_.DestroyTrayIcon(currentIcon_);
        currentIcon_ = nullptr;
    }
}

void TrayApp::updateTrayFromSnapshot() {
    if (!trayAdded_) addTrayIcon();
    const auto snap = mgr_.Snapshot();
    installIcon(makeIcon());
    if (trayAdded_) {
        NotifyCall c;
        c.Op = NotifyOp::Modify;
        c.Flags = kNifIcon | kNifTip | kNifGuid;
        c.Icon = currentIcon_;
        c.Tip = battery::TooltipSummary(snap.Devices);
        if (!port_.Notify(c)) {
            c.Flags = kNifIcon | kNifTip;
            port_.Notify(c);
        }
    }
    if (flyout_) flyout_->RefreshUI();
    if (widget_ && widget_->IsEnabled()) widget_->OnDevicesUpdated();
}

void TrayApp::OnTaskbarCreated() {
    // Explorer restarted and forgot our icon. The message may also come while the shell still holds it
    // (Wine's shell does); an add of an icon it holds fails, and the one-second retry would then go on
    // for ever with the tooltip never updated again. Deleting first makes the add start clean; after a
    // real restart the delete simply fails.
    NotifyCall del;
    del.Op = NotifyOp::Delete;
    del.Flags = kNifGuid;
    port_.Notify(del);
    del.Flags = 0;
    port_.Notify(del);
    trayAdded_ = false;
    addTrayIcon();
    updateTrayFromSnapshot();
    // A new shell has new taskbars: the bar is placed on them afresh.
    if (widget_ && widget_->IsEnabled()) widget_->SyncAndShow();
}

void TrayApp::OnTrayCallback(uint32_t event) {
    // With version 4 the shell sends the button messages and then the meaning of the click (NIN_SELECT
    // after the left button, WM_CONTEXTMENU after the right one); acting on both would toggle twice.
    const bool select = version4_ ? event == kTrayNinSelect : event == kTrayLButtonUp;
    const bool menu = version4_ ? event == kTrayContextMenu : event == kTrayRButtonUp;
    if (event == kTrayLButtonDown) {
        swallowSelect_ = false;
    } else if (event == kTrayLButtonDblClk) {
        // The first click opened the panel and the second press took the activation from it (which
        // hides it); a double-click ends with the panel open, so it opens again without the
        // re-open pause, and the select of the second release is part of this double-click.
        swallowSelect_ = true;
        if (flyout_ && !flyout_->IsVisible()) flyout_->Show();
    } else if (select) {
        if (swallowSelect_) {
            swallowSelect_ = false;
            return;
        }
        if (flyout_) flyout_->ToggleOnMonitor(nullptr);
    } else if (event == kTrayNinKeySelect) {
        // Enter or Space on the icon (Win+B, then the arrows): it opens the panel. Some shells send it
        // twice for one key, so a panel already open stays open.
        if (flyout_ && !flyout_->IsVisible()) flyout_->ToggleOnMonitor(nullptr);
    } else if (menu) {
        if (flyout_) flyout_->Hide();
        showContextMenu();
    }
}

// ---- the context menu

void TrayApp::showContextMenu() {
    const config::Config cfg = cfg_.Get();
    const Menu m = BuildTrayMenu(cfg, port_.AutostartEnabled(), cfg_.HiddenCount());
    const uint32_t id = port_.TrackMenu(m);
    if (id != 0) runMenuCommand(id);
}

void TrayApp::runMenuCommand(uint32_t id) {
    switch (id) {
        case cmdOpenPanel:
            if (flyout_) flyout_->Show();
            break;
        case cmdRefreshNow:
            mgr_.TriggerRefreshAll();
            break;
        case cmdShowTaskbarBar:
            toggleTaskbarWidget();
            break;
        case cmdUltraCompactBar:
            if (widget_) widget_->ToggleCompact();
            break;
        case cmdResetBarPosition:
            if (widget_) widget_->ResetPosition();
            break;
        case cmdTaskbarSettings:
            port_.OpenWithShell("ms-settings:taskbar");
            break;
        case cmdStartWithWindows:
            port_.SetAutostart(!port_.AutostartEnabled());
            if (flyout_) flyout_->RefreshUI();
            break;
        case cmdLowBatteryAlert:
            (void)cfg_.SetLowBatteryAlert(!cfg_.Get().LowBatteryAlert);
            if (flyout_) flyout_->RefreshUI();
            break;
        case cmdFullChargeAlert:
            (void)cfg_.SetFullChargeAlert(!cfg_.Get().FullChargeAlert);
            break;
        case cmdHideOffline:
            (void)cfg_.SetAutoHideOfflineMin(cfg_.Get().AutoHideOfflineMin < 1 ? 15 : 0);
            mgr_.TriggerRefresh();
            break;
        case cmdRestoreHidden:
            (void)cfg_.UnhideAll();
            mgr_.TriggerRefresh();
            break;
        case cmdSettings:
            if (flyout_) flyout_->ShowSettings();
            break;
        case cmdQuit:
            Quit();
            break;
        default:
            break;
    }
}

void TrayApp::toggleTaskbarWidget() {
    if (!widget_) return;
    widget_->SetEnabled(!cfg_.Get().TaskbarWidget);
    if (flyout_) flyout_->RefreshUI();
}

// ---- timers and broadcasts

void TrayApp::scheduleMemoryTrim() {
    port_.SetTimer(timerMemoryTrim, 2500);
}

void TrayApp::OnTimer(int id) {
    switch (id) {
        case timerDeviceChange:
            port_.KillTimer(timerDeviceChange);
            mgr_.TriggerBurst(battery::RefreshArrival);
            break;
        case timerTrayRetry:
            addTrayIcon();
            if (trayAdded_) updateTrayFromSnapshot();
            break;
        case timerMemoryTrim:
            port_.KillTimer(timerMemoryTrim);
            port_.TrimWorkingSet();
            break;
        case timerUpdateCheck:
            port_.SetTimer(timerUpdateCheck, 86400000);
            if (cfg_.Get().AutoCheckUpdates) triggerUpdateCheck();
            break;
        case timerDeferredAlerts:
            flushDeferredAlerts();
            break;
        default:
            break;
    }
}

void TrayApp::OnDeviceChange(uintptr_t wparam) {
    // DBT_DEVNODES_CHANGED; a run of them postpones the burst until 1.5 s after the last.
    if (wparam == 7) port_.SetTimer(timerDeviceChange, 1500);
}

void TrayApp::OnPowerBroadcast(uintptr_t wparam) {
    // PBT_APMRESUMEAUTOMATIC and PBT_APMRESUMESUSPEND.
    if (wparam == 18 || wparam == 7) mgr_.TriggerBurst(battery::RefreshResume);
}

void TrayApp::OnThemeChange() {
    if (flyout_) flyout_->RefreshTheme();
    if (widget_) widget_->RefreshTheme();
    // The taskbar switched between light and dark (WM_SETTINGCHANGE "ImmersiveColorSet"): the icon
    // follows at once.
    if (trayAdded_ && port_.TaskbarLight() != iconDark_) {
        installIcon(makeIcon());
        NotifyCall c;
        c.Op = NotifyOp::Modify;
        c.Flags = kNifIcon | kNifGuid;
        c.Icon = currentIcon_;
        if (!port_.Notify(c)) {
            c.Flags = kNifIcon;
            port_.Notify(c);
        }
    }
}

void TrayApp::OnAutoUpdateSetting(bool on) {
    // Switched on later, the first check comes as it would have at start, then daily; off, the timer
    // stops (the expiry would only have looked at the setting again).
    if (on)
        port_.SetTimer(timerUpdateCheck, 30000);
    else
        port_.KillTimer(timerUpdateCheck);
}

void TrayApp::OnDestroy() {
    port_.ReleaseToasts();
    removeTrayIcon();
    port_.PostQuit();
}

// ---- updates

void TrayApp::triggerUpdateCheck() {
    if (!update_) return;
    if (flyout_) {
        const auto v = update_->Read();
        flyout_->SetUpdateState(true, v.checked, v.pending, v.checkError);
    }
    update_->TriggerCheck();
}

void TrayApp::triggerApplyUpdate() {
    if (update_) update_->TriggerApply();
}

void TrayApp::OnUpdateCheckDone() {
    if (!update_ || !flyout_) return;
    const auto v = update_->Read();
    flyout_->SetUpdateState(false, v.checked, v.pending, v.checkError);
}

void TrayApp::OnUpdateProgress() {
    if (!update_) return;
    const auto v = update_->Read();
    if (flyout_) flyout_->SetUpdateProgress(v.phase, v.pct);
    if (v.shouldQuit) Quit();
}

// ---- alerts

void TrayApp::OnLowAlert() {
    std::vector<LowAlertEvent> q;
    {
        std::lock_guard lock(alertMu_);
        q.swap(lowAlertQueue_);
    }
    for (const auto& e : q)
        showLowBatteryNotification(e);
}

void TrayApp::OnFullAlert() {
    std::vector<DeviceBattery> q;
    {
        std::lock_guard lock(alertMu_);
        q.swap(fullAlertQueue_);
    }
    for (const auto& d : q)
        showFullChargeNotification(d);
}

bool TrayApp::isNotificationSuppressedByGameMode() {
    return IsSuppressingNotificationState(port_.NotificationState());
}

void TrayApp::showLowBatteryNotification(const LowAlertEvent& e) {
    if (cfg_.Get().GameModeSilence && isNotificationSuppressedByGameMode())
        deferLowAlert(e);
    else
        deliverLowBatteryNotification(e);
}

void TrayApp::showFullChargeNotification(const DeviceBattery& d) {
    if (cfg_.Get().GameModeSilence && isNotificationSuppressedByGameMode())
        deferFullAlert(d);
    else
        deliverFullChargeNotification(d);
}

void TrayApp::deferLowAlert(const LowAlertEvent& e) {
    {
        std::lock_guard lock(alertMu_);
        auto it = std::find_if(deferredLow_.begin(), deferredLow_.end(),
                               [&](const LowAlertEvent& x) { return x.Device.ID == e.Device.ID; });
        if (it != deferredLow_.end())
            *it = e;
        else
            deferredLow_.push_back(e);
    }
    port_.SetTimer(timerDeferredAlerts, 5000);
}

void TrayApp::deferFullAlert(const DeviceBattery& d) {
    {
        std::lock_guard lock(alertMu_);
        auto it = std::find_if(deferredFull_.begin(), deferredFull_.end(),
                               [&](const DeviceBattery& x) { return x.ID == d.ID; });
        if (it != deferredFull_.end())
            *it = d;
        else
            deferredFull_.push_back(d);
    }
    port_.SetTimer(timerDeferredAlerts, 5000);
}

void TrayApp::flushDeferredAlerts() {
    // Still in the game: the timer keeps running and looks again in 5 s.
    if (cfg_.Get().GameModeSilence && isNotificationSuppressedByGameMode()) return;
    std::vector<LowAlertEvent> low;
    std::vector<DeviceBattery> full;
    {
        std::lock_guard lock(alertMu_);
        low.swap(deferredLow_);
        full.swap(deferredFull_);
    }
    port_.KillTimer(timerDeferredAlerts);
    const auto snap = mgr_.Snapshot();
    std::map<std::string, const DeviceBattery*> byID;
    for (const auto& d : snap.Devices)
        byID[d.ID] = &d;
    for (LowAlertEvent e : low) {
        if (auto it = byID.find(e.Device.ID); it != byID.end()) {
            const DeviceBattery& now = *it->second;
            // Plugged in meanwhile: nothing to warn about any more.
            if (now.State == battery::ChargeState::Charging || now.State == battery::ChargeState::Full) continue;
            if (now.Level >= 0) e.Device = now;
        }
        if (cfg_.IsAlertMuted(e.Device.ID) || mgr_.IsDeviceSnoozed(e.Device.ID)) continue;
        deliverLowBatteryNotification(e);
    }
    for (const auto& d : full)
        deliverFullChargeNotification(d);
}

bool TrayApp::showBalloon(const std::string& title, const std::string& body, uint32_t icon) {
    // Without a registered icon there is nowhere to show the balloon.
    if (!trayAdded_) return false;
    NotifyCall c;
    c.Op = NotifyOp::Modify;
    c.Flags = kNifInfo | kNifGuid;
    c.InfoTitle = title;
    c.InfoText = body;
    c.InfoFlags = icon;
    if (port_.Notify(c)) return true;
    c.Flags = kNifInfo;
    return port_.Notify(c);
}

void TrayApp::deliverLowBatteryNotification(const LowAlertEvent& e) {
    const auto& t = i18n::T();
    std::string title(t.LowTitle), body(t.LowBody);
    uint32_t icon = kNiifWarning;
    if (e.Tier == battery::AlertCritical) {
        title = t.CriticalTitle;
        body = t.CriticalBody;
    } else if (e.Tier == battery::AlertEmergency) {
        title = t.EmergencyTitle;
        body = t.EmergencyBody;
        icon = kNiifError;
    }
    body = Sprintf(body, e.Device.Name, e.Device.Level);
    const std::vector<toastButton> buttons = {{std::string(t.ToastSnooze), "snooze:" + e.Device.ID},
                                              {std::string(t.ToastMute), "mute:" + e.Device.ID}};
    // With neither a toast nor an icon to show a balloon on (the shell is not up yet), the alert waits
    // with the deferred ones instead of being lost: each flush looks at the device again and retries.
    if (!port_.ShowToast("low_" + e.Device.ID, title, body, buttons) && !showBalloon(title, body, icon)) {
        deferLowAlert(e);
        return;
    }
    speakUnlessHeard(title, body);
}

bool AlertHeard(bool appNotificationsEnabled, std::optional<int> state) {
    return appNotificationsEnabled && !IsSuppressingNotificationState(state);
}

// A toast or balloon that Windows shows is read by the screen reader as it appears; one it keeps back
// silently is not, so the panel speaks the alert then, once.
void TrayApp::speakUnlessHeard(const std::string& title, const std::string& body) {
    if (AlertHeard(port_.AppNotificationsEnabled(), port_.NotificationState())) return;
    if (flyout_) flyout_->Announce(title + ". " + body);
}

void TrayApp::deliverFullChargeNotification(const DeviceBattery& d) {
    const auto& t = i18n::T();
    const std::string body = Sprintf(t.FullBody, d.Name);
    const std::string title(t.FullTitle);
    if (!port_.ShowToast("full_" + d.ID, title, body, {}) && !showBalloon(title, body, kNiifInfo)) {
        deferFullAlert(d);
        return;
    }
    speakUnlessHeard(title, body);
}

void TrayApp::handleToastActions() {
    std::vector<std::pair<std::string, std::string>> q;
    {
        std::lock_guard lock(alertMu_);
        q.swap(toastActionQ_);
    }
    for (const auto& [action, id] : q) {
        if (action == "mute" && !id.empty()) {
            // Muted until the user picks another threshold, whether or not the device is listed now.
            (void)cfg_.SetAlertOverride(id, -1);
            if (flyout_) flyout_->RefreshUI();
        } else if (action == "open") {
            if (flyout_) flyout_->Show();
        } else if (action == "snooze" && !id.empty()) {
            mgr_.SnoozeDevice(id, std::chrono::hours(1));
        }
    }
}

}  // namespace bexo::ui
