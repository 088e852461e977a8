#pragma once

#include "ui/draw/canvas.h"

namespace bexo::ui {

// The notification-area image at the canvas's size: the logo mark on transparent, white for a dark
// taskbar and near-black for a light one, the same whatever the levels. Under 24 pixels it is the
// mark redrawn for small icons, which keeps the bolt.
void renderTrayBatteryCanvas(canvas& c, bool darkMark = false);
// The colour of the mark on a light taskbar.
inline constexpr Color kTrayDarkInk{24, 24, 24, 255};
// The icon handle for the notification area (HICON) of size x size pixels, null on failure or where
// the build has none.
void* createTrayBatteryIcon(bool darkMark = false, int size = 32);

}  // namespace bexo::ui
