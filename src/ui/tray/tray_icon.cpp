#include "ui/tray/tray_icon.h"
#include "ui/draw/icons.h"

namespace bexo::ui {

void renderTrayBatteryCanvas(canvas& c) {
    c.Clear({0, 0, 0, 0});
    // Slightly larger than the icon, so the mark's design margins fall just outside it.
    DrawBexoLogo(c, -1, -1, 34, {255, 255, 255, 255}, {255, 255, 255, 255});
}

}  // namespace bexo::ui
