#include "ui/flyout.h"

namespace bexo::ui {

// The panel's window logic is being built; until then it opens nothing.
namespace {
Flyout* gFlyout = nullptr;
}

Flyout::Flyout(FlyoutHost& host, battery::Manager* m, config::Store* c, Callbacks callbacks)
    : mgr(m), cfg(c), cb(std::move(callbacks)), host_(host) {
    gFlyout = this;
}
Flyout* CurrentFlyout() { return gFlyout; }

void Flyout::Show() {}
void Flyout::ShowSettings() {}
void Flyout::Hide() {}
void Flyout::ToggleOnMonitor(MonitorRef) {}
void Flyout::ShowDeviceOnMonitor(MonitorRef, const std::string&) {}
void Flyout::RefreshUI() { refreshing = false; }
void Flyout::RefreshTheme() {}
void Flyout::SetUpdateState(bool checking, bool checked, std::optional<updater::ReleaseInfo> release) {
    updateChecking = checking;
    updateChecked = checked;
    updateRelease = std::move(release);
}
void Flyout::SetUpdateProgress(const std::string& phase, int percent) {
    updatePhase = phase;
    updateProgress = percent;
}
void Flyout::OnActivate(bool) {}
void Flyout::PaintTo(canvas&) {}
void Flyout::repositionAndResize(bool, int*, int*) {}
void Flyout::updateScale() {}
void Flyout::toggleExpandRow(int) {}
void Flyout::startOpenAnimation(int, int) {}
void Flyout::stepOpenAnimation() {}
void Flyout::finishOpenAnimation() {}
void Flyout::stopOpenAnimation() {}

}  // namespace bexo::ui
