#pragma once

#include "ui/draw/canvas.h"

namespace bexo::ui {

// The notification-area image: the logo mark in white on transparent, the same whatever the levels.
void renderTrayBatteryCanvas(canvas& c);
// The icon handle for the notification area (HICON), null on failure or where the build has none.
void* createTrayBatteryIcon();

}  // namespace bexo::ui
