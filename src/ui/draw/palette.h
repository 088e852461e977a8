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
};
SegColors settingsSegColors(const Palette& p);

}  // namespace bexo::ui
