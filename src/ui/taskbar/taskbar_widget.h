#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "ui/draw/geometry.h"

namespace bexo::config {
class Store;
}
namespace bexo::battery {
class Manager;
}

namespace bexo::ui {

class SystemLook;

// The small per-pixel-alpha window docked on the taskbar, left of the notification area. What the tray
// application and the flyout call on it; the window itself lives in the widget's own files.
class TaskbarWidget {
public:
    struct Callbacks {
        std::function<void()> onToggleFly;                                      // the flyout, no monitor
        std::function<void()> onMenu;                                           // the tray context menu
        std::function<void(MonitorRef)> onToggleFlyOnMon;                       // the flyout on a monitor
        std::function<void(MonitorRef, const std::string&)> onOpenDeviceOnMon;  // a device's detail there
    };
    virtual ~TaskbarWidget() = default;

    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool on) = 0;  // also stores taskbar_widget
    virtual void ToggleCompact() = 0;
    virtual void ResetPosition() = 0;
    virtual void RefreshUI() = 0;
    virtual void RefreshTheme() = 0;
    virtual void SyncAndShow() = 0;
    // A refresh pass published its devices: the bar shows them where it stands (see the core).
    virtual void OnDevicesUpdated() = 0;
    virtual void HideTooltip() = 0;
    // The callbacks for a monitor are set after creation, once the flyout exists.
    virtual void SetMonitorCallbacks(std::function<void(MonitorRef)> toggleOnMon,
                                     std::function<void(MonitorRef, const std::string&)> openDeviceOnMon) = 0;
};

// Creates the widget (shown at once when taskbar_widget is on). The error leaves the program without a
// widget. notificationState, when set, answers in place of SHQueryUserNotificationState (the trace
// player's, as for the tray application); flyoutVisible tells whether the panel is open (no hover card
// then; unset: never); look answers high contrast in place of the system (null: the system's).
Result<std::unique_ptr<TaskbarWidget>> newTaskbarWidget(void* hInstance, battery::Manager& mgr, config::Store& cfg,
                                                        std::function<void()> onToggleFly, std::function<void()> onMenu,
                                                        std::function<std::optional<int>()> notificationState = {},
                                                        std::function<bool()> flyoutVisible = {},
                                                        SystemLook* look = nullptr);
// How many taskbars the desktop has now (the settings screen's monitor choice); 0 without windows.
int CountTaskbars();

}  // namespace bexo::ui
