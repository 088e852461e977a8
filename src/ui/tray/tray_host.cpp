#include "ui/tray/tray.h"

namespace bexo::ui {

// Linux has no notification-area application of ours: there is never an instance to close.
bool SendQuitToRunningInstance() {
    return false;
}

Status Run(battery::Manager&, config::Store&, const TrayOptions&) {
    return Fail("the tray application needs Windows; use --scan, --json or --text");
}

}  // namespace bexo::ui
