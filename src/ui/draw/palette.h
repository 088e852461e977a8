#pragma once

#include <string_view>

#include "base/registry.h"
#include "ui/draw/canvas.h"

namespace bexo::config {
class Store;
}

namespace bexo::ui {

struct Palette {
    bool Light = false;
    Color Bg, Surface, Border, IconTile, Chip, ChipInk, HeroBg, HeroBorder, HeroText, HeroSubtext, HeroTrack, HeroFill,
        HeroInk, Mint, Footer, Hover, Neutral, DangerTint, Divider, Track, LevelInk, Inactive, Text, TextMuted,
        TextFaint, Accent, OnAccent, Good, Warn, Danger, SwitchOff;
    bool HighContrast = false;  // the system's colours (highContrastPalette)
};

inline constexpr const char* kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

bool isAppsLightTheme(reg::UserRegistry& registry = reg::CurrentUser());
bool isTaskbarLightTheme(reg::UserRegistry& registry = reg::CurrentUser());
// "dark" and "light" (trimmed, any case) decide; anything else follows the system flag.
bool resolveLightTheme(std::string_view preference, bool system);
// The theme for the flyout and tooltip, and for what sits on the taskbar; read afresh at every paint.
bool isEffectiveAppsLightTheme(const config::Store* store, reg::UserRegistry& registry = reg::CurrentUser());
bool isEffectiveTaskbarLightTheme(const config::Store* store, reg::UserRegistry& registry = reg::CurrentUser());

Color blendRGB(Color a, Color b, double t);
Palette flyoutPalette(bool light);
Color settingsAccentTint(const Palette& p);
struct SegColors {
    Color Track, Selected;
    Color SelectedText;  // the text of the selected tab or segment
};
SegColors settingsSegColors(const Palette& p);

// What Windows says about how windows should look, asked afresh every time: high contrast and its
// colours, the "Text size" accessibility setting, the width of focus rectangles.
class SystemLook {
public:
    virtual ~SystemLook() = default;
    virtual bool HighContrast() = 0;        // SPI_GETHIGHCONTRAST has HCF_HIGHCONTRASTON
    virtual Color SysColor(int index) = 0;  // GetSysColor
    virtual int TextScalePercent() = 0;     // 100 to 225
    virtual int FocusBorder() = 0;          // SPI_GETFOCUSBORDERWIDTH, at least 1
};
// The system's (look_win32.cpp); natively there is no high contrast and the text size comes from the
// registry port, which has nothing there.
SystemLook& PlatformLook();

// GetSysColor indexes the high-contrast palette uses.
inline constexpr int kColorWindow = 5, kColorWindowText = 8, kColorHighlight = 13, kColorHighlightText = 14,
                     kColorBtnFace = 15, kColorGrayText = 17, kColorHotLight = 26;
// The palette's roles in the system colours: window and window text for surfaces, text and borders,
// highlight for what is selected or filled, grey text for what is disabled or a track, hot light for
// levels that need attention; nothing translucent.
Palette highContrastPalette(SystemLook& look);
// The palette a window paints with: the system's colours while high contrast is on, else the light or
// dark one.
Palette panelPalette(bool light, SystemLook& look);

// The "Text size" setting (HKCU\Software\Microsoft\Accessibility, TextScaleFactor) in percent; 100
// when it is missing or outside the 100 to 225 the setting allows.
inline constexpr const char* kAccessibilityKey = "Software\\Microsoft\\Accessibility";
int textScaleFromRegistry(reg::UserRegistry& registry);

}  // namespace bexo::ui
