#include "ui/flyout.h"

namespace bexo::ui {

// The detail screen is being built; until then it draws nothing and its actions do nothing.
void Flyout::renderDeviceDetailScreen(canvas&, const battery::DeviceBattery&,
                                      const std::vector<battery::DeviceBattery>&, Time, const Palette&) {}
void Flyout::handleDetailAction(const std::string&) {}

}  // namespace bexo::ui
