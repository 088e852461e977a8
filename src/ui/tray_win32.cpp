#include "ui/tray.h"

#include <windows.h>

namespace bexo::ui {

bool SendQuitToRunningInstance() {
    HWND owner = FindWindowW(kOwnerClass, nullptr);
    if (!owner) return false;
    PostMessageW(owner, WM_CLOSE, 0, 0);
    return true;
}

Status Run(battery::Manager&, config::Store&) { return Fail("tray application not built yet"); }

}  // namespace bexo::ui
