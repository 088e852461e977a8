#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "battery/device.h"
#include "ui/access/access.h"
#include "ui/draw/canvas.h"
#include "ui/draw/geometry.h"
#include "ui/menu.h"
#include "updater/updater.h"

namespace bexo::config {
class Store;
struct Config;
}  // namespace bexo::config
namespace bexo::battery {
class Manager;
struct BrandInfo;
}  // namespace bexo::battery

namespace bexo::ui {

struct Palette;
class SystemLook;

// Timers of the flyout window.
inline constexpr int kTimerOpenAnimation = 20;  // 15 ms while the panel fades in
inline constexpr int kTimerCaretBlink = 21;     // 530 ms while a rename is active

// Everything the flyout asks of its window and of the desktop. The Win32 adapter (flyout_win32.cpp)
// is the real one; tests hand the flyout a recording host and drive it message by message.
class FlyoutHost {
public:
    virtual ~FlyoutHost() = default;

    // The window.
    virtual bool IsVisible() = 0;
    virtual void ShowWindow(bool show) = 0;  // SW_SHOW / SW_HIDE
    // SetWindowPos with HWND_TOPMOST.
    virtual void SetPos(int x, int y, int w, int h, uint32_t flags) = 0;
    virtual void SetForeground() = 0;
    virtual void Invalidate() = 0;              // the whole client area, no erase
    virtual void UpdateNow() = 0;               // UpdateWindow
    virtual void SetLayered(bool on) = 0;       // add or remove WS_EX_LAYERED when it differs
    virtual void SetAlpha(uint8_t alpha) = 0;   // SetLayeredWindowAttributes (LWA_ALPHA)
    virtual void ApplyStyling(bool light) = 0;  // the three DWM attributes
    virtual void SetTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void SetCapture(bool on) = 0;  // SetCapture / ReleaseCapture
    virtual void TrackMouseLeave() = 0;    // TrackMouseEvent (TME_LEAVE)
    virtual int ClientWidth() = 0;
    virtual int ClientHeight() = 0;

    // The desktop.
    virtual int Dpi() = 0;  // GetDpiForWindow; 0 when the system has no such function
    virtual std::optional<RectI> MonitorWorkArea(MonitorRef monitor) = 0;  // GetMonitorInfoW
    virtual RectI PrimaryWorkArea() = 0;                                   // SPI_GETWORKAREA
    virtual Time Now() = 0;
    // SPI_GETCLIENTAREAANIMATION: off, windows open without their animation.
    virtual bool AnimationsEnabled() = 0;

    // Pop-up menus, modal on the window thread: the chosen command, 0 when dismissed. The adapter
    // shows it at the cursor with TPM_RETURNCMD | TPM_RIGHTBUTTON and posts WM_NULL afterwards.
    virtual uint32_t TrackMenu(const Menu& menu) = 0;
    virtual std::string ReadClipboardText() = 0;                   // trimmed; "" when there is none
    virtual void WriteClipboardText(const std::string& text) = 0;  // CF_UNICODETEXT
    // GetKeyState of Shift and Ctrl while a key message is handled.
    virtual bool ShiftDown() = 0;
    virtual bool CtrlDown() = 0;
    virtual void OpenWithShell(const std::string& target) = 0;  // ShellExecuteW "open", SW_SHOW

    // Accessibility: the events of each painted frame, a notification screen readers speak (false when
    // the system has none), and the focus cues: shown from now on (WM_CHANGEUISTATE clearing
    // UISF_HIDEFOCUS), or decided afresh from the last input as the panel opens (UIS_INITIALIZE). A
    // host without screen readers ignores them.
    virtual void AccessEvents(const std::vector<AccEvent>&) {}
    virtual bool Announce(std::string_view) { return false; }
    virtual void ShowFocusCues() {}
    virtual void InitFocusCues() {}
};

// Settings screen (settings area): what the settings actions reach outside the panel. Each member of
// PlatformSettingsPorts is the real facility; tests hand the flyout their own.
struct SettingsPorts {
    std::function<bool()> autostartEnabled;
    std::function<Status(bool on)> setAutostart;
    std::function<bool()> isInstalled;
    std::function<bool()> runningFromInstallDir;
    std::function<Status()> install;  // the installer with its own success message (not quiet)
    std::function<std::string()> targetExePath;
    // Starts a program with its window hidden, without waiting for it.
    std::function<Status(const std::string& program, const std::vector<std::string>& args)> startHidden;
    std::function<void(std::string_view title, std::string_view text)> showError;  // the error message box
    std::function<int()> taskbarCount;                                             // taskbars on the desktop; unset: 1
    std::function<void(std::function<void()>)> runTask;                            // runs work on a task of its own
};
SettingsPorts PlatformSettingsPorts();

struct FlyoutSnapshot {
    std::vector<battery::DeviceBattery> Devices;
    Time LastScan;
};

// The flyout panel: the program's main window. The state below is what the renderers and the input
// handlers share; every method runs on the window thread.
class Flyout {
public:
    // The screen the panel shows. The detail shows the device `expandedID` names; the settings screen
    // and its hidden-devices list cover the cards, and closing them comes back to the detail they
    // covered (expandedID is kept behind them), or else to the home view.
    enum class View { Home, Detail, Settings, HiddenList };

    struct Callbacks {
        std::function<void()> onQuit;
        std::function<void()> onToggleWidget;
        std::function<void()> onWidgetRefresh;
    };
    Flyout(FlyoutHost& host, battery::Manager* mgr, config::Store* cfg, Callbacks cb);

    // Set by the creator after construction; each may stay unset.
    std::function<void()> onHide;
    std::function<void()> onOpen;  // the panel starts opening (the taskbar bar hides its hover card)
    std::function<void()> onCheckUpdate;
    std::function<void()> onApplyUpdate;
    std::function<void()> onThemeChanged;
    std::function<void(bool on)> onAutoUpdateChanged;  // the automatic update check was switched

    // Operations of the tray application and the taskbar widget.
    void Show();
    void ShowSettings();
    void Hide();
    void Toggle() { ToggleOnMonitor(nullptr); }
    void ToggleOnMonitor(MonitorRef monitor);
    void ShowDeviceOnMonitor(MonitorRef monitor, const std::string& id);
    bool IsVisible() { return host_.IsVisible(); }
    void RefreshUI();
    void RefreshTheme();
    // checkError: why the last check failed, empty when it did not.
    void SetUpdateState(bool checking, bool checked, std::optional<updater::ReleaseInfo> release,
                        std::string checkError = {});
    void SetUpdateProgress(const std::string& phase, int percent);

    // Window messages, as the adapter's window procedure hands them over (client pixels).
    void OnActivate(bool active);
    // Draws the current view into a canvas of the client size.
    void PaintTo(canvas& c);
    bool OnKeyDown(uint32_t vk, bool shift = false);  // false: not handled, default processing
    bool OnChar(uint32_t ch);
    void OnTimer(int id);
    void OnMouseMove(float x, float y);
    void OnLButtonDown(float x, float y);
    void OnLButtonUp(float x, float y);
    void OnRButtonUp(float x, float y);
    void OnMouseWheel(int delta);
    void OnMouseLeave();
    // WM_CAPTURECHANGED and WM_CANCELMODE: another window took the mouse (a menu, Alt+Tab, a toast), so
    // the button-up of a drag never comes here.
    void OnCaptureLost();
    void OnCancelMode();
    bool WantsHandCursor() const { return !hoverID.empty(); }
    // WM_UPDATEUISTATE: whether the system now hides focus cues.
    void OnUIState(bool hideFocus);
    // A notification for screen readers (an alert the system will not speak itself).
    bool Announce(std::string_view text) { return host_.Announce(text); }

    // The view. showView changes the screen and starts it fresh: scrolled to the top, nothing hovered,
    // and no card focused when it comes from or goes to the settings; then the window is resized to it
    // and repainted (activate also shows it and brings it to the front). The opening of the panel
    // (openAnimated) shares that reset. setDetail opens (or, with "", closes) a device's detail in
    // place, as a card grows into it, the pointer state kept; under the settings it changes only the
    // detail they cover.
    void showView(View v, bool activate = false);
    void setDetail(std::string id);
    bool inSettings() const { return view == View::Settings || view == View::HiddenList; }
    View cardsView() const { return expandedID.empty() ? View::Home : View::Detail; }  // what the settings cover

    // Layout and dispatch (home view, input).
    void repositionAndResize(bool show, int* outX = nullptr, int* outY = nullptr);
    void updateScale();
    void toggleExpandRow(int i);
    std::string hitTest(float x, float y) const;
    int findDragTarget2D(float x, float y) const;
    void ensureRowVisible(int i, const std::vector<battery::DeviceBattery>& devices);
    void handleClick(const std::string& id);
    void startOpenAnimation(int x, int y);
    void stepOpenAnimation();
    void finishOpenAnimation();
    void stopOpenAnimation();

    // Home view.
    void renderToCanvas(canvas& c, const std::vector<battery::DeviceBattery>& devices, Time scanTime, bool light);
    std::pair<int, bool> pickHeroIndex(const std::vector<battery::DeviceBattery>& devices) const;
    void renderHeroCard(canvas& c, int index, Time now, float x, float y, float w, float h,
                        const battery::DeviceBattery& d, const Palette& p);
    void renderBentoTile(canvas& c, int index, Time now, float x, float y, float w, float h,
                         const battery::DeviceBattery& d, const Palette& p);

    // Device detail screen.
    void renderDeviceDetailScreen(canvas& c, const battery::DeviceBattery& d,
                                  const std::vector<battery::DeviceBattery>& devices, Time now, const Palette& p);
    void handleDetailAction(const std::string& id);

    // Inline rename.
    void startInlineRename(const battery::DeviceBattery& d);
    bool handleRenameKeyDown(uint32_t vk);
    bool handleRenameChar(uint32_t ch);
    void commitInlineRename();
    void cancelInlineRename();

    // Device menus.
    void showDeviceRowMenu(int index);
    void showAlertThresholdMenu(const battery::DeviceBattery& d);
    void showIconPickerMenu(const battery::DeviceBattery& d);
    void showLinkDeviceMenu(const std::vector<battery::DeviceBattery>& devices, const battery::DeviceBattery& d);
    void showBrandPickerMenu(const battery::DeviceBattery& d);

    // Settings screen and hidden devices.
    void renderSettingsToCanvas(canvas& c, bool autostartEnabled, const std::vector<battery::HiddenDeviceInfo>& hidden,
                                bool light, const config::Config& cfg);
    bool handleSettingsClick(const std::string& id);
    // What the unpaired-earbuds switch shows: the choice in cfg, else what the manager's last pass
    // decided (true without a manager, as for a machine with nothing paired).
    bool unpairedEarbudsShown(const config::Config& cfg) const;

    // Settings screen and hidden devices (settings area).
    SettingsPorts settingsPorts = PlatformSettingsPorts();
    void renderHiddenDevicesToCanvas(canvas& c, const std::vector<battery::HiddenDeviceInfo>& hidden, const Palette& p);
    void exportAndOpenDiagnostics();
    void openConfigFile(const std::string& target);

    // State shared by the renderers and the input handlers, in client pixels where it is a position.
    battery::Manager* mgr = nullptr;
    config::Store* cfg = nullptr;
    Callbacks cb;

    bool updateChecking = false;
    bool updateChecked = false;
    std::string updatePhase;  // "", "checking", "downloading", "installing" or "error"
    int updateProgress = 0;
    std::optional<updater::ReleaseInfo> updateRelease;
    std::string updateCheckError;  // why the last release check failed; empty after a good one

    float scale = 1.0f;     // DPI / 96, never below 1, times the text size (as far as the monitor has room)
    float dpiScale = 1.0f;  // DPI / 96 alone
    std::vector<hitArea> hitAreas;
    std::string hoverID;
    bool tracking = false;
    bool suppressHide = false;
    Time lastHideTime;
    float scrollY = 0;
    float maxScrollY = 0;
    bool refreshing = false;
    View view = View::Home;
    std::string expandedID;  // the device of the detail; kept while the settings cover it
    int settingsTab = 0;
    std::vector<battery::HiddenDeviceInfo> settingsHiddenCache;
    MonitorRef anchorMonitorH = nullptr;
    int dragRow = -1;
    int dragTarget = -1;
    float dragStartX = 0, dragStartY = 0;
    bool dragMoved = false;
    std::map<int, rectF> tileRects;
    bool animActive = false;
    Time animStart;
    int animTargetX = 0, animTargetY = 0;
    int animSlidePx = 0;
    std::string renamingID;
    std::u32string renameBuf;
    int renameCursor = 0;
    int renameAnchor = 0;  // the other end of the selection; equal to the caret when nothing is selected
    bool renameBlink = false;
    float renameScrollX = 0;     // how far the field's text is scrolled left, in dp
    bool renameAtLimit = false;  // the last insert found the field full: its counter says so
    struct RenameState {
        std::u32string buf;
        int cursor = 0, anchor = 0;
    };
    std::vector<RenameState> renameUndo;  // Ctrl+Z steps back through these
    bool renameTyping = false;            // the last edit was typing: more typing joins its undo step

    // Inline rename and device menus (detail screen): the editing steps behind the key and character
    // handlers, and the high half of a UTF-16 pair that WM_CHAR delivered before its low half.
    void insertRenameRunes(std::u32string_view codes);
    // The selection as [start, end) in code points; empty when start == end.
    std::pair<int, int> renameSelection() const;
    void renameDeleteSelection();
    void renameRemember(bool typing);
    std::string readClipboardText();
    char16_t renameHighSurrogate = 0;
    // Accessibility and the keyboard (access area). The painters record the accessible tree beside the
    // hit areas of the same frame (beginFrame, endFrame); Tab walks its stops, arrows move within a grid
    // of cards or a selector, and the focus ring shows only after keyboard use (focusCues). When a
    // screen changes, the focus goes to pendingFocus if the new frame has it, else (after keyboard use)
    // to its first stop.
    AccessTree access;
    bool focusCues = false;
    std::string pendingFocus;
    std::string renameReturnFocus;  // where the focus goes when the rename editor closes
    float paintedScrollY = 0;       // scrollY when the tree was recorded
    SystemLook* look;               // high contrast, text size, focus rectangles: the system's by default
    void beginFrame(const canvas& c);
    void endFrame(canvas& c, const Palette& p);
    Palette palette(bool light) const;
    bool focused(std::string_view key) const { return focusCues && access.FocusKey == key; }
    void showFocusCues();
    void setFocus(std::string key);
    void moveFocus(int dir);
    bool activateFocus();
    bool arrowKey(uint32_t vk);
    void scrollIntoView(const AccessNode& n);
    bool accessAct(const AccessNode& n, AccAction a, double value, std::string_view text);
    // A stepper set to a value by its decrement ID (the nearest step it allows); false for any other ID.
    bool setStepperValue(std::string_view decID, double value);

    // The device IDs of the snapshot the detail screen was last painted from: an action's index names
    // the device as it stood there, even when a pass has reordered the list since.
    std::vector<std::string> detailPaintedIDs;

    FlyoutHost& host() { return host_; }

    // Flyout core (window, placement, home view, input).
    ~Flyout();
    Flyout(const Flyout&) = delete;
    Flyout& operator=(const Flyout&) = delete;
    // The manager's devices in display order and its last scan; empty without a manager.
    FlyoutSnapshot snapshot() const;
    bool lightTheme() const;  // the effective apps theme, read afresh
    void cancelRenameIfActive();
    bool debounced();           // a toggle now would reopen the panel the same click just hid
    void openAnimated(View v);  // opens on view v, fresh and with no card focused, placed and faded in
    void enterView(View v);     // the reset every change of screen shares (showView, openAnimated)
    battery::BrandInfo resolveDeviceBrand(const battery::DeviceBattery& d) const;
    bool beginDrag(float x, float y);
    // Ends a drag without a drop: its state goes and the capture is let go.
    void cancelDrag();

private:
    FlyoutHost& host_;
};

// The panel's height in dp for n devices on the home view (or the detail screen), and how much of it
// overflows the 540 dp limit.
struct DesiredHeight {
    float H = 0, Overflow = 0;
};
DesiredHeight flyoutDesiredHeightEx(int n, bool expanded);
// The settings screen's height in dp for a tab and view.
DesiredHeight settingsDesiredHeight(int tab, bool hiddenView, int hiddenCount);
// The step after (direction +1) or before (-1) current in a step table; a value between steps first
// snaps to its nearest step.
int64_t nextInSteps(std::span<const int64_t> steps, int64_t current, int direction);
inline constexpr int64_t kPollSteps[] = {5, 10, 15, 30, 60};
inline constexpr int64_t kHideOfflineSteps[] = {0, 5, 15, 30, 60};

// Short state label and its colour for a tile, and the tile's status line.
std::pair<std::string, Color> bentoTileBadge(const battery::DeviceBattery& d, const Palette& p);
std::string bentoTileSub(const battery::DeviceBattery& d);
// What a screen reader says after a card's name: level, state, sub-batteries and time left.
std::string cardAccessValue(const battery::DeviceBattery& d);

// Flyout core: the colour rules of the home view's cards and the hero's name line.
bool isInactiveReading(const battery::DeviceBattery& d);  // no live level, asleep or offline
Color heroLevelBarColor(const battery::DeviceBattery& d, const Palette& p);
Color heroChartColor(const battery::DeviceBattery& d, const Palette& p);
Color tileLevelBarColor(const battery::DeviceBattery& d, const Palette& p);
Color tileLevelTextColor(const battery::DeviceBattery& d, const Palette& p);
// The hero's name line in a text column tw pixels wide: the whole "Name · 87%" when it fits, else the
// name cut to NameW and the suffix right after it, kept whole. Suffix is empty when it is in Name.
struct HeroNameLayout {
    std::string Name;
    float NameW = 0;
    std::string Suffix;
    float SuffixX = 0, SuffixW = 0;  // relative to the column's left edge
};
HeroNameLayout heroNameLayout(canvas& c, const std::string& name, int64_t level, float tw, float scale);

// The thin indicator at the right edge of a list that scrolls, in client pixels: the thumb's top and
// height inside the band between header and footer. None when the content fits.
struct ScrollThumb {
    float X = 0, Y = 0, W = 0, H = 0;
};
std::optional<ScrollThumb> scrollThumb(float bandTop, float bandBottom, float canvasW, float scrollY, float maxScrollY,
                                       float scale);
void drawScrollThumb(canvas& c, const std::optional<ScrollThumb>& t, const Palette& p);

// The window and its adapter. The flyout lives for the life of the process.
struct FlyoutWindow {
    virtual ~FlyoutWindow() = default;
    virtual Flyout& flyout() = 0;
};
Result<std::unique_ptr<FlyoutWindow>> newFlyout(void* hInstance, battery::Manager& mgr, config::Store& cfg,
                                                Flyout::Callbacks cb);

}  // namespace bexo::ui
