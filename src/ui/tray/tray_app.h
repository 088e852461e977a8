#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "battery/alerts.h"
#include "battery/device.h"
#include "ui/menu.h"
#include "ui/tray/toast.h"

namespace bexo::config {
class Store;
struct Config;
}  // namespace bexo::config
namespace bexo::battery {
class Manager;
}

namespace bexo::ui {

class Flyout;
class TaskbarWidget;
class UpdateFlow;

// Private messages of the owner window (WM_APP + n).
inline constexpr uint32_t msgTrayCallback = 0x8001;
inline constexpr uint32_t msgDevicesUpdated = 0x8002;
inline constexpr uint32_t msgLowAlert = 0x8003;
inline constexpr uint32_t msgFullAlert = 0x8004;
inline constexpr uint32_t msgUpdateCheckDone = 0x8005;
inline constexpr uint32_t msgUpdateProgress = 0x8006;
inline constexpr uint32_t msgToastAction = 0x8007;

// Timers of the owner window.
inline constexpr int timerDeviceChange = 1;
inline constexpr int timerTrayRetry = 2;
inline constexpr int timerMemoryTrim = 3;
inline constexpr int timerUpdateCheck = 4;
inline constexpr int timerDeferredAlerts = 5;

// Shell_NotifyIconW operations and flags (the Win32 values).
enum class NotifyOp { Add = 0, Modify = 1, Delete = 2, SetVersion = 4 };
inline constexpr uint32_t kNifMessage = 0x01, kNifIcon = 0x02, kNifTip = 0x04, kNifInfo = 0x10, kNifGuid = 0x20;
// The version the icon asks the shell for (NOTIFYICON_VERSION_4): a click then also brings NIN_SELECT,
// Enter or Space on the focused icon NIN_KEYSELECT, and the menu key or a right-click WM_CONTEXTMENU.
inline constexpr uint32_t kNotifyIconVersion4 = 4;
// Events of the callback message (its lParam's low word).
inline constexpr uint32_t kTrayLButtonDown = 0x201, kTrayLButtonUp = 0x202, kTrayLButtonDblClk = 0x203,
                          kTrayRButtonUp = 0x205, kTrayContextMenu = 0x7B, kTrayNinSelect = 0x400,
                          kTrayNinKeySelect = 0x401;
// Balloon icons.
inline constexpr uint32_t kNiifInfo = 1, kNiifWarning = 2, kNiifError = 3;

// One Shell_NotifyIconW call of the icon with ID 1 (the adapter adds the window, the callback message
// and the GUID, and copies the texts into the record's fixed fields).
struct NotifyCall {
    NotifyOp Op = NotifyOp::Add;
    uint32_t Flags = 0;
    void* Icon = nullptr;
    std::string Tip;
    std::string InfoTitle, InfoText;
    uint32_t InfoFlags = 0;
};

// Everything the tray application asks of the system. The Win32 adapter (tray_win32.cpp) is the real
// one; tests hand the application a recording port.
class TrayPort {
public:
    virtual ~TrayPort() = default;
    virtual bool Notify(const NotifyCall& call) = 0;
    // createTrayBatteryIcon at the shell's small-icon size; a dark mark for a light taskbar.
    virtual void* CreateTrayIcon(bool darkMark) = 0;
    virtual bool TaskbarLight() = 0;  // SystemUsesLightTheme: the taskbar, not the apps, decides
    virtual void DestroyTrayIcon(void* icon) = 0;
    virtual void SetTimer(int id, int periodMs) = 0;  // restarts a running timer
    virtual void KillTimer(int id) = 0;
    // SHQueryUserNotificationState: none when the function is missing or fails.
    virtual std::optional<int> NotificationState() = 0;
    virtual bool ShowToast(const std::string& tag, const std::string& title, const std::string& body,
                           const std::vector<toastButton>& buttons) = 0;
    virtual void ReleaseToasts() = 0;
    // At the cursor, with the owner window in front; the chosen command, 0 when dismissed.
    virtual uint32_t TrackMenu(const Menu& menu) = 0;
    virtual void OpenWithShell(const std::string& target) = 0;
    // Any thread: posts a private message to the owner window when it exists.
    virtual void Post(uint32_t msg) = 0;
    virtual void PostQuit() = 0;
    virtual void TrimWorkingSet() = 0;
    virtual bool AutostartEnabled() = 0;
    virtual void SetAutostart(bool on) = 0;
    // Whether the user lets this program's notifications show (the toast notifier's setting); true when
    // the system cannot tell.
    virtual bool AppNotificationsEnabled() { return true; }
};

// The context menu's commands.
inline constexpr uint32_t cmdOpenPanel = 1001, cmdRefreshNow = 1002, cmdShowTaskbarBar = 1003,
                          cmdUltraCompactBar = 1004, cmdResetBarPosition = 1005, cmdTaskbarSettings = 1006,
                          cmdStartWithWindows = 1007, cmdLowBatteryAlert = 1008, cmdFullChargeAlert = 1009,
                          cmdHideOffline = 1010, cmdRestoreHidden = 1011, cmdSettings = 1012, cmdQuit = 1013;

Menu BuildTrayMenu(const config::Config& cfg, bool autostartEnabled, size_t hiddenCount);

// States of SHQueryUserNotificationState that ask not to disturb: busy (a full-screen program),
// a full-screen Direct3D program, presentation mode and quiet time.
bool IsSuppressingNotificationState(std::optional<int> state);
// Whether Windows itself will have spoken an alert that was just shown as a toast or a balloon: only
// when it appears on screen, which it does not while the program's notifications are off or the
// notification state holds them back (quiet hours, a full-screen program, presentation mode).
bool AlertHeard(bool appNotificationsEnabled, std::optional<int> state);

// The tray application's logic: the icon, its tooltip and menu, the timers, the queues the background
// tasks fill and the alert delivery. Every method runs on the window thread except the Queue* ones.
class TrayApp {
public:
    TrayApp(TrayPort& port, battery::Manager& mgr, config::Store& cfg);

    void SetFlyout(Flyout* f) { flyout_ = f; }
    void SetWidget(TaskbarWidget* w) { widget_ = w; }
    void SetUpdateFlow(UpdateFlow* u) { update_ = u; }

    // The last steps of Run before the loop: the toast handler, the icon, the manager's callbacks and
    // polling, the timers.
    void Start();
    // After the loop: the manager stops, the icon goes.
    void Finish();
    void Quit();

    // From other tasks.
    void QueueLowAlert(const battery::DeviceBattery& d, battery::AlertTier tier);
    void QueueFullAlert(const battery::DeviceBattery& d);
    void QueueToastAction(const std::string& action, const std::string& id);

    // Window messages.
    void OnTaskbarCreated();
    void OnTrayCallback(uint32_t event);
    void OnDevicesUpdated() { updateTrayFromSnapshot(); }
    void OnLowAlert();
    void OnFullAlert();
    void OnUpdateCheckDone();
    void OnUpdateProgress();
    void OnToastAction() { handleToastActions(); }
    void OnTimer(int id);
    void OnDeviceChange(uintptr_t wparam);
    void OnPowerBroadcast(uintptr_t wparam);
    void OnThemeChange();
    // The automatic update check was switched on or off in the settings.
    void OnAutoUpdateSetting(bool on);
    void OnDestroy();

    // The pieces, for the window procedure and the tests.
    void addTrayIcon();
    void removeTrayIcon();
    void updateTrayFromSnapshot();
    void showContextMenu();
    void runMenuCommand(uint32_t id);
    void toggleTaskbarWidget();
    void scheduleMemoryTrim();
    void triggerUpdateCheck();
    void triggerApplyUpdate();

    bool isNotificationSuppressedByGameMode();
    void showLowBatteryNotification(const battery::LowAlertEvent& e);
    void showFullChargeNotification(const battery::DeviceBattery& d);
    void deferLowAlert(const battery::LowAlertEvent& e);
    void deferFullAlert(const battery::DeviceBattery& d);
    void flushDeferredAlerts();
    void deliverLowBatteryNotification(const battery::LowAlertEvent& e);
    void deliverFullChargeNotification(const battery::DeviceBattery& d);
    void handleToastActions();

    bool trayAdded() const { return trayAdded_; }
    bool version4() const { return version4_; }
    void* currentIcon() const { return currentIcon_; }
    size_t deferredCount() const;

private:
    void installIcon(void* icon);
    void* makeIcon();
    bool showBalloon(const std::string& title, const std::string& body, uint32_t icon);
    // After an alert was shown: a screen reader speaks it through the panel unless Windows shows it.
    void speakUnlessHeard(const std::string& title, const std::string& body);

    TrayPort& port_;
    battery::Manager& mgr_;
    config::Store& cfg_;
    Flyout* flyout_ = nullptr;
    TaskbarWidget* widget_ = nullptr;
    UpdateFlow* update_ = nullptr;
    void* currentIcon_ = nullptr;
    bool trayAdded_ = false;
    // The shell took NIM_SETVERSION 4 for the icon: the selection comes as NIN_SELECT after the button
    // goes up, and the menu as WM_CONTEXTMENU.
    bool version4_ = false;
    bool iconDark_ = false;  // the installed icon is the dark mark, for a light taskbar
    // The second press of a double-click: the select that follows it belongs to the double-click.
    bool swallowSelect_ = false;

    // Guards the queues; never held while calling out.
    mutable std::mutex alertMu_;
    std::vector<battery::LowAlertEvent> lowAlertQueue_;
    std::vector<battery::DeviceBattery> fullAlertQueue_;
    std::vector<battery::LowAlertEvent> deferredLow_;
    std::vector<battery::DeviceBattery> deferredFull_;
    std::vector<std::pair<std::string, std::string>> toastActionQ_;
};

// copyUTF16 (buffer of n units, text): the UTF-16 text with its terminating zero, cut to n units with
// a zero in the last one.
void copyUTF16(char16_t* buffer, size_t n, const std::string& text);

}  // namespace bexo::ui
