#include "ui/tray/tray_app.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_clock.h"
#include "support/fake_flyout_host.h"
#include "support/list_manager.h"
#include "support/process.h"
#include "ui/flyout/flyout.h"

namespace bexo::ui {
namespace {

using battery::DeviceBattery;

// Records what the tray application asks of the shell and answers from settable state.
class FakeTrayPort final : public TrayPort {
public:
    bool shellUp = true;       // Shell_NotifyIconW answers at all
    bool guidAccepted = true;  // the GUID form is taken
    bool toastsWork = false;
    std::optional<int> notificationState;
    uint32_t menuAnswer = 0;
    bool autostart = false;
    bool versionAccepted = true;  // NIM_SETVERSION 4 is taken

    std::vector<NotifyCall> calls;
    std::vector<NotifyCall> balloons;
    struct Toast {
        std::string tag, title, body;
        std::vector<toastButton> buttons;
    };
    std::vector<Toast> toasts;
    std::map<int, int> timers;
    std::vector<Menu> menus;
    std::vector<std::string> opened;
    std::vector<uint32_t> posted;
    int quits = 0, trims = 0, toastReleases = 0, iconsMade = 0;
    std::vector<void*> destroyed;

    bool registered = false;  // the shell holds our icon

    // Like the shell: an add of an icon it already holds fails, a delete or modify of one it does not
    // hold fails.
    bool Notify(const NotifyCall& c) override {
        calls.push_back(c);
        if (!shellUp || ((c.Flags & kNifGuid) && !guidAccepted)) return false;
        switch (c.Op) {
            case NotifyOp::Add:
                if (registered) return false;
                registered = true;
                return true;
            case NotifyOp::Delete:
                if (!registered) return false;
                registered = false;
                return true;
            case NotifyOp::Modify:
                if (!registered) return false;
                if (c.Flags & kNifInfo) balloons.push_back(c);
                return true;
            case NotifyOp::SetVersion:
                return registered && versionAccepted;
        }
        return false;
    }
    bool taskbarLight = false;
    std::vector<bool> darkMarks;  // the mark of every icon made
    void* CreateTrayIcon(bool darkMark) override {
        darkMarks.push_back(darkMark);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(++iconsMade));
    }
    bool TaskbarLight() override { return taskbarLight; }
    void DestroyTrayIcon(void* icon) override { destroyed.push_back(icon); }
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    std::optional<int> NotificationState() override { return notificationState; }
    bool ShowToast(const std::string& tag, const std::string& title, const std::string& body,
                   const std::vector<toastButton>& buttons) override {
        if (!toastsWork) return false;
        toasts.push_back({tag, title, body, buttons});
        return true;
    }
    void ReleaseToasts() override { ++toastReleases; }
    uint32_t TrackMenu(const Menu& m) override {
        menus.push_back(m);
        return menuAnswer;
    }
    void OpenWithShell(const std::string& t) override { opened.push_back(t); }
    void Post(uint32_t msg) override { posted.push_back(msg); }
    void PostQuit() override { ++quits; }
    void TrimWorkingSet() override { ++trims; }
    bool AutostartEnabled() override { return autostart; }
    void SetAutostart(bool on) override { autostart = on; }
    bool appNotifications = true;
    bool AppNotificationsEnabled() override { return appNotifications; }
};

// The fleet of these tests: mice, in use unless the test says otherwise.
DeviceBattery dev(std::string id, std::string name, int64_t level,
                  battery::ChargeState state = battery::ChargeState::Discharging) {
    return {.ID = std::move(id),
            .Name = std::move(name),
            .Type = battery::DeviceType::Mouse,
            .Level = level,
            .LastKnown = level,
            .State = state};
}

class TrayAppTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    std::vector<DeviceBattery> devices;
    std::unique_ptr<battery::Manager> mgr;
    FakeTrayPort port;
    test::FakeFlyoutHost host;
    std::unique_ptr<Flyout> fly;
    std::unique_ptr<TrayApp> app;

    void SetUp() override {
        i18n::Apply("en");
        host.primaryWork = {0, 0, 1920, 1040};
        mgr = test::ManagerOverList(store.get(), clock, tmp.file("run/status.json"), devices);
        fly = std::make_unique<Flyout>(host, mgr.get(), store.get(), Flyout::Callbacks{});
        app = std::make_unique<TrayApp>(port, *mgr, *store);
        app->SetFlyout(fly.get());
    }
    void pass(std::vector<DeviceBattery> list) {
        devices = std::move(list);
        mgr->Refresh();
    }
    battery::LowAlertEvent low(const DeviceBattery& d, battery::AlertTier tier = battery::AlertLow) {
        return {d, tier};
    }
};

TEST_F(TrayAppTest, IconFallsBackToThePlainFormAndRetriesEverySecondWhileTheShellIsAway) {
    port.guidAccepted = false;
    app->addTrayIcon();
    ASSERT_EQ(port.calls.size(), 3u);
    EXPECT_EQ(port.calls[0].Flags, 0x27u);
    EXPECT_EQ(port.calls[1].Flags, 0x07u);
    EXPECT_EQ(port.calls[1].Tip, "Bexo — Loading…");
    // Then version 4, named as the add named the icon.
    EXPECT_EQ(port.calls[2].Op, NotifyOp::SetVersion);
    EXPECT_EQ(port.calls[2].Flags, 0u);
    EXPECT_TRUE(app->trayAdded());
    EXPECT_TRUE(app->version4());

    // Explorer not up yet: both forms fail and timer 2 retries.
    FakeTrayPort away;
    away.shellUp = false;
    TrayApp second(away, *mgr, *store);
    second.addTrayIcon();
    EXPECT_FALSE(second.trayAdded());
    EXPECT_EQ(away.timers.at(timerTrayRetry), 1000);
    pass({dev("hid:1", "Mouse", 55)});
    away.shellUp = true;
    second.OnTimer(timerTrayRetry);
    EXPECT_TRUE(second.trayAdded());
    EXPECT_FALSE(away.timers.contains(timerTrayRetry));
    // The icon then carries the devices' tooltip.
    ASSERT_EQ(away.calls.back().Op, NotifyOp::Modify);
    EXPECT_EQ(away.calls.back().Flags, 0x26u);
    EXPECT_NE(away.calls.back().Tip.find("Mouse"), std::string::npos);
}

TEST_F(TrayAppTest, ExplorerRestartAddsTheIconAgainWithTheCurrentTooltipAndFreesTheOldImage) {
    pass({dev("hid:1", "Keyboard", 40)});
    app->addTrayIcon();
    void* first = app->currentIcon();
    // A real restart: the shell has forgotten the icon.
    port.registered = false;
    port.calls.clear();
    app->OnTaskbarCreated();
    EXPECT_TRUE(app->trayAdded());
    EXPECT_FALSE(port.timers.contains(timerTrayRetry));
    ASSERT_GE(port.calls.size(), 2u);
    EXPECT_EQ(port.calls.back().Op, NotifyOp::Modify);
    EXPECT_NE(port.calls.back().Tip.find("Keyboard"), std::string::npos);
    // The message while the shell still holds the icon: the add must not fail into the endless retry.
    app->OnTaskbarCreated();
    EXPECT_TRUE(app->trayAdded());
    EXPECT_FALSE(port.timers.contains(timerTrayRetry));
    // One image alive at a time: each replaced icon is destroyed.
    EXPECT_NE(app->currentIcon(), first);
    EXPECT_EQ(port.destroyed.size(), static_cast<size_t>(port.iconsMade - 1));
}

// White on Windows 11's light taskbar is 1.16:1: the mark is dark there, and follows a switch of the
// taskbar's theme at once.
TEST_F(TrayAppTest, TheIconIsDarkOnALightTaskbarAndFollowsItsSwitch) {
    port.taskbarLight = true;
    app->addTrayIcon();
    ASSERT_EQ(port.darkMarks, std::vector<bool>{true});
    port.calls.clear();
    app->OnThemeChange();  // a setting changed, the taskbar did not
    EXPECT_TRUE(port.calls.empty());
    port.taskbarLight = false;
    app->OnThemeChange();
    EXPECT_EQ(port.darkMarks, (std::vector<bool>{true, false}));
    ASSERT_EQ(port.calls.size(), 1u);
    EXPECT_EQ(port.calls[0].Op, NotifyOp::Modify);
    EXPECT_EQ(port.calls[0].Flags, kNifIcon | kNifGuid);
    EXPECT_EQ(port.calls[0].Icon, app->currentIcon());
    EXPECT_EQ(port.destroyed.size(), 1u) << "the white icon it replaced";
    // Every later icon (each refresh rebuilds it) keeps following the taskbar.
    port.taskbarLight = true;
    app->updateTrayFromSnapshot();
    EXPECT_EQ(port.darkMarks.back(), true);
}

TEST_F(TrayAppTest, QuitReleasesToastsRemovesTheIconBothWaysAndEndsTheLoop) {
    app->addTrayIcon();
    port.calls.clear();
    app->Quit();
    EXPECT_EQ(port.toastReleases, 1);
    ASSERT_EQ(port.calls.size(), 2u);
    EXPECT_EQ(port.calls[0].Op, NotifyOp::Delete);
    EXPECT_EQ(port.calls[0].Flags, kNifGuid);
    EXPECT_EQ(port.calls[1].Flags, 0u);
    EXPECT_EQ(port.quits, 1);
    EXPECT_FALSE(app->trayAdded());
    EXPECT_EQ(app->currentIcon(), nullptr);
}

TEST_F(TrayAppTest, TimersAndBroadcasts) {
    // A run of device-change broadcasts keeps restarting one 1.5 s timer; only its expiry ends it.
    app->OnDeviceChange(7);
    app->OnDeviceChange(7);
    app->OnDeviceChange(3);  // not "device nodes changed"
    EXPECT_EQ(port.timers.at(timerDeviceChange), 1500);
    app->OnTimer(timerDeviceChange);
    EXPECT_FALSE(port.timers.contains(timerDeviceChange));

    app->scheduleMemoryTrim();
    EXPECT_EQ(port.timers.at(timerMemoryTrim), 2500);
    app->OnTimer(timerMemoryTrim);
    EXPECT_EQ(port.trims, 1);
    EXPECT_FALSE(port.timers.contains(timerMemoryTrim));

    app->OnTimer(timerUpdateCheck);
    EXPECT_EQ(port.timers.at(timerUpdateCheck), 86400000);
}

// The automatic update check switched on after the start gets its first check 30 s later and then one
// a day, as at start; switched off, the timer stops.
TEST_F(TrayAppTest, TheUpdateTimerFollowsTheSettingWhenItIsSwitchedLater) {
    ASSERT_TRUE(store->SetAutoCheckUpdates(false));
    app->Start();
    EXPECT_FALSE(port.timers.contains(timerUpdateCheck));
    fly->settingsPorts = {};
    fly->onAutoUpdateChanged = [this](bool on) { app->OnAutoUpdateSetting(on); };
    fly->handleSettingsClick("cfg:autoupd");
    EXPECT_TRUE(store->Get().AutoCheckUpdates);
    EXPECT_EQ(port.timers.at(timerUpdateCheck), 30000);
    app->OnTimer(timerUpdateCheck);
    EXPECT_EQ(port.timers.at(timerUpdateCheck), 86400000);
    fly->handleSettingsClick("cfg:autoupd");
    EXPECT_FALSE(port.timers.contains(timerUpdateCheck));
    app->Finish();
}

TEST_F(TrayAppTest, ContextMenuListsEveryItemFromOneConfigurationCopy) {
    ASSERT_TRUE(store->SetHidden("hid:a", true));
    ASSERT_TRUE(store->SetHidden("hid:b", true));
    ASSERT_TRUE(store->SetAutoHideOfflineMin(30));
    port.autostart = true;
    app->showContextMenu();
    ASSERT_EQ(port.menus.size(), 1u);
    std::vector<std::string> texts;
    std::vector<uint32_t> checked;
    for (const auto& it : port.menus[0].items) {
        texts.push_back(it.kind == MenuItem::Kind::Separator ? "-" : it.text);
        if (it.checked) checked.push_back(it.id);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Open Panel", "Refresh Now", "-", "Show Taskbar Bar",
                                               "Ultra-compact Bar (lowest %)", "Reset Bar Position",
                                               "Windows Taskbar Settings…", "-", "Start with Windows",
                                               "Low battery alert (<20%)", "Full charge alert (100%)",
                                               "Hide offline after 30 min", "Restore (2)", "Settings…", "-", "Quit"}));
    EXPECT_EQ(checked, (std::vector<uint32_t>{cmdShowTaskbarBar, cmdStartWithWindows, cmdLowBatteryAlert,
                                              cmdFullChargeAlert, cmdHideOffline}));

    // Nothing hidden, hiding off: no restore item and the 15-minute text.
    ASSERT_TRUE(store->UnhideAll());
    ASSERT_TRUE(store->SetAutoHideOfflineMin(0));
    const Menu m = BuildTrayMenu(store->Get(), false, 0);
    EXPECT_EQ(m.items.size(), 15u);
    EXPECT_EQ(m.items[11].text, "Hide offline after 15 min");
    EXPECT_FALSE(m.items[11].checked);
}

TEST_F(TrayAppTest, MenuCommandsChangeTheSettings) {
    ASSERT_TRUE(store->SetAutoHideOfflineMin(15));
    app->runMenuCommand(cmdHideOffline);
    EXPECT_EQ(store->Get().AutoHideOfflineMin, 0);
    app->runMenuCommand(cmdHideOffline);
    EXPECT_EQ(store->Get().AutoHideOfflineMin, 15);

    app->runMenuCommand(cmdLowBatteryAlert);
    EXPECT_FALSE(store->Get().LowBatteryAlert);
    app->runMenuCommand(cmdFullChargeAlert);
    EXPECT_FALSE(store->Get().FullChargeAlert);
    app->runMenuCommand(cmdStartWithWindows);
    EXPECT_TRUE(port.autostart);
    ASSERT_TRUE(store->SetHidden("hid:a", true));
    app->runMenuCommand(cmdRestoreHidden);
    EXPECT_EQ(store->HiddenCount(), 0u);
    app->runMenuCommand(cmdTaskbarSettings);
    EXPECT_EQ(port.opened, (std::vector<std::string>{"ms-settings:taskbar"}));

    // A dismissed menu does nothing; Quit from the menu ends the loop.
    port.menuAnswer = 0;
    app->showContextMenu();
    EXPECT_EQ(port.quits, 0);
    port.menuAnswer = cmdQuit;
    app->showContextMenu();
    EXPECT_EQ(port.quits, 1);
}

TEST_F(TrayAppTest, LeftClickTogglesThePanelAndRightClickHidesItForTheMenu) {
    // A shell that does not take version 4 sends only the button messages.
    port.versionAccepted = false;
    app->addTrayIcon();
    ASSERT_FALSE(app->version4());
    app->OnTrayCallback(0x202);
    EXPECT_TRUE(host.visible);
    app->OnTrayCallback(0x205);
    EXPECT_FALSE(host.visible);
    EXPECT_EQ(port.menus.size(), 1u);
}

// With version 4 the shell sends each button message and then what it means: NIN_SELECT after a left
// click, NIN_KEYSELECT for Enter or Space on the focused icon (Win+B), WM_CONTEXTMENU for the menu.
TEST_F(TrayAppTest, WithVersion4TheShellsSelectionOpensThePanelAndTheKeyboardReachesIt) {
    app->addTrayIcon();
    ASSERT_TRUE(app->version4());
    auto sequence = [&](std::initializer_list<uint32_t> events) {
        for (uint32_t e : events) {
            app->OnTrayCallback(e);
            host.Advance(std::chrono::milliseconds(80));
        }
    };
    // A click: down, up, select. It toggles once.
    sequence({0x201, 0x202, 0x400});
    EXPECT_TRUE(host.visible);
    host.Advance(std::chrono::milliseconds(500));
    sequence({0x201, 0x202, 0x400});
    EXPECT_FALSE(host.visible);
    host.Advance(std::chrono::milliseconds(500));

    // Win+B, then Enter or Space: NIN_KEYSELECT opens the panel; a second one for the same key leaves
    // it open.
    sequence({0x401, 0x401});
    EXPECT_TRUE(host.visible);
    fly->Hide();
    host.Advance(std::chrono::milliseconds(500));

    // A double-click ends with the panel open, whether the second press took its activation (and so
    // hid it) or not.
    for (bool secondPressHides : {true, false}) {
        SCOPED_TRACE(secondPressHides);
        sequence({0x201, 0x202, 0x400});
        if (secondPressHides) fly->OnActivate(false);
        sequence({0x203, 0x202, 0x400});
        EXPECT_TRUE(host.visible);
        fly->Hide();
        host.Advance(std::chrono::milliseconds(500));
    }

    // The menu comes with WM_CONTEXTMENU only; the right button's own messages do nothing more.
    app->OnTrayCallback(0x205);
    EXPECT_TRUE(port.menus.empty());
    app->OnTrayCallback(0x7B);
    EXPECT_EQ(port.menus.size(), 1u);
}

TEST(NotificationState, OnlyBusyDirect3DPresentationAndQuietTimeSuppress) {
    EXPECT_FALSE(IsSuppressingNotificationState(std::nullopt));
    for (int s = 0; s <= 7; ++s)
        EXPECT_EQ(IsSuppressingNotificationState(s), s == 2 || s == 3 || s == 4 || s == 6) << s;
}

TEST_F(TrayAppTest, LowAlertsGoToAToastWithTwoButtonsElseToABalloonByTier) {
    app->addTrayIcon();
    port.toastsWork = true;
    app->showLowBatteryNotification(low(dev("hidpp:046D:C547:01", "MX", 18)));
    ASSERT_EQ(port.toasts.size(), 1u);
    EXPECT_EQ(port.toasts[0].tag, "low_hidpp:046D:C547:01");
    EXPECT_EQ(port.toasts[0].title, "Bexo — Low Battery");
    EXPECT_EQ(port.toasts[0].body, "MX is at 18% battery.");
    ASSERT_EQ(port.toasts[0].buttons.size(), 2u);
    EXPECT_EQ(port.toasts[0].buttons[0].content, "Snooze 1h");
    EXPECT_EQ(port.toasts[0].buttons[0].arguments, "snooze:hidpp:046D:C547:01");
    EXPECT_EQ(port.toasts[0].buttons[1].arguments, "mute:hidpp:046D:C547:01");
    EXPECT_TRUE(port.balloons.empty());

    // Without toasts (older Windows, Wine): a balloon with the tier's texts and icon.
    port.toastsWork = false;
    struct Case {
        battery::AlertTier tier;
        const char* title;
        const char* body;
        uint32_t icon;
    };
    for (const Case& c : {Case{battery::AlertLow, "Bexo — Low Battery", "Pad is at 7% battery.", kNiifWarning},
                          Case{battery::AlertCritical, "Bexo — Critical Battery",
                               "Pad is down to 7%. Plug in the charger.", kNiifWarning},
                          Case{battery::AlertEmergency, "Bexo — Battery Nearly Empty",
                               "Pad is at 7% and may power off soon.", kNiifError}}) {
        port.balloons.clear();
        app->deliverLowBatteryNotification(low(dev("xinput:0", "Pad", 7), c.tier));
        ASSERT_EQ(port.balloons.size(), 1u) << c.title;
        EXPECT_EQ(port.balloons[0].InfoTitle, c.title);
        EXPECT_EQ(port.balloons[0].InfoText, c.body);
        EXPECT_EQ(port.balloons[0].InfoFlags, c.icon);
        EXPECT_EQ(port.balloons[0].Flags, kNifInfo | kNifGuid);
    }

    // The full-charge balloon; a shell that refuses the GUID form gets the plain one.
    port.balloons.clear();
    port.guidAccepted = false;
    app->deliverFullChargeNotification(dev("bt:1", "Buds", 100, battery::ChargeState::Full));
    ASSERT_EQ(port.balloons.size(), 1u);
    EXPECT_EQ(port.balloons[0].Flags, kNifInfo);
    EXPECT_EQ(port.balloons[0].InfoTitle, "Bexo — Charge Complete");
    EXPECT_EQ(port.balloons[0].InfoText, "Buds reached 100%. You can unplug the cable.");
    EXPECT_EQ(port.balloons[0].InfoFlags, kNiifInfo);
}

TEST_F(TrayAppTest, AnAlertWithNowhereToShowWaitsForTheIconInsteadOfBeingLost) {
    port.shellUp = false;
    app->addTrayIcon();
    app->deliverLowBatteryNotification(low(dev("hid:1", "Mouse", 10)));
    app->deliverFullChargeNotification(dev("hid:2", "Pad", 100, battery::ChargeState::Full));
    EXPECT_TRUE(port.balloons.empty());
    EXPECT_EQ(app->deferredCount(), 2u);
    // A flush while the shell is still away keeps them.
    app->OnTimer(timerDeferredAlerts);
    EXPECT_EQ(app->deferredCount(), 2u);
    EXPECT_TRUE(port.timers.contains(timerDeferredAlerts));
    // The shell comes up: the icon retry registers it and the next flush shows both.
    port.shellUp = true;
    app->OnTimer(timerTrayRetry);
    app->OnTimer(timerDeferredAlerts);
    ASSERT_EQ(port.balloons.size(), 2u);
    EXPECT_EQ(port.balloons[0].InfoText, "Mouse is at 10% battery.");
    EXPECT_EQ(app->deferredCount(), 0u);
    EXPECT_FALSE(port.timers.contains(timerDeferredAlerts));
}

TEST_F(TrayAppTest, QueuedAlertsArePostedAndTakenWholeOnTheWindowThread) {
    app->addTrayIcon();
    app->QueueLowAlert(dev("hid:1", "A", 15), battery::AlertLow);
    app->QueueLowAlert(dev("hid:2", "B", 12), battery::AlertLow);
    app->QueueFullAlert(dev("hid:3", "C", 100, battery::ChargeState::Full));
    EXPECT_EQ(port.posted, (std::vector<uint32_t>{msgLowAlert, msgLowAlert, msgFullAlert}));
    app->OnLowAlert();
    app->OnLowAlert();  // the second message finds the queue empty
    app->OnFullAlert();
    ASSERT_EQ(port.balloons.size(), 3u);
    EXPECT_EQ(port.balloons[0].InfoText, "A is at 15% battery.");
    EXPECT_EQ(port.balloons[1].InfoText, "B is at 12% battery.");
    EXPECT_EQ(port.balloons[2].InfoTitle, "Bexo — Charge Complete");
}

TEST_F(TrayAppTest, GameModeHoldsAlertsBackAndFlushesThemWithAFreshLook) {
    app->addTrayIcon();
    port.notificationState = 3;  // a full-screen Direct3D game
    const DeviceBattery mouse = dev("hid:m", "Mouse", 20);
    app->showLowBatteryNotification(low(mouse, battery::AlertLow));
    // A second tier for the same device replaces the first.
    app->showLowBatteryNotification(low(dev("hid:m", "Mouse", 10), battery::AlertCritical));
    app->showFullChargeNotification(dev("hid:f", "Headset", 100, battery::ChargeState::Full));
    EXPECT_TRUE(port.balloons.empty());
    EXPECT_EQ(app->deferredCount(), 2u);
    EXPECT_EQ(port.timers.at(timerDeferredAlerts), 5000);

    // Still in the game: the timer keeps looking.
    app->OnTimer(timerDeferredAlerts);
    EXPECT_TRUE(port.balloons.empty());
    EXPECT_TRUE(port.timers.contains(timerDeferredAlerts));

    // The game ends; the mouse reads 8% now: the critical alert shows with the level of the latest pass.
    pass({dev("hid:m", "Mouse", 8)});
    port.notificationState = 1;
    app->OnTimer(timerDeferredAlerts);
    EXPECT_FALSE(port.timers.contains(timerDeferredAlerts));
    ASSERT_EQ(port.balloons.size(), 2u);
    EXPECT_EQ(port.balloons[0].InfoTitle, "Bexo — Critical Battery");
    EXPECT_EQ(port.balloons[0].InfoText, "Mouse is down to 8%. Plug in the charger.");
    EXPECT_EQ(port.balloons[1].InfoTitle, "Bexo — Charge Complete");
    EXPECT_EQ(app->deferredCount(), 0u);
}

TEST_F(TrayAppTest, DeferredLowAlertsAreDroppedWhenPluggedInMutedOrSnoozedMeanwhile) {
    app->addTrayIcon();
    port.notificationState = 2;
    for (const char* id : {"hid:plugged", "hid:muted", "hid:snoozed", "hid:kept"})
        app->showLowBatteryNotification(low(dev(id, id, 15)));
    pass({dev("hid:plugged", "hid:plugged", 16, battery::ChargeState::Charging), dev("hid:muted", "hid:muted", 15),
          dev("hid:snoozed", "hid:snoozed", 15)});
    ASSERT_TRUE(store->SetAlertOverride("hid:muted", -1));
    mgr->SnoozeDevice("hid:snoozed", std::chrono::hours(1));
    port.notificationState = 0;
    app->flushDeferredAlerts();
    // The device no longer listed keeps its original record.
    ASSERT_EQ(port.balloons.size(), 1u);
    EXPECT_EQ(port.balloons[0].InfoText, "hid:kept is at 15% battery.");
}

TEST_F(TrayAppTest, GameModeOffShowsAlertsDuringFullScreenUse) {
    ASSERT_TRUE(store->SetGameModeSilence(false));
    app->addTrayIcon();
    port.notificationState = 3;
    app->showLowBatteryNotification(low(dev("hid:1", "Mouse", 15)));
    EXPECT_EQ(port.balloons.size(), 1u);
    EXPECT_EQ(app->deferredCount(), 0u);
}

// A screen reader hears a toast or balloon that Windows shows. When Windows keeps it back (the program's
// notifications off, quiet hours, full screen with game mode off), the panel speaks the alert instead,
// once; an alert held back by game mode or waiting for the shell says nothing until it is shown.
TEST_F(TrayAppTest, AnAlertIsSpokenThroughThePanelExactlyWhenWindowsWillNotShowIt) {
    app->addTrayIcon();
    const DeviceBattery mouse = dev("hid:1", "Mouse", 15);
    struct Case {
        bool toasts, appNotifications;
        std::optional<int> state;
        bool gameMode, spoken;
    } cases[] = {
        {true, true, 5, true, false},             // a toast on screen: Windows reads it
        {false, true, 5, true, false},            // a balloon on screen, likewise
        {true, false, 5, true, true},             // the program's notifications are off
        {false, true, 6, false, true},            // quiet hours keep the balloon back
        {true, true, 3, false, true},             // a full-screen game, game mode off: shown, silent
        {true, true, std::nullopt, true, false},  // the state cannot be asked: assume it shows
    };
    for (const auto& c : cases) {
        host.announced.clear();
        port.toastsWork = c.toasts;
        port.appNotifications = c.appNotifications;
        port.notificationState = c.state;
        ASSERT_TRUE(store->SetGameModeSilence(c.gameMode));
        app->showLowBatteryNotification(low(mouse, battery::AlertCritical));
        if (c.spoken) {
            ASSERT_EQ(host.announced.size(), 1u) << c.toasts << c.appNotifications << c.state.value_or(-1);
            EXPECT_EQ(host.announced[0], "Bexo — Critical Battery. Mouse is down to 15%. Plug in the charger.");
        } else {
            EXPECT_TRUE(host.announced.empty()) << c.toasts << c.appNotifications << c.state.value_or(-1);
        }
    }
    host.announced.clear();
    port.notificationState = 6;
    ASSERT_TRUE(store->SetGameModeSilence(false));
    app->showFullChargeNotification(dev("hid:2", "Headset", 100, battery::ChargeState::Full));
    ASSERT_EQ(host.announced.size(), 1u);
    EXPECT_EQ(host.announced[0], "Bexo — Charge Complete. Headset reached 100%. You can unplug the cable.");

    // Held back by game mode: nothing now; spoken when it is finally shown into quiet hours.
    host.announced.clear();
    ASSERT_TRUE(store->SetGameModeSilence(true));
    port.notificationState = 2;
    app->showLowBatteryNotification(low(mouse));
    EXPECT_TRUE(host.announced.empty());
    port.notificationState = 6;
    ASSERT_TRUE(store->SetGameModeSilence(false));
    app->flushDeferredAlerts();
    EXPECT_EQ(host.announced.size(), 1u);
    // Nowhere to show it (no toasts, the shell away): it waits, unspoken.
    host.announced.clear();
    port.toastsWork = false;
    port.shellUp = false;
    app->showLowBatteryNotification(low(dev("hid:3", "Pad", 9)));
    EXPECT_TRUE(host.announced.empty());
    EXPECT_EQ(app->deferredCount(), 1u);
}

TEST_F(TrayAppTest, ToastActions) {
    app->QueueToastAction("mute", "bleadv:apple:0123456789AB");  // not listed: stored all the same
    app->QueueToastAction("snooze", "hid:1");
    app->QueueToastAction("snooze", "");  // needs an ID: nothing
    app->QueueToastAction("mute", "");
    app->QueueToastAction("dance", "hid:1");
    app->QueueToastAction("open", "");
    EXPECT_EQ(port.posted.size(), 6u);
    app->OnToastAction();
    EXPECT_EQ(store->Get().AlertOverrides, (std::map<std::string, int64_t>{{"bleadv:apple:0123456789AB", -1}}));
    EXPECT_TRUE(mgr->IsDeviceSnoozed("hid:1"));
    EXPECT_FALSE(mgr->IsDeviceSnoozed(""));
    EXPECT_TRUE(host.visible);
}

TEST(CopyUTF16, CutsToTheBufferWithATerminatingZero) {
    char16_t buf[6];
    std::fill(std::begin(buf), std::end(buf), u'#');
    copyUTF16(buf, 6, "Bexo — ok");
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"Bexo \0", 6));
    copyUTF16(buf, 6, "ab");
    EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"ab\0", 3));
}

}  // namespace
}  // namespace bexo::ui
