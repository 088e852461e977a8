#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "autostart/autostart.h"
#include "base/file.h"
#include "base/format.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "installer/installer.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/hidden_ids.h"
#include "ui/flyout/settings_ids.h"
#include "ui/flyout/settings_paint.h"
#include "ui/message_box.h"
#include "updater/launch.h"
#include "updater/updater.h"

namespace bexo::ui {

SettingsPorts PlatformSettingsPorts() {
    SettingsPorts p;
    p.autostartEnabled = [] { return autostart::IsEnabled(); };
    p.setAutostart = [](bool on) { return autostart::SetEnabled(on); };
    p.isInstalled = [] { return installer::IsInstalled(); };
    p.runningFromInstallDir = [] { return installer::IsRunningFromInstallDir(); };
    p.install = [] { return installer::Install(false); };
    p.targetExePath = [] { return installer::TargetExePath(); };
    p.startHidden = [](const std::string& program, const std::vector<std::string>& args) {
        return launch::StartHidden(program, args);
    };
    p.showError = [](std::string_view title, std::string_view text) { ShowErrorBox(title, text); };
    // taskbarCount is the tray application's: it knows the taskbar bar that counts them.
    // The task reads the manager under its own lock and touches nothing of the panel, so it may outlive
    // the click that started it.
    p.runTask = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    return p;
}

int64_t nextInSteps(std::span<const int64_t> steps, int64_t current, int direction) {
    if (steps.empty()) return current;
    size_t best = 0;
    int64_t bestDist = int64_t(1) << 30;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int64_t d = std::llabs(steps[i] - current);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    const int64_t next = std::clamp<int64_t>(int64_t(best) + direction, 0, int64_t(steps.size()) - 1);
    return steps[size_t(next)];
}

bool Flyout::unpairedEarbudsShown(const config::Config& c) const {
    if (c.ShowUnpairedEarbuds) return *c.ShowUnpairedEarbuds;
    return mgr ? mgr->ShowsUnpairedEarbuds() : true;
}

bool Flyout::setStepperValue(std::string_view decID, double value) {
    namespace ids = settingsids;
    config::Store* st = cfg;
    // The value a reader asks for lands on the nearest step the stepper has.
    auto nearest = [&](std::span<const int64_t> steps) { return nextInSteps(steps, int64_t(std::llround(value)), 0); };
    if (decID == ids::kLowDec) {
        const int64_t v = std::clamp<int64_t>(std::llround(value / 5) * 5, 5, 50);
        if (st) (void)st->SetLowBatteryPercent(v);
    } else if (decID == ids::kPollDec) {
        if (st) (void)st->SetPollIntervalSec(nearest(kPollSteps));
        if (mgr) mgr->TriggerRefresh();
    } else if (decID == ids::kOfflineDec) {
        if (st) (void)st->SetAutoHideOfflineMin(nearest(kHideOfflineSteps));
        if (mgr) mgr->TriggerRefresh();
    } else {
        return false;
    }
    host_.Invalidate();
    return true;
}

void Flyout::openConfigFile(const std::string& target) {
    host().OpenWithShell(target);
}

void Flyout::exportAndOpenDiagnostics() {
    if (!mgr || !cfg || !settingsPorts.runTask) return;
    battery::Manager* m = mgr;
    const std::string path = fs::Join(cfg->Dir(), "diagnostics.txt");
    const std::string dir = cfg->Dir();
    FlyoutHost* h = &host();
    settingsPorts.runTask([m, path, dir, h] {
        const std::string report = m->BuildDiagnosticsReport("v" + std::string(updater::CurrentVersion));
        // A report that cannot be written is not opened; nothing is shown.
        if (!fs::CreateDirectories(dir)) return;
        if (!fs::WriteFileAtomic(path, report)) return;
        h->OpenWithShell(path);
    });
}

bool Flyout::handleSettingsClick(const std::string& id) {
    namespace ids = settingsids;
    if (!id.starts_with(ids::kPrefix)) return false;
    // Every toggle is computed from the values as they were when the click arrived.
    const config::Config c = cfg ? cfg->Get() : config::Config{};
    auto& ports = settingsPorts;
    // A failed save is not reported here: the new value is in memory, shown, and saved next time.
    config::Store* st = cfg;
    auto refreshDevices = [&] {
        if (mgr) mgr->TriggerRefresh();
    };
    auto widgetRefresh = [&] {
        if (cb.onWidgetRefresh) cb.onWidgetRefresh();
    };
    auto relayout = [&] {
        hoverID.clear();
        repositionAndResize(false);
    };

    if (auto i = hiddenids::parseUnhideOne(id)) {
        if (*i < 0 || size_t(*i) >= settingsHiddenCache.size()) return false;
        const std::string dev = settingsHiddenCache[size_t(*i)].ID;
        if (st) (void)st->SetHidden(dev, false);
        refreshDevices();
        relayout();
    } else if (id.starts_with(hiddenids::kUnhideOnePrefix)) {
        return false;
    } else if (id == hiddenids::kUnhideAll) {
        if (st) (void)st->UnhideAll();
        refreshDevices();
        relayout();
    } else if (id == ids::kOpenHidden || id == hiddenids::kBack || (id == ids::kBack && view == View::HiddenList)) {
        // The settings and the hidden list lead to each other; a click that reaches the cards (it came
        // before the repaint) starts them afresh where they are.
        showView(!inSettings() ? view : id == ids::kOpenHidden ? View::HiddenList : View::Settings);
        return true;
    } else if (id == ids::kBack) {
        showView(cardsView());
        return true;
    } else if (auto tab = ids::parseTab(id)) {
        settingsTab = *tab;
        showView(view);
        return true;
    } else if (id == ids::kBar) {
        if (cb.onToggleWidget) cb.onToggleWidget();
    } else if (id == ids::kCompact) {
        if (st) (void)st->SetTaskbarCompact(!c.TaskbarCompact);
        widgetRefresh();
    } else if (id == ids::kMonitorPrimary || id == ids::kMonitorAll) {
        const std::string v = id == ids::kMonitorAll ? "all" : "primary";
        if (st) (void)st->SetTaskbarMonitor(v);
        widgetRefresh();
    } else if (id == ids::kMonitorNext) {
        // Steps through the taskbars after the second and comes back to the second after the last.
        const int bars = ports.taskbarCount ? ports.taskbarCount() : 1;
        const auto n = settingsrules::monitorNumber(settingsrules::lowerTrim(c.TaskbarMonitor));
        const std::string v = n && *n < bars ? Sprintf("monitor:%d", *n + 1) : std::string("monitor:2");
        if (st) (void)st->SetTaskbarMonitor(v);
        widgetRefresh();
    } else if (id == ids::kResetBar) {
        if (st) (void)st->SetTaskbarWidgetX(-1);
        widgetRefresh();
    } else if (id == ids::kThemeAuto || id == ids::kThemeDark || id == ids::kThemeLight) {
        const std::string v = id.substr(std::string_view(ids::kThemePrefix).size());
        if (st) (void)st->SetTheme(v);
        RefreshTheme();
        if (onThemeChanged) onThemeChanged();
    } else if (id == ids::kLanguageAuto || id == ids::kLanguagePT || id == ids::kLanguageEN) {
        const std::string v = id.substr(std::string_view(ids::kLanguagePrefix).size());
        if (st) (void)st->SetLanguage(v);
        i18n::Apply(v);
    } else if (id == ids::kLowAlert) {
        if (st) (void)st->SetLowBatteryAlert(!c.LowBatteryAlert);
    } else if (id == ids::kLowDec || id == ids::kLowInc) {
        const int64_t v = c.LowBatteryPercent + (id == ids::kLowInc ? 5 : -5);
        if (st) (void)st->SetLowBatteryPercent(v);
    } else if (id == ids::kFullAlert) {
        if (st) (void)st->SetFullChargeAlert(!c.FullChargeAlert);
    } else if (id == ids::kGameMode) {
        if (st) (void)st->SetGameModeSilence(!c.GameModeSilence);
    } else if (id == ids::kPollDec || id == ids::kPollInc) {
        const int64_t v = nextInSteps(kPollSteps, c.PollIntervalSec, id == ids::kPollInc ? 1 : -1);
        if (st) (void)st->SetPollIntervalSec(v);
        refreshDevices();
    } else if (id == ids::kOfflineDec || id == ids::kOfflineInc) {
        const int64_t v = nextInSteps(kHideOfflineSteps, c.AutoHideOfflineMin, id == ids::kOfflineInc ? 1 : -1);
        if (st) (void)st->SetAutoHideOfflineMin(v);
        refreshDevices();
    } else if (id == ids::kSystemBattery) {
        if (st) (void)st->SetShowSystemBattery(!c.ShowSystemBattery);
        refreshDevices();
    } else if (id == ids::kUnpairedEarbuds) {
        // The first click turns the automatic rule into the user's choice, away from what it showed.
        if (st) (void)st->SetShowUnpairedEarbuds(!unpairedEarbudsShown(c));
        refreshDevices();
    } else if (id == ids::kAutostart) {
        if (ports.setAutostart) {
            const bool on = ports.autostartEnabled && ports.autostartEnabled();
            (void)ports.setAutostart(!on);
        }
    } else if (id == ids::kAutoUpdate) {
        if (st) (void)st->SetAutoCheckUpdates(!c.AutoCheckUpdates);
        if (onAutoUpdateChanged) onAutoUpdateChanged(!c.AutoCheckUpdates);
    } else if (id == ids::kCheckUpdate) {
        // The release page address comes from the feed: only a web address goes to the shell, which
        // would otherwise run a program or open a local file named there.
        if (updateRelease && updateRelease->CanApplyInApp() && onApplyUpdate)
            onApplyUpdate();
        else if (updateRelease && updateRelease->HTMLURL.starts_with("https://"))
            openConfigFile(updateRelease->HTMLURL);
        else if (onCheckUpdate)
            onCheckUpdate();
        return true;  // progress arrives through SetUpdateState and SetUpdateProgress
    } else if (id == ids::kInstall) {
        // The installer's own boxes are modal; the panel must not hide when they take the focus.
        suppressHide = true;
        Status res = ports.install ? ports.install() : Status(Fail("installer not available"));
        suppressHide = false;
        if (!res && ports.showError) ports.showError(i18n::T().InstallErrorTitle, res.error().Message());
    } else if (id == ids::kUninstall) {
        Hide();
        // A failed start is not reported: the program quits either way.
        if (ports.startHidden && ports.targetExePath) (void)ports.startHidden(ports.targetExePath(), {"--uninstall"});
        if (cb.onQuit) cb.onQuit();
    } else if (id == ids::kOpenJSON) {
        if (cfg) openConfigFile(cfg->Path());
    } else if (id == ids::kDiagnostics) {
        exportAndOpenDiagnostics();
    } else {
        return false;
    }
    host().Invalidate();
    return true;
}

}  // namespace bexo::ui
