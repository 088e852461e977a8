#include "ui/tray/toast.h"

namespace bexo::ui {

// Linux has no toast notifications: the caller shows its fallback.
bool showNativeWin11Toast(const std::string&, const std::string&, const std::string&, const std::vector<toastButton>&) {
    return false;
}

bool toastNotificationsEnabled() {
    return true;
}

}  // namespace bexo::ui
