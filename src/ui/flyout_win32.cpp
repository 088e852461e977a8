#include "ui/flyout.h"

namespace bexo::ui {

Result<std::unique_ptr<FlyoutWindow>> newFlyout(void*, battery::Manager&, config::Store&, Flyout::Callbacks) {
    return Fail("flyout window not built yet");
}

}  // namespace bexo::ui
