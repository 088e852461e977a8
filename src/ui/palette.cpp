#include "ui/palette.h"

#include <cmath>

#include "base/unicode.h"
#include "config/store.h"

namespace bexo::ui {

namespace {

constexpr Color rgb(uint32_t v, uint8_t a = 255) {
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), a};
}

constexpr Palette kLight{
    true,          rgb(0xF5F4F0),      rgb(0xFFFFFF),     rgb(0xE7E5DF),     rgb(0xF3F2EE),
    rgb(0xF4F4F5), rgb(0x3F3F46),      rgb(0x18181B),     rgb(0x27272A),     rgb(0xFFFFFF),
    rgb(0xA1A1AA), rgb(0xFFFFFF, 34),  rgb(0xFFFFFF, 28), rgb(0xE4E4E7),     rgb(0x34D399),
    rgb(0xF0EEE9), rgb(0x18181B, 11),  rgb(0xECEAE4),     rgb(0xDC2626, 20), rgb(0xE5E3DC),
    rgb(0xECEAE4), rgb(0x18181B),      rgb(0xA1A1AA),     rgb(0x18181B),     rgb(0x71717A),
    rgb(0x94949C), rgb(0x0284C7),      rgb(0xFFFFFF),     rgb(0x10B981),     rgb(0xD97706),
    rgb(0xDC2626), rgb(0x18181B, 125),
};

constexpr Palette kDark{
    false,         rgb(0x131416),      rgb(0x1B1D21),     rgb(0x282B32),     rgb(0x24272D),
    rgb(0x252830), rgb(0xCBD5E1),      rgb(0x21242B),     rgb(0xFFFFFF, 24), rgb(0xF8FAFC),
    rgb(0x94A3B8), rgb(0xFFFFFF, 32),  rgb(0xFFFFFF, 22), rgb(0xE2E8F0),     rgb(0x34D399),
    rgb(0x101114), rgb(0xFFFFFF, 14),  rgb(0x22252B),     rgb(0xF87171, 28), rgb(0xFFFFFF, 20),
    rgb(0x2A2D35), rgb(0xE4E4E7),      rgb(0x64748B),     rgb(0xF4F4F5),     rgb(0x8E939E),
    rgb(0x64748B), rgb(0x38BDF8),      rgb(0x0F172A),     rgb(0x34D399),     rgb(0xF59E0B),
    rgb(0xF87171), rgb(0xFFFFFF, 130),
};

std::string themeOf(const config::Store* store) {
    return store ? store->Get().Theme : "auto";
}

}  // namespace

bool isAppsLightTheme(const Registry& reg) {
    return readRegistryDWORD(reg, kPersonalizeKey, "AppsUseLightTheme", 0);
}

bool isTaskbarLightTheme(const Registry& reg) {
    return readRegistryDWORD(reg, kPersonalizeKey, "SystemUsesLightTheme", 0);
}

bool resolveLightTheme(std::string_view preference, bool system) {
    size_t b = preference.find_first_not_of(" \t\r\n"), e = preference.find_last_not_of(" \t\r\n");
    std::string p = b == std::string_view::npos ? "" : unicode::ToLower(preference.substr(b, e - b + 1));
    if (p == "dark") return false;
    if (p == "light") return true;
    return system;
}

bool isEffectiveAppsLightTheme(const config::Store* store, const Registry& reg) {
    return resolveLightTheme(themeOf(store), isAppsLightTheme(reg));
}

bool isEffectiveTaskbarLightTheme(const config::Store* store, const Registry& reg) {
    return resolveLightTheme(themeOf(store), isTaskbarLightTheme(reg));
}

Color blendRGB(Color a, Color b, double t) {
    auto mix = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(double(x) * (1 - t) + double(y) * t)); };
    return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B), 255};
}

Palette flyoutPalette(bool light) {
    return light ? kLight : kDark;
}

Color settingsAccentTint(const Palette& p) {
    return p.Light ? rgb(0x0284C7, 84) : rgb(0x38BDF8, 86);
}

SegColors settingsSegColors(const Palette& p) {
    if (p.Light) return {rgb(0xECEAE4), rgb(0xFFFFFF)};
    return {rgb(0x0F1013), rgb(0x252830)};
}

}  // namespace bexo::ui
