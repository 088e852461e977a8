#include "ui/taskbar/taskbar_widget.h"

namespace bexo::ui {

// The native program has no taskbar to dock on.
Result<std::unique_ptr<TaskbarWidget>> newTaskbarWidget(void*, battery::Manager&, config::Store&, std::function<void()>,
                                                        std::function<void()>, std::function<std::optional<int>()>,
                                                        std::function<bool()>, SystemLook*) {
    return Fail("no windows on this system");
}

int CountTaskbars() {
    return 0;
}

}  // namespace bexo::ui
