#include "ui/flyout.h"

namespace bexo::ui {

// The device menus are being built; until then none opens.
void Flyout::showDeviceRowMenu(int) {}
void Flyout::showAlertThresholdMenu(const battery::DeviceBattery&) {}
void Flyout::showIconPickerMenu(const battery::DeviceBattery&) {}
void Flyout::showLinkDeviceMenu(const std::vector<battery::DeviceBattery>&, const battery::DeviceBattery&) {}
void Flyout::showBrandPickerMenu(const battery::DeviceBattery&) {}

}  // namespace bexo::ui
