#include "ui/flyout/flyout.h"

namespace bexo::ui {

// The native program has no windows.
Result<std::unique_ptr<FlyoutWindow>> newFlyout(void*, battery::Manager&, config::Store&, Flyout::Callbacks) {
    return Fail("no windows on this system");
}

}  // namespace bexo::ui
