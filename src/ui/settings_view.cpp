#include "config/store.h"
#include "ui/flyout.h"

namespace bexo::ui {

// The settings screen is being built; until then it draws nothing and no control acts.
void Flyout::renderSettingsToCanvas(canvas&, bool, const std::vector<battery::HiddenDeviceInfo>&, bool,
                                    const config::Config&) {}
bool Flyout::handleSettingsClick(const std::string&) { return false; }
DesiredHeight settingsDesiredHeight(int, bool, int) { return {360, 0}; }

}  // namespace bexo::ui
