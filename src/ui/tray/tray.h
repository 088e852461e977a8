#pragma once

#include <functional>
#include <optional>

#include "base/error.h"

namespace bexo::config {
class Store;
}
namespace bexo::battery {
class Manager;
}

namespace bexo::ui {

// Window class of the invisible owner window of the tray application; a second process finds the
// running instance by it.
inline constexpr wchar_t kOwnerClass[] = L"BexoTrayOwner";

// What a caller may put in place of the system for the tray application. The program passes none;
// the trace player answers the notification state from its trace.
struct TrayOptions {
    // SHQueryUserNotificationState's answer; empty: the system's.
    std::function<std::optional<int>()> notificationState;
    // Whether high contrast is on (the colours stay the system's); empty, or no answer: the system's.
    std::function<std::optional<bool>()> highContrast;
};

// Posts a close request to the running tray application. True when one was found.
bool SendQuitToRunningInstance();
// Runs the tray application until its message loop ends.
Status Run(battery::Manager& manager, config::Store& store, const TrayOptions& options = {});

}  // namespace bexo::ui
