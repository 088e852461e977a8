#pragma once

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

// Posts a close request to the running tray application. True when one was found.
bool SendQuitToRunningInstance();
// Runs the tray application until its message loop ends.
Status Run(battery::Manager& manager, config::Store& store);

}  // namespace bexo::ui
