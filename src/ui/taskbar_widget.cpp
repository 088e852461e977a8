#include "ui/taskbar_widget.h"

namespace bexo::ui {

// The widget is not built yet: the tray application runs without one.
Result<std::unique_ptr<TaskbarWidget>> newTaskbarWidget(void*, battery::Manager&, config::Store&,
                                                        std::function<void()>, std::function<void()>) {
    return Fail("taskbar widget not built yet");
}

TaskbarWidget* CurrentTaskbarWidget() { return nullptr; }

}  // namespace bexo::ui
