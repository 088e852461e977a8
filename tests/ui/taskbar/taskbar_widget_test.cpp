/*
 * Checks the taskbar widget's logic without a real desktop or window. A test arranges a fake
 * desktop, registry, settings store and device list, builds the widget with make(), then calls its
 * message handlers directly and reads the outcome from the recording hosts: window rectangles,
 * pushed images, timers and callbacks. No timer fires by itself; a test plays the clock by calling
 * OnTimer. The counters syncs (placements worked out from the desktop) and paints (images drawn)
 * show not only that the result is right but that no needless work was done for it. The last tests
 * check device selection, size and hit testing as plain functions.
 */
#include <gtest/gtest.h>

#include <memory>

#include "config/store.h"
#include "support/fake_access_platform.h"
#include "support/fake_flyout_host.h"
#include "support/fake_registry.h"
#include "support/process.h"
#include "ui/access/uia.h"
#include "ui/draw/palette.h"
#include "ui/taskbar/fake_desktop.h"
#include "ui/taskbar/taskbar_widget_core.h"
#include "ui/taskbar/widget_hosts.h"

namespace bexo::ui {
namespace {

using battery::ChargeState;
using battery::DeviceBattery;
using battery::DeviceType;
using test::FakeDesktop;
using test::MonitorNo;

// An invented handle that serves as a key in the recording host. Peers get handles from 2001 up,
// so they cannot collide with it.
const WindowRef kMain = reinterpret_cast<WindowRef>(uintptr_t(1000));

// A widget on a recorded desktop: one 1920 x 1080 monitor with its taskbar at the bottom and the
// notification area 220 px wide, two devices, the settings in a temporary folder.
class Widget : public ::testing::Test {
protected:
    // The order of these members matters. The store is loaded from a path inside dir, and the
    // tooltip and the widget, declared last, are destroyed first, while the store, registry, look
    // and hosts they were given by pointer or reference still exist.
    bexo::test::TempDir dir;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(dir.file("Bexo"));
    bexo::test::FakeRegistry registry;
    FakeDesktop desk;
    test::RecordingWidgetHost host;
    test::RecordingTooltipHost tipHost;
    std::vector<DeviceBattery> devices = {{.ID = "hid:mouse",
                                           .Name = "hid:mouse",
                                           .Type = DeviceType::Mouse,
                                           .Level = 80,
                                           .State = ChargeState::Discharging},
                                          {.ID = "bt:kbd",
                                           .Name = "bt:kbd",
                                           .Type = DeviceType::Keyboard,
                                           .Level = 40,
                                           .State = ChargeState::Discharging}};
    bool flyoutVisible = false;
    bexo::test::FakeLook look;
    std::vector<std::string> calls;
    std::unique_ptr<TaskbarTooltip> tip;
    std::unique_ptr<TaskbarWidgetCore> w;

    // In the tests below windows[0] is the taskbar and windows[1] its notification area, here 1700
    // to 1920; they are moved by writing to Rc.
    void SetUp() override { desk.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220); }

    // Call it after the desktop and settings a test needs at the start are in place, because
    // Start() already does the first synchronisation. The callbacks read the fixture's members
    // when they are called, so a later change to devices or flyoutVisible is seen at the widget's
    // next look.
    void make(bool withMonitorCallbacks = true) {
        WidgetDeps deps;
        deps.devices = [this] { return devices; };
        deps.cfg = store.get();
        deps.registry = &registry;
        deps.flyoutVisible = [this] { return flyoutVisible; };
        deps.look = &look;
        TaskbarWidget::Callbacks cb;
        cb.onToggleFly = [this] { calls.push_back("toggle"); };
        cb.onMenu = [this] { calls.push_back("menu"); };
        w = std::make_unique<TaskbarWidgetCore>(host, desk, kMain, std::move(deps), cb);
        if (withMonitorCallbacks)
            w->SetMonitorCallbacks(
                [this](MonitorRef m) { calls.push_back("toggle-on:" + std::to_string(uintptr_t(m) - 0x100)); },
                [this](MonitorRef m, const std::string& id) {
                    // Fake monitor handles are 0x100 plus the monitor's number, so a click on a
                    // device of monitor 1 is recorded as "open-on:1:hid:mouse".
                    calls.push_back("open-on:" + std::to_string(uintptr_t(m) - 0x100) + ":" + id);
                });
        tip = std::make_unique<TaskbarTooltip>(tipHost, store.get(), registry);
        w->SetTooltip(tip.get());
        w->Start();
    }
    // One minute of the slow re-check.
    void idleMinute() {
        // With a period of 30000 ms this makes two ticks.
        for (int i = 0; i < 60000 / kWidgetSyncMs; ++i)
            w->OnTimer(kTimerWidgetSync);
    }
    // Indexing the map creates the entry if the widget has not touched the window yet. References
    // to entries stay valid when further windows are added.
    test::RecordingWidgetHost::Win& mainWin() { return host.wins[kMain]; }
    // A click at client x on a window, with the cursor where it was at the press.
    void click(WindowRef win, int clientX) {
        // The fake cursor does not move between the two calls, so the press stays under the drag
        // threshold and counts as a click; clientX alone decides which item it hits.
        w->OnLButtonDown(win);
        w->OnLButtonUp(win, clientX);
    }
};

TEST_F(Widget, StartsDockedLeftOfTheNotificationArea) {
    make();
    EXPECT_EQ(host.timers.at(kTimerWidgetSync), 30000) << "the slow re-check";
    EXPECT_TRUE(mainWin().visible);
    // The notification area starts at 1700; 8 px of gap and 166 px of width give 1700 - 8 - 166 =
    // 1526. Vertically the 30 px bar is centred in the 40 px taskbar: 1040 + (40 - 30) / 2 = 1045.
    EXPECT_EQ(mainWin().rc, (RectI{1526, 1045, 1526 + 166, 1075}));
    EXPECT_EQ(mainWin().pushes, 1);
    EXPECT_EQ(mainWin().light, false);
}

TEST_F(Widget, FollowsTheTaskbarWhenTheDesktopReportsAChange) {
    make();
    // It follows the taskbar and its notification area, whose width places the widget.
    EXPECT_EQ(host.watched, (std::vector<WindowRef>{FakeDesktop::Ref(1), FakeDesktop::Ref(2)}));
    const int syncs = w->syncs;
    // Its left edge goes from 1700 to 1600, so the widget is due at 1600 - 8 - 166 = 1426, but
    // only once the settle timer has fired.
    desk.windows[1].Rc.Left -= 100;  // a wider notification area
    for (int i = 0; i < 3; ++i)
        w->OnDesktopChanged("location change");
    w->OnDesktopChanged("app bar: position");
    EXPECT_EQ(host.timers.at(kTimerWidgetSettle), kWidgetSettleMs) << "a burst waits for its end";
    EXPECT_EQ(w->syncs, syncs);
    w->OnTimer(kTimerWidgetSettle);
    EXPECT_EQ(w->syncs, syncs + 1) << "one synchronisation for the burst";
    EXPECT_EQ(host.timers.count(kTimerWidgetSettle), 0u) << "and no timer left running";
    EXPECT_EQ(mainWin().rc.Left, 1526 - 100);
    // The widget counts what it heard by reason, so four reports stay visible although they led to
    // one synchronisation.
    EXPECT_EQ(w->heard.at("location change"), 3);
    EXPECT_EQ(w->heard.at("app bar: position"), 1);
    EXPECT_EQ(w->paints, 1) << "moving the window does not redraw it";

    // A change during a drag waits for the drag to end.
    host.cursor = {1500, 1060};
    // Holding the button is enough to block the synchronisation; the cursor need not have moved.
    w->OnLButtonDown(kMain);
    w->OnDesktopChanged("location change");
    w->OnTimer(kTimerWidgetSettle);
    EXPECT_EQ(w->syncs, syncs + 1);
    w->OnLButtonUp(kMain, 0);
    // The release lets the postponed synchronisation through, which makes it the second since the
    // start.
    w->OnTimer(kTimerWidgetSettle);
    EXPECT_EQ(w->syncs, syncs + 2);

    // Switched off, it follows nothing.
    w->SetEnabled(false);
    EXPECT_TRUE(host.watched.empty());
    w->SetEnabled(true);
    EXPECT_EQ(host.watched.size(), 2u);
}

TEST_F(Widget, TheReCheckSynchronisesOnlyWhenTheDesktopsDigestChanged) {
    // Set before make() so that the first synchronisation already has a digest to remember.
    // Without one, each re-check would synchronise and the quiet ticks below could not be told
    // apart.
    host.fingerprint = 7;
    make();
    ASSERT_EQ(w->syncs, 1);
    const int setPos = host.setPosCalls;
    idleMinute();
    EXPECT_EQ(w->syncs, 1) << "the taskbars are where they were";
    EXPECT_EQ(host.setPosCalls, setPos);

    // The digest moves with the taskbar: one synchronisation follows it, and the next re-check is quiet.
    desk.windows[1].Rc.Left -= 100;  // a wider notification area
    host.fingerprint = 8;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->syncs, 2);
    EXPECT_EQ(mainWin().rc.Left, 1526 - 100);
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->syncs, 2);

    // A full-screen program coming or going is seen with the taskbars unchanged.
    desk.notificationState = 2;  // QUNS_BUSY
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FALSE(mainWin().visible);
    desk.notificationState = 1;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_TRUE(mainWin().visible);
    EXPECT_EQ(w->syncs, 4);
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->syncs, 4);

    // Every other trigger synchronises in full, whatever the digest says.
    w->OnDesktopChanged("setting change");
    w->OnTimer(kTimerWidgetSettle);
    EXPECT_EQ(w->syncs, 5);
    w->RefreshUI();
    EXPECT_EQ(w->syncs, 6);
    // A third device adds 66 px, from 166 to 232, and a new width needs a new place.
    devices.push_back({.ID = "hid:headset", .Name = "hid:headset", .Type = DeviceType::Headset, .Level = 60});
    w->OnDevicesUpdated();
    EXPECT_EQ(w->syncs, 7) << "a pass whose size changed";

    // An image that could not be pushed is tried again at the next re-check.
    host.failPushes = true;
    devices[0].Level = 79;
    w->RefreshUI();
    host.failPushes = false;
    // Taken after the failed attempt, so the differences below count the retry alone.
    const int syncs = w->syncs, pushes = mainWin().pushes;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->syncs, syncs + 1);
    EXPECT_EQ(mainWin().pushes, pushes + 1);
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->syncs, syncs + 1);

    // A host that cannot tell (nothing watched) synchronises at every re-check, as before.
    host.fingerprint.reset();
    w->OnTimer(kTimerWidgetSync);
    w->OnTimer(kTimerWidgetSync);
    // One for the retry and one for each of the two ticks without a digest.
    EXPECT_EQ(w->syncs, syncs + 3);
}

TEST_F(Widget, IdleSynchronisationNeverRedraws) {
    make();
    // The host gives no digest in this test, so both ticks synchronise in full. That the paint
    // count stays at 1 shows that a synchronisation compares the content before it draws.
    idleMinute();
    EXPECT_EQ(w->paints, 1) << "paints in a minute with nothing changed";
    // Hovering and WM_PAINT with the same content draw nothing either.
    w->OnMouseMove(kMain, 5);
    w->OnPaint(kMain);
    w->OnMouseLeave(kMain);
    EXPECT_EQ(w->paints, 1);

    // Nothing announces this change; the synchronisation reads the device list afresh and notices
    // it.
    devices[1].Level = 39;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->paints, 2) << "a new level is drawn at the next synchronisation";
    // The level stays at 80: a changed charge state alone is enough for a new image.
    devices[0].State = ChargeState::Charging;
    w->RefreshUI();
    EXPECT_EQ(w->paints, 3);
    idleMinute();
    EXPECT_EQ(w->paints, 3);
}

TEST_F(Widget, APassRedrawsAndRaisesWhereItStandsUnlessItsSizeChanges) {
    make();
    const int syncs = w->syncs, setPos = host.setPosCalls;
    const RectI at = mainWin().rc;
    // The stale position is deliberate: if the pass looked at the desktop, the bar would jump to
    // 1426 and the check on its rectangle would fail.
    desk.windows[1].Rc.Left -= 100;  // moved, but no event told: a pass does not look
    w->OnDevicesUpdated();
    EXPECT_EQ(w->syncs, syncs) << "a pass with the same picture asks nothing of the shell";
    // The one SetPos call keeps place and size and only puts the window back on top.
    EXPECT_EQ(host.setPosCalls, setPos + 1) << "raised again";
    EXPECT_EQ(mainWin().rc, at);
    EXPECT_EQ(w->paints, 1);
    devices[1].Level = 39;
    w->OnDevicesUpdated();
    EXPECT_EQ(w->paints, 2) << "a new level is drawn where the bar stands";
    EXPECT_EQ(w->syncs, syncs);

    // A device more makes the bar wider: it is placed afresh, and finds the moved notification area.
    devices.push_back({.ID = "hid:pad",
                       .Name = "hid:pad",
                       .Type = DeviceType::Gamepad,
                       .Level = 60,
                       .State = ChargeState::Discharging});
    w->OnDevicesUpdated();
    EXPECT_EQ(w->syncs, syncs + 1);
    EXPECT_GT(mainWin().rc.Width(), at.Width());
    // The right edge is the fixed side: 1600 - 8 = 1592, the same as 1526 - 100 + 166. The bar
    // grows to the left, away from the notification area.
    EXPECT_EQ(mainWin().rc.Right, 1526 - 100 + 166) << "its right edge stays by the notification area";

    // Hidden for a full-screen program, a pass looks again whether it has ended.
    desk.notificationState = 3;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FALSE(mainWin().visible);
    w->OnDevicesUpdated();
    EXPECT_FALSE(mainWin().visible) << "a pass never shows the bar over a full-screen program";
    desk.notificationState = 1;
    // No timer tick comes in between, so it is the pass itself that finds the full-screen program
    // gone and shows the bar.
    w->OnDevicesUpdated();
    EXPECT_TRUE(mainWin().visible);
}

TEST_F(Widget, FollowsDpiAndTaskbarMoves) {
    make();
    // 144 / 96 gives a scale of 1.5, so 166 x 30 becomes 249 x 45 and the image has to be drawn
    // anew in that size.
    desk.monitors[0].Dpi = 144;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FLOAT_EQ(w->main.scale, 1.5f);
    EXPECT_EQ(mainWin().rc.Width(), 249);
    EXPECT_EQ(mainWin().rc.Height(), 45);
    EXPECT_EQ(w->paints, 2);
    EXPECT_EQ(mainWin().image.W, 249);

    // The taskbar goes to the top: the same image, moved.
    desk.monitors[0].Dpi = 96;
    // Going back to 96 dpi costs the third paint. It is done before the taskbar moves, so that the
    // unchanged count afterwards speaks for the move alone.
    w->OnTimer(kTimerWidgetSync);
    desk.windows[0].Rc = {0, 0, 1920, 40};
    desk.windows[1].Rc = {1700, 0, 1920, 40};
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(mainWin().rc, (RectI{1526, 5, 1526 + 166, 35}));
    EXPECT_EQ(w->paints, 3);
}

TEST_F(Widget, PeersOnFurtherTaskbarsAreMadeOnceAndHiddenWhenNotWanted) {
    // The second monitor runs at 144 dpi with a 60 px taskbar and no notification area of its own.
    // The right margin is then 108 px at scale 1, 162 px here, and the top is 1020 + (60 - 45) /
    // 2, cut to 1027.
    desk.AddMonitorWithTaskbar({1920, 0, 3840, 1080}, 144, false, 60, 0);
    ASSERT_TRUE(store->SetTaskbarMonitor("all").has_value());
    make();
    ASSERT_EQ(w->peers.size(), 1u);
    WindowRef peer = w->peers[0].hwnd;
    // This reference is kept through the changes of setting below; it shows the same window being
    // hidden and shown, not a new one made.
    auto& pw = host.wins[peer];
    EXPECT_TRUE(pw.visible);
    EXPECT_EQ(pw.rc, (RectI{3840 - 249 - 162, 1027, 3840 - 162, 1072}));
    EXPECT_EQ(pw.pushes, 1);
    EXPECT_TRUE(pw.light.has_value()) << "peers get the window styling";
    EXPECT_EQ(w->peers[0].monitorH, MonitorNo(2));

    ASSERT_TRUE(store->SetTaskbarMonitor("primary").has_value());
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FALSE(pw.visible);
    EXPECT_TRUE(mainWin().visible);
    ASSERT_TRUE(store->SetTaskbarMonitor("all").has_value());
    w->OnTimer(kTimerWidgetSync);
    EXPECT_TRUE(pw.visible);
    // The peer was kept while it was hidden, so choosing "all" again does not create a second
    // window.
    EXPECT_EQ(host.peersMade, 1);
    EXPECT_EQ(pw.pushes, 2) << "a window shown again gets its image again";

    // Only the second monitor: the main window moves there and the peer goes.
    ASSERT_TRUE(store->SetTaskbarMonitor("monitor:2").has_value());
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(mainWin().rc.Left, 3840 - 249 - 162);
    EXPECT_EQ(w->main.monitorH, MonitorNo(2));
    EXPECT_FALSE(pw.visible);
}

TEST_F(Widget, APeerThatCannotBeMadeIsSkipped) {
    desk.AddMonitorWithTaskbar({1920, 0, 3840, 1080}, 96, false, 40, 0);
    desk.AddMonitorWithTaskbar({3840, 0, 5760, 1080}, 96, false, 40, 0);
    ASSERT_TRUE(store->SetTaskbarMonitor("all").has_value());
    host.failPeers = true;
    make();
    // A peer that failed keeps its slot with a null handle. The slot is what stops later
    // synchronisations from trying again, and code that walks the peers must expect the null.
    ASSERT_EQ(w->peers.size(), 2u);
    EXPECT_EQ(w->peers[0].hwnd, nullptr);
    host.failPeers = false;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(host.peersMade, 0) << "a failed peer is not retried";
    EXPECT_TRUE(mainWin().visible);
}

TEST_F(Widget, HiddenWhileFullScreenOrAutoHiddenOrWithoutTaskbar) {
    make();
    // The card is shown by hand, without any hover, to check that hiding the bar takes it away
    // too.
    tip->ShowForDevice(100, 1045, nullptr, 1, devices[0]);
    desk.notificationState = 3;
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FALSE(mainWin().visible);
    EXPECT_FALSE(tipHost.visible);
    EXPECT_TRUE(w->hiddenFS);
    const int hides = host.hideCalls;
    idleMinute();
    // Both ticks synchronise, since the host has no digest, but a bar that is already hidden is
    // not hidden again.
    EXPECT_EQ(host.hideCalls, hides) << "hidden once for the whole full-screen run";
    desk.notificationState = 4;  // presentation mode is not full screen
    w->OnTimer(kTimerWidgetSync);
    EXPECT_TRUE(mainWin().visible);
    EXPECT_FALSE(w->hiddenFS);
    // Coming back from hidden costs one new image even though the devices did not change.
    EXPECT_EQ(w->paints, 2);

    desk.appBarState = 1;
    // The taskbar has slid down until only 2 px, 1078 to 1080, remain on the monitor. Further down
    // it is back at 1040 with appBarState unchanged and the bar shows again, so the position
    // decides and not the state alone.
    desk.windows[0].Rc = {0, 1078, 1920, 1118};
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FALSE(mainWin().visible);
    desk.windows[0].Rc = {0, 1040, 1920, 1080};
    w->OnTimer(kTimerWidgetSync);
    EXPECT_TRUE(mainWin().visible);

    desk.windows.clear();  // the shell restarting
    w->OnTimer(kTimerWidgetSync);
    EXPECT_FALSE(mainWin().visible);
    // The widget needs no restart: the next tick finds the new taskbar and places the bar on it.
    desk.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
    w->OnTimer(kTimerWidgetSync);
    EXPECT_TRUE(mainWin().visible);
}

TEST_F(Widget, SwitchingOffHidesEverythingAndIsStored) {
    make();
    w->SetEnabled(false);
    EXPECT_FALSE(mainWin().visible);
    EXPECT_FALSE(store->Get().TaskbarWidget);
    // The slow timer may still tick while the widget is switched off and must not bring the bar
    // back.
    idleMinute();
    EXPECT_FALSE(mainWin().visible);
    w->SetEnabled(true);
    EXPECT_TRUE(mainWin().visible);
    // A second store loaded from the same folder proves that the setting reached the disk and not
    // just the memory.
    EXPECT_TRUE(config::Store::LoadFrom(store->Dir())->Get().TaskbarWidget);
}

TEST_F(Widget, DragMovesSidewaysAndSavesOnlyPastTheThreshold) {
    make();
    const int x0 = mainWin().rc.Left;
    struct Case {
        int dx;
        bool moved;
    };
    // A shift of 5 px to either side is still a click and 6 px is a drag.
    for (const Case& c : std::vector<Case>{{4, false}, {-5, false}, {6, true}, {-300, true}}) {
        calls.clear();
        // Clearing the saved position and synchronising puts the window back at x0, so that the
        // rounds do not build on each other.
        ASSERT_TRUE(store->SetTaskbarWidgetX(-1).has_value());
        w->OnTimer(kTimerWidgetSync);
        host.cursor = {1600, 1060};
        w->OnLButtonDown(kMain);
        EXPECT_EQ(host.capture, kMain);
        host.cursor.X += c.dx;
        w->OnMouseMove(kMain, 10 + c.dx);
        // The saved position is still -1 at this moment, so a synchronisation here would pull the
        // window back to x0 under the user's hand.
        w->OnTimer(kTimerWidgetSync);  // skipped while dragging
        EXPECT_EQ(mainWin().rc.Left, c.moved ? x0 + c.dx : x0) << c.dx;
        EXPECT_EQ(mainWin().rc.Top, 1045);
        w->OnLButtonUp(kMain, 10 + c.dx);
        EXPECT_EQ(host.capture, nullptr);
        if (c.moved) {
            EXPECT_EQ(store->Get().TaskbarWidgetX, x0 + c.dx) << c.dx;
            EXPECT_TRUE(calls.empty()) << "a drag is no click";
        } else {
            EXPECT_EQ(store->Get().TaskbarWidgetX, -1) << c.dx;
            // The releases at client x 14 and 5 both lie on the logo, left of the first device,
            // hence the toggle rather than a device.
            EXPECT_EQ(calls, std::vector<std::string>{"toggle-on:1"}) << c.dx;
        }
    }
    // Dragged too far right: the next synchronisation holds it inside the taskbar.
    host.cursor = {1600, 1060};
    w->OnLButtonDown(kMain);
    // The last round left the window at 1226, so this asks for 2126, beyond the right end of the
    // screen. The limit is the taskbar's end less 6 px: 1920 - 166 - 6 = 1748, which may lie over
    // the notification area.
    host.cursor.X += 900;
    w->OnMouseMove(kMain, 0);
    w->OnLButtonUp(kMain, 0);
    EXPECT_EQ(host.timers.count(kTimerWidgetSettle), 1u) << "the end of a drag asks for a synchronisation";
    w->OnTimer(kTimerWidgetSettle);
    EXPECT_EQ(mainWin().rc.Left, 1920 - 166 - 6);
    EXPECT_EQ(store->Get().TaskbarWidgetX, 1920 - 166 - 6) << "stored where the synchronisation holds it";
    EXPECT_EQ(w->paints, 1) << "moving the window does not redraw it";
    // Dragged past the left edge of the screen: a negative x would mean "no saved position" and send
    // the widget back to its automatic place; it stays at the left end of the taskbar instead.
    host.cursor = {1600, 1060};
    w->OnLButtonDown(kMain);
    // From 1748 this would lead to -1252. The stored value is checked before any timer tick, so
    // the limit on the left must be applied at the release itself.
    host.cursor.X -= 3000;
    w->OnMouseMove(kMain, 0);
    w->OnLButtonUp(kMain, 0);
    EXPECT_EQ(store->Get().TaskbarWidgetX, 6);
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(mainWin().rc.Left, 6);

    w->ResetPosition();
    EXPECT_EQ(store->Get().TaskbarWidgetX, -1);
    // No tick was needed: the reset synchronises at once.
    EXPECT_EQ(mainWin().rc.Left, x0);

    // A refresh pass ending mid-drag leaves the window where it is held.
    host.cursor = {1600, 1060};
    w->OnLButtonDown(kMain);
    host.cursor.X -= 50;
    w->OnMouseMove(kMain, 0);
    // The level changes while the button is held. The pass may neither move the window nor lose
    // the new level, which shows up as the second paint after the release.
    devices[0].Level = 79;
    w->RefreshUI();
    EXPECT_EQ(mainWin().rc.Left, x0 - 50);
    w->OnLButtonUp(kMain, 0);
    EXPECT_EQ(store->Get().TaskbarWidgetX, x0 - 50);
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(mainWin().rc.Left, x0 - 50);
    EXPECT_EQ(w->paints, 2) << "the new level is drawn once the drag is over";
    ASSERT_TRUE(store->SetTaskbarWidgetX(-1).has_value());
    w->OnTimer(kTimerWidgetSync);

    // Another window takes the mouse mid-drag: the button-up never comes. The drag ends where it was
    // and the synchronisation goes on.
    host.cursor = {1600, 1060};
    w->OnLButtonDown(kMain);
    host.cursor.X -= 40;
    w->OnMouseMove(kMain, 0);
    // Losing the capture ends the drag like a release would: the position reached is saved. If
    // dragging stayed set, later synchronisations would be skipped for good.
    w->OnCaptureLost(kMain);
    EXPECT_FALSE(w->dragging);
    EXPECT_EQ(store->Get().TaskbarWidgetX, x0 - 40);
    desk.windows[1].Rc.Left -= 100;  // a wider notification area
    // With no saved position the widget goes by the notification area again, so its move by 100 px
    // proves that synchronising has resumed.
    ASSERT_TRUE(store->SetTaskbarWidgetX(-1).has_value());
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(mainWin().rc.Left, x0 - 100);
}

TEST_F(Widget, ClicksReachTheFlyoutOnTheWindowsMonitor) {
    desk.AddMonitorWithTaskbar({1920, 0, 3840, 1080}, 96, false, 40, 0);
    ASSERT_TRUE(store->SetTaskbarMonitor("all").has_value());
    make();
    WindowRef peer = w->peers.at(0).hwnd;
    // At scale 1 the first device takes clicks from x 32 to 98 and the second up to 164. So 40 and
    // 106 hit the two devices, and 10 falls on the logo, which opens no particular device.
    click(kMain, 40);       // the first device
    click(kMain, 36 + 70);  // the second
    click(kMain, 10);       // the logo
    click(peer, 40);
    w->OnLButtonDown(peer);
    // Only the main window has a saved position. A press on a peer takes no capture, but its
    // release still counts as a click on the peer's own monitor.
    EXPECT_EQ(host.capture, nullptr) << "peers are not dragged";
    w->OnLButtonUp(peer, 10);
    w->OnRButtonUp(peer);
    EXPECT_EQ(calls, (std::vector<std::string>{"open-on:1:hid:mouse", "open-on:1:bt:kbd", "toggle-on:1",
                                               "open-on:2:hid:mouse", "toggle-on:2", "menu"}));

    calls.clear();
    // The middle button switches the compact form, stores it and resizes the bar to 72 px at once.
    w->OnMButtonUp(kMain);
    EXPECT_TRUE(store->Get().TaskbarCompact);
    EXPECT_EQ(mainWin().rc.Width(), 72);
    click(kMain, 40);  // compact: no device items
    EXPECT_EQ(calls, std::vector<std::string>{"toggle-on:1"});
    w->ToggleCompact();
    EXPECT_FALSE(store->Get().TaskbarCompact);
}

TEST_F(Widget, ClickWithoutMonitorCallbacksTogglesTheFlyout) {
    make(/*withMonitorCallbacks=*/false);
    // The click hits a device, but without the monitor callbacks there is no way to pass on its
    // id, so the plain toggle is called.
    click(kMain, 40);
    EXPECT_EQ(calls, std::vector<std::string>{"toggle"});
}

TEST_F(Widget, HoverShowsTheCardAfterTheDwellAndMovesItAtOnce) {
    tipHost.workAreas[MonitorNo(1)] = {0, 0, 1920, 1040};
    make();
    w->OnMouseMove(kMain, 40);
    EXPECT_EQ(host.timers.at(kTimerHoverDwell), 320);
    EXPECT_FALSE(tipHost.visible) << "entering from outside waits";
    w->OnMouseMove(kMain, 45);  // the same device: the dwell is not restarted
    // One start is the slow re-check from Start(), the other the dwell. Restarting the dwell on
    // each move would keep the card away for as long as the pointer moves.
    EXPECT_EQ(host.timerStarts, 2);
    w->OnTimer(kTimerHoverDwell);
    EXPECT_FALSE(host.timers.contains(kTimerHoverDwell));
    ASSERT_TRUE(tipHost.visible);
    EXPECT_EQ(tip->dev.ID, "hid:mouse");
    // Centred on the item (x 1526 + 36 + 29), its bottom 8 px above the widget's top.
    EXPECT_EQ(tipHost.rc.Left, 1526 + 65 - tipHost.rc.Width() / 2);
    EXPECT_EQ(tipHost.rc.Bottom, 1045 - 8);

    // The card is already up, so it changes to the next device straight away.
    w->OnMouseMove(kMain, 36 + 70);
    EXPECT_FALSE(host.timers.contains(kTimerHoverDwell)) << "from one device to the next: no dwell";
    EXPECT_EQ(tip->dev.ID, "bt:kbd");
    w->OnMouseMove(kMain, 10);  // the logo
    EXPECT_FALSE(tipHost.visible);
    EXPECT_TRUE(w->hoverDevID.empty());

    // Armed, then the pointer leaves: the dwell stops and nothing shows.
    w->OnMouseMove(kMain, 40);
    w->OnMouseLeave(kMain);
    EXPECT_FALSE(host.timers.contains(kTimerHoverDwell));
    // On Windows a timer message can still be in the queue when the timer is killed. Such a late
    // tick must find no hovered device and show nothing.
    w->OnTimer(kTimerHoverDwell);
    EXPECT_FALSE(tipHost.visible);

    // A press hides the card.
    w->OnMouseMove(kMain, 40);
    w->OnTimer(kTimerHoverDwell);
    ASSERT_TRUE(tipHost.visible);
    w->OnLButtonDown(kMain);
    EXPECT_FALSE(tipHost.visible);
    w->OnLButtonUp(kMain, 40);
}

TEST_F(Widget, NoCardWhileTheFlyoutIsOpenOrForADeviceThatWent) {
    make();
    flyoutVisible = true;
    w->OnMouseMove(kMain, 40);
    EXPECT_FALSE(host.timers.contains(kTimerHoverDwell));
    flyoutVisible = false;
    w->OnMouseMove(kMain, 40);
    flyoutVisible = true;  // opened during the dwell
    // The flyout is checked twice: on entering, where no dwell is started, and again when the
    // dwell ends, because it may have opened in between.
    w->OnTimer(kTimerHoverDwell);
    EXPECT_FALSE(tipHost.visible);

    flyoutVisible = false;
    // Passing over the logo clears the hovered device, so the next move counts as entering again
    // and starts a fresh dwell.
    w->OnMouseMove(kMain, 10);
    w->OnMouseMove(kMain, 40);
    // The keyboard now stands at x 40 where the mouse was. The dwell was armed for the mouse's id,
    // so the tick must show no card rather than the keyboard's.
    devices.erase(devices.begin());
    w->OnTimer(kTimerHoverDwell);
    EXPECT_FALSE(tipHost.visible);
}

TEST_F(Widget, ThemeChangeRedrawsWithTheOtherPalette) {
    make();
    // The theme comes from the registry as long as the settings name none. RefreshTheme reads it
    // anew, restyles the window and draws only if the result differs.
    registry.keys[kPersonalizeKey]["SystemUsesLightTheme"] = reg::Value::Dword("SystemUsesLightTheme", 1);
    w->RefreshTheme();
    EXPECT_EQ(mainWin().light, true);
    EXPECT_EQ(w->paints, 2);
    w->RefreshTheme();
    EXPECT_EQ(w->paints, 2) << "the same theme again draws nothing";
    // The registry still says light; the stored setting takes precedence and turns the bar dark
    // again.
    ASSERT_TRUE(store->SetTheme("dark").has_value());
    w->OnTimer(kTimerWidgetSync);
    EXPECT_EQ(w->paints, 3) << "the theme setting is read at every synchronisation";
}

// A screen reader finds each device of the bar as a button over the range a click hits, and pressing
// it does what the click does.
TEST_F(Widget, ReadersFindEachDeviceWhereAClickFindsItAndPressIt) {
    make();
    auto tree = w->AccessTreeOf(kMain);
    ASSERT_TRUE(tree);
    // A root node comes first, then one button for each of the two devices in the order of the
    // bar.
    ASSERT_EQ(tree->Nodes.size(), 3u);
    const AccessNode& mouse = tree->Nodes[1];
    EXPECT_EQ(mouse.Name, "hid:mouse");
    EXPECT_EQ(mouse.Value, "80%, Active");
    EXPECT_EQ(tree->Nodes[2].Value, "40%, Active");
    for (const auto& n : tree->Nodes) {
        if (n.Role != AccRole::Button) continue;
        const std::string& id = n.Key;
        // Inside its range the hit test names the device; just outside it names another or none.
        EXPECT_EQ(hitTestDeviceAt(devices, false, n.R.X + 0.1f, 1), id);
        EXPECT_EQ(hitTestDeviceAt(devices, false, n.R.X + n.R.W - 0.1f, 1), id);
        EXPECT_NE(hitTestDeviceAt(devices, false, n.R.X + n.R.W + 1, 1), id);
    }
    bexo::test::FakeAccessPlatform platform;
    uia::Provider provider(*tree, platform);
    bexo::test::ComRef kbd(provider.Element("bt:kbd"));
    bexo::test::ComRef invoke = bexo::test::uiaclient::Pattern(kbd.p, uia::pattern::Invoke);
    ASSERT_TRUE(invoke);
    // The call goes through the COM interface, as a screen reader's would, and must end in the
    // same callback as a click, with the monitor of the window the tree belongs to.
    EXPECT_EQ(winrt::Call<winrt::HRESULT>(invoke.p, uia::slot::Invoke), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"open-on:1:bt:kbd"});

    // Compact: one text with the lowest level.
    w->ToggleCompact();
    // The tree fetched before the switch is looked at again: it is updated in place, so a reader
    // holding it sees the compact form.
    ASSERT_EQ(tree->Nodes.size(), 2u);
    EXPECT_EQ(tree->Nodes[1].Name, "40%");
}

TEST_F(Widget, HighContrastDrawsTheLogoAndLevelsInTheSystemColours) {
    make();
    const int before = w->paints;
    look.Black();
    w->RefreshTheme();
    EXPECT_EQ(w->paints, before + 1) << "a change of high contrast redraws";
    // The picture is drawn again into a canvas of the bar's size, with the palette the
    // high-contrast look yields, so that its colours can be counted.
    canvas c = std::move(*newCanvas(nullptr, mainWin().rc.Width(), mainWin().rc.Height()));
    renderToCanvasEx(c, devices, panelPalette(false, look), false, 1);
    int text = 0, theme = 0;
    const Palette dark = flyoutPalette(false);
    for (int i = 0; i < c.w * c.h; i++) {
        // Pixels are stored as blue, green, red, alpha. Only fully opaque ones are compared, since
        // the colour of a half-covered edge pixel is a mixture and equals no palette entry
        // reliably.
        const uint8_t* px = c.pixels.data() + size_t(i) * 4;
        const Color col{px[2], px[1], px[0], 255};
        if (px[3] == 255 && col == Color{255, 255, 255, 255}) text++;
        if (px[3] == 255 && (col == dark.Text || col == dark.Warn)) theme++;
    }
    EXPECT_GT(text, 30);
    // Not one pixel may keep the normal dark theme's text or warning colour.
    EXPECT_EQ(theme, 0);
}

TEST(WidgetDevices, AtMostFourShownWithALevelAndOnTheBar) {
    bexo::test::TempDir dir;
    auto store = config::Store::LoadFrom(dir.file("Bexo"));
    ASSERT_TRUE(store->SetShownOnBar("b", false).has_value());
    // One entry per rule: b is switched off for the bar, c has no level at all, d has none now but
    // a last known one and so counts, and g would be the fifth and is cut. The order of the list
    // is kept.
    std::vector<DeviceBattery> list = {
        {.ID = "a", .Type = DeviceType::Mouse, .Level = 50, .State = ChargeState::Discharging},
        {.ID = "b", .Type = DeviceType::Mouse, .Level = 50, .State = ChargeState::Discharging},
        {.ID = "c", .Type = DeviceType::Mouse, .Level = -1, .State = ChargeState::Discharging},
        {.ID = "d", .Type = DeviceType::Mouse, .Level = -1, .LastKnown = 30, .State = ChargeState::Sleeping},
        {.ID = "e", .Type = DeviceType::Headset, .Level = 10, .State = ChargeState::Discharging},
        {.ID = "f", .Type = DeviceType::Keyboard, .Level = 90, .State = ChargeState::Discharging},
        {.ID = "g", .Type = DeviceType::Gamepad, .Level = 70, .State = ChargeState::Discharging}};
    auto shown = taskbarDevicesToShow(list, store.get());
    std::vector<std::string> ids;
    for (const auto& d : shown)
        ids.push_back(d.ID);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "d", "e", "f"}));
    // Now b counts too, so a, b, d and e fill the four places; c still has no level to show.
    EXPECT_EQ(taskbarDevicesToShow(list, nullptr).size(), 4u) << "without a store every device is on the bar";
    // Two devices take 166 px and each further one 66 px, so four take 166 + 2 * 66 = 298, and at
    // scale 1.5 the size is 447 x 45.
    for (float s : {1.0f, 1.5f})
        EXPECT_EQ(computeSizeForScale(shown, false, s), (SizeI{int(298 * s), int(30 * s)}));
    EXPECT_EQ(computeSizeForScale({}, false, 1), (SizeI{56, 30}));
    EXPECT_EQ(computeSizeForScale(shown, true, 0), (SizeI{72, 30})) << "a scale of 0 counts as 1";
    // One device takes 100 px, times 1.25 is 125. The height of 37.5 is cut to 37, not rounded up.
    EXPECT_EQ(computeSizeForScale({shown[0]}, false, 1.25f), (SizeI{125, 37}));
}

TEST(WidgetDevices, HitTesting) {
    std::vector<DeviceBattery> shown = {
        {.ID = "a", .Type = DeviceType::Mouse, .Level = 50, .State = ChargeState::Discharging},
        {.ID = "b", .Type = DeviceType::Mouse, .Level = 50, .State = ChargeState::Discharging}};
    struct Case {
        float x, s;
        std::string want;
    };
    // Positions are divided by the scale before they are compared: 48 / 1.5 = 32 is the first
    // position of a, while 47 / 1.5 = 31.3 lies before it. Items are 58 px wide and 66 px apart,
    // and the 8 px gap is shared between neighbours, so there is no dead strip between a and b.
    for (const Case& c : std::vector<Case>{
             {31, 1, ""},
             {32, 1, "a"},
             {98, 1, "a"},
             {99, 1, "b"},
             {164, 1, "b"},
             {165, 1, ""},
             {48, 1.5f, "a"},
             {47, 1.5f, ""},
             {153, 1.5f, "b"},
             {0, 1, ""},
         })
        EXPECT_EQ(hitTestDeviceAt(shown, false, c.x, c.s), c.want) << c.x << " at " << c.s;
    EXPECT_EQ(hitTestDeviceAt(shown, true, 40, 1), "");
    EXPECT_EQ(hitTestDeviceAt({}, false, 40, 1), "");
    // The card is centred on the item itself and not on the pointer: the second item starts at 36
    // + 66 and its middle is 29 px further, at 131, though the pointer is at 120.
    EXPECT_FLOAT_EQ(hitTestDeviceItem(shown, false, 120, 1).CenterX, 36 + 66 + 29);
}

}  // namespace
}  // namespace bexo::ui
