#include "ui/tray/tray_icon.h"

#include "ui/draw/icons.h"

namespace bexo::ui {

void renderTrayBatteryCanvas(canvas& c, bool darkMark) {
    c.Clear({0, 0, 0, 0});
    const Color ink = darkMark ? kTrayDarkInk : Color{255, 255, 255, 255};
    const float size = float(c.w);
    if (c.w < 24) {
        DrawBexoSmallMark(c, 0, 0, size, ink);
        return;
    }
    // Slightly larger than the icon, so the mark's design margins fall just outside it.
    DrawBexoLogo(c, -size / 32, -size / 32, size * 34 / 32, ink, ink);
}

}  // namespace bexo::ui
