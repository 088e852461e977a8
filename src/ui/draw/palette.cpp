#include "ui/draw/palette.h"

#include <cmath>

#include "base/unicode.h"
#include "config/store.h"

namespace bexo::ui {

namespace {

constexpr Color rgb(uint32_t v, uint8_t a = 255) {
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), a};
}

// Named fields: a colour can only land in its own slot. Every text colour reaches WCAG AA on the
// backgrounds the views draw it on (tests/ui/draw/contrast_test.cpp holds the pairs).
constexpr Palette kLight{
    .Light = true,
    .Bg = rgb(0xF5F4F0),
    .Surface = rgb(0xFFFFFF),
    .Border = rgb(0xE7E5DF),
    .IconTile = rgb(0xEEECE7),
    .Chip = rgb(0xE9E9EB),
    .ChipInk = rgb(0x3F3F46),
    .HeroBg = rgb(0x18181B),
    .HeroBorder = rgb(0x27272A),
    .HeroText = rgb(0xFFFFFF),
    .HeroSubtext = rgb(0xA1A1AA),
    .HeroTrack = rgb(0xFFFFFF, 34),
    .HeroFill = rgb(0xFFFFFF, 28),
    .HeroInk = rgb(0xE4E4E7),
    .Mint = rgb(0x34D399),
    .Footer = rgb(0xF0EEE9),
    .Hover = rgb(0x18181B, 11),
    .Neutral = rgb(0xECEAE4),
    .DangerTint = rgb(0xC62020, 20),
    .Divider = rgb(0xE5E3DC),
    .Track = rgb(0xECEAE4),
    .LevelInk = rgb(0x18181B),
    .Inactive = rgb(0xA1A1AA),
    .Text = rgb(0x18181B),
    .TextMuted = rgb(0x5E5E66),
    .TextFaint = rgb(0x6B6B74),
    .Accent = rgb(0x02669A),
    .OnAccent = rgb(0xFFFFFF),
    .Good = rgb(0x0B7E58),
    .Warn = rgb(0xB16105),
    .Danger = rgb(0xC62020),
    .SwitchOff = rgb(0x18181B, 125),
};

constexpr Palette kDark{
    .Light = false,
    .Bg = rgb(0x131416),
    .Surface = rgb(0x1B1D21),
    .Border = rgb(0x282B32),
    .IconTile = rgb(0x2C3038),
    .Chip = rgb(0x252830),
    .ChipInk = rgb(0xCBD5E1),
    .HeroBg = rgb(0x21242B),
    .HeroBorder = rgb(0xFFFFFF, 24),
    .HeroText = rgb(0xF8FAFC),
    .HeroSubtext = rgb(0x94A3B8),
    .HeroTrack = rgb(0xFFFFFF, 32),
    .HeroFill = rgb(0xFFFFFF, 22),
    .HeroInk = rgb(0xE2E8F0),
    .Mint = rgb(0x34D399),
    .Footer = rgb(0x101114),
    .Hover = rgb(0xFFFFFF, 14),
    .Neutral = rgb(0x22252B),
    .DangerTint = rgb(0xF87171, 28),
    .Divider = rgb(0xFFFFFF, 20),
    .Track = rgb(0x2A2D35),
    .LevelInk = rgb(0xE4E4E7),
    .Inactive = rgb(0x64748B),
    .Text = rgb(0xF4F4F5),
    .TextMuted = rgb(0x8E939E),
    .TextFaint = rgb(0x76869D),
    .Accent = rgb(0x38BDF8),
    .OnAccent = rgb(0x0F172A),
    .Good = rgb(0x34D399),
    .Warn = rgb(0xF59E0B),
    .Danger = rgb(0xF87171),
    .SwitchOff = rgb(0xFFFFFF, 130),
};

std::string themeOf(const config::Store* store) {
    return store ? store->Get().Theme : "auto";
}

}  // namespace

bool isAppsLightTheme(reg::UserRegistry& registry) {
    return registry.ReadDWORD(kPersonalizeKey, "AppsUseLightTheme").value_or(0) != 0;
}

bool isTaskbarLightTheme(reg::UserRegistry& registry) {
    return registry.ReadDWORD(kPersonalizeKey, "SystemUsesLightTheme").value_or(0) != 0;
}

bool resolveLightTheme(std::string_view preference, bool system) {
    const std::string p = unicode::ToLower(unicode::TrimSpace(preference));
    if (p == "dark") return false;
    if (p == "light") return true;
    return system;
}

bool isEffectiveAppsLightTheme(const config::Store* store, reg::UserRegistry& registry) {
    return resolveLightTheme(themeOf(store), isAppsLightTheme(registry));
}

bool isEffectiveTaskbarLightTheme(const config::Store* store, reg::UserRegistry& registry) {
    return resolveLightTheme(themeOf(store), isTaskbarLightTheme(registry));
}

Color blendRGB(Color a, Color b, double t) {
    auto mix = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(double(x) * (1 - t) + double(y) * t)); };
    return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), 255};
}

Palette flyoutPalette(bool light) {
    return light ? kLight : kDark;
}

Color settingsAccentTint(const Palette& p) {
    Color c = p.Accent;
    c.A = p.Light ? 84 : 86;
    return c;
}

SegColors settingsSegColors(const Palette& p) {
    // In high contrast the selected segment is highlighted the way the system highlights a selection.
    if (p.HighContrast) return {p.Bg, p.Accent, p.OnAccent};
    if (p.Light) return {rgb(0xECEAE4), rgb(0xFFFFFF), p.Text};
    return {rgb(0x0F1013), rgb(0x252830), p.Text};
}

Palette highContrastPalette(SystemLook& look) {
    auto sys = [&](int i) {
        Color c = look.SysColor(i);
        c.A = 255;
        return c;
    };
    const Color window = sys(kColorWindow), text = sys(kColorWindowText), highlight = sys(kColorHighlight),
                onHighlight = sys(kColorHighlightText), gray = sys(kColorGrayText), hot = sys(kColorHotLight),
                button = sys(kColorBtnFace), none = {window.R, window.G, window.B, 0};
    Palette p;
    // A light window colour makes it a light theme for what follows the theme (the window frame).
    p.Light = int(window.R) * 299 + int(window.G) * 587 + int(window.B) * 114 > 128000;
    p.HighContrast = true;
    p.Bg = p.Surface = p.IconTile = p.Chip = p.HeroBg = p.Footer = window;
    p.Neutral = button;
    p.Border = p.ChipInk = p.HeroBorder = p.HeroText = p.HeroSubtext = p.HeroInk = p.Text = p.TextMuted = p.SwitchOff =
        text;
    p.Divider = p.Track = p.HeroTrack = p.Inactive = p.TextFaint = gray;
    p.Mint = p.LevelInk = p.Accent = p.Good = highlight;
    p.OnAccent = onHighlight;
    p.Warn = p.Danger = hot;
    p.Hover = p.HeroFill = p.DangerTint = none;
    return p;
}

Palette panelPalette(bool light, SystemLook& look) {
    return look.HighContrast() ? highContrastPalette(look) : flyoutPalette(light);
}

int textScaleFromRegistry(reg::UserRegistry& registry) {
    const auto v = registry.ReadDWORD(kAccessibilityKey, "TextScaleFactor");
    if (!v || *v < 100 || *v > 225) return 100;
    return int(*v);
}

}  // namespace bexo::ui
