#include "ui/tray/tray_icon.h"

namespace bexo::ui {

// The native program has no notification area.
void* createTrayBatteryIcon(bool, int) {
    return nullptr;
}

}  // namespace bexo::ui
