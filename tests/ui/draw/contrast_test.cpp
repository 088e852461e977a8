// Every text and the marks beside it, on the backgrounds the panel, the taskbar bar and its hover card
// draw them on, in both palettes, at WCAG AA: 4.5:1 for text, 3:1 for large text (the percentages,
// 18.66 px bold and up) and for icons. A translucent colour is composited over what lies beneath it,
// as the canvas blends it. Disabled controls are left out, as WCAG leaves them out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "ui/draw/palette.h"

namespace bexo::ui {
namespace {

// One layer of a pair: a palette colour (with its own alpha, or the alpha given), or a fixed colour.
struct Layer {
    Color Palette::*role = nullptr;
    int alpha = -1, alphaDark = -1;  // the alpha it is drawn with, when not the colour's own
    Color fixed{};
    bool onDarkCard = false;  // the role from the dark palette: the hero and summary cards are dark in both themes
    Color resolve(const Palette& p) const {
        if (!role) return fixed;
        Color c = onDarkCard ? flyoutPalette(false).*role : p.*role;
        const int a = p.Light || alphaDark < 0 ? alpha : alphaDark;
        if (a >= 0) c.A = uint8_t(a);
        return c;
    }
};
Layer R(Color Palette::*role, int alpha = -1, int alphaDark = -1) {
    return {role, alpha, alphaDark, {}, false};
}
Layer Dk(Color Palette::*role, int alpha = -1) {
    return {role, alpha, -1, {}, true};
}
Layer Fix(uint32_t rgb, uint8_t a = 255) {
    return {nullptr, -1, -1, {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a}, false};
}
// The settings' accent tint as a fill (the accent at 28 in the light theme, 32 in the dark one).
Layer tintFill() {
    return R(&Palette::Accent, 28, 32);
}

// Source-over as the canvas blends, rounded to the 8-bit result it stores.
Color over(Color top, Color under) {
    const double a = top.A / 255.0;
    auto mix = [a](uint8_t t, uint8_t u) { return uint8_t(std::lround(t * a + u * (1 - a))); };
    return {mix(top.R, under.R), mix(top.G, under.G), mix(top.B, under.B), 255};
}

double luminance(Color c) {
    auto lin = [](uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
}

double contrast(Color a, Color b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

constexpr double kText = 4.5, kLarge = 3.0, kIcon = 3.0;
// A fill that marks a shape (an icon's tile, a pill) against what it sits on: at least as plain as a
// card is against the panel.
constexpr double kShape = 1.08;

struct Pair {
    const char* where;
    Layer fg;
    std::vector<Layer> bg;  // bottom first
    double min;
    // Colours that are not palette roles, chosen by theme.
    uint32_t lightBase = 0, darkBase = 0;
};

double ratioOf(const Pair& pr, const Palette& p) {
    Color bg = {0, 0, 0, 255};
    size_t first = 0;
    if (pr.lightBase || pr.darkBase) {
        const uint32_t v = p.Light ? pr.lightBase : pr.darkBase;
        bg = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    } else {
        bg = pr.bg.at(0).resolve(p);
        first = 1;
    }
    for (size_t i = first; i < pr.bg.size(); ++i)
        bg = over(pr.bg[i].resolve(p), bg);
    return contrast(over(pr.fg.resolve(p), bg), bg);
}

using P = Palette;
// The settings' segmented controls (track and selected fill), and the taskbar under the bar (Windows
// 11's default light and dark taskbar), by theme.
constexpr uint32_t kSegTrackLight = 0xECEAE4, kSegTrackDark = 0x0F1013;
constexpr uint32_t kSegSelLight = 0xFFFFFF, kSegSelDark = 0x252830;
constexpr uint32_t kTaskbarLight = 0xEEEEEE, kTaskbarDark = 0x1C1C1C;

const std::vector<Pair>& pairs() {
    static const std::vector<Pair> all = {
        // Home view.
        {"home: title", R(&P::Text), {R(&P::Bg)}, kText},
        {"home: device count, footer hint", R(&P::TextMuted), {R(&P::Bg)}, kText},
        {"home: header button glyph", R(&P::TextMuted), {R(&P::Surface)}, kIcon},
        {"home: header button glyph, hovered", R(&P::Text), {R(&P::Surface), R(&P::Hover)}, kIcon},
        {"home: empty state", R(&P::TextMuted), {R(&P::Surface)}, kText},
        {"home: Quit, hovered", R(&P::Danger), {R(&P::Bg), R(&P::DangerTint)}, kText},
        {"hero: caption, status line", R(&P::HeroSubtext), {R(&P::HeroBg)}, kText},
        {"hero: name and level", R(&P::HeroText), {R(&P::HeroBg)}, kText},
        {"hero: brand mark", R(&P::HeroInk), {R(&P::HeroBg), R(&P::HeroFill)}, kIcon},
        {"hero: device glyph", R(&P::Mint), {R(&P::HeroBg)}, kIcon},
        {"tile: level", R(&P::Text), {R(&P::Surface)}, kLarge},
        {"tile: level, low", R(&P::Danger), {R(&P::Surface)}, kLarge},
        {"tile: level, no reading", R(&P::TextMuted), {R(&P::Surface)}, kLarge},
        {"tile: name", R(&P::Text), {R(&P::Surface)}, kText},
        {"tile: status line, hovered", R(&P::TextMuted), {R(&P::Surface), R(&P::Hover)}, kText},
        {"tile: badge Full/TWS, hovered", R(&P::Good), {R(&P::Surface), R(&P::Hover)}, kText},
        {"tile: badge Charging, hovered", R(&P::Accent), {R(&P::Surface), R(&P::Hover)}, kText},
        {"tile: badge low, hovered", R(&P::Danger), {R(&P::Surface), R(&P::Hover)}, kText},
        {"tile: badge muted, hovered", R(&P::TextMuted), {R(&P::Surface), R(&P::Hover)}, kText},
        {"tile: sub-battery chip", R(&P::ChipInk), {R(&P::Surface), R(&P::Chip)}, kText},
        {"tile: sub-battery chip, charging", R(&P::Accent), {R(&P::Surface), R(&P::Accent, 34)}, kText},
        {"tile: brand mark on its seal", R(&P::ChipInk), {R(&P::Surface), R(&P::Chip)}, kIcon},
        {"tile: device glyph", R(&P::Text), {R(&P::Surface), R(&P::IconTile)}, kIcon},
        {"tile: device glyph, no reading", R(&P::TextMuted), {R(&P::Surface), R(&P::IconTile)}, kIcon},
        {"tile: icon tile", R(&P::IconTile), {R(&P::Surface)}, kShape},
        {"tile: icon tile, hovered", R(&P::IconTile), {R(&P::Surface), R(&P::Hover)}, kShape},
        {"tile: brand seal", R(&P::Chip), {R(&P::Surface)}, kShape},
        // Detail.
        {"detail: Back", R(&P::Text), {R(&P::Bg)}, kText},
        {"detail: connection pill, brand pill", R(&P::TextMuted), {R(&P::Bg), R(&P::Chip)}, kText},
        {"detail: connection pill", R(&P::Chip), {R(&P::Bg)}, kShape},
        {"detail: summary level", R(&P::HeroText), {R(&P::HeroBg)}, kLarge},
        {"detail: summary badge Full/TWS", Dk(&P::Good), {R(&P::HeroBg)}, kText},
        {"detail: summary badge Charging", Dk(&P::Accent), {R(&P::HeroBg)}, kText},
        {"detail: summary badge low", Dk(&P::Danger), {R(&P::HeroBg)}, kText},
        {"detail: summary badge muted", Dk(&P::TextMuted), {R(&P::HeroBg)}, kText},
        {"detail: summary chip", R(&P::HeroText), {R(&P::HeroBg), Fix(0xFFFFFF, 24)}, kText},
        {"detail: summary chip, charging", Dk(&P::Accent), {R(&P::HeroBg), Dk(&P::Accent, 52)}, kText},
        {"detail: rename field", R(&P::HeroText), {R(&P::HeroBg), Fix(0x000000, 72)}, kText},
        {"detail: rename save mark", Dk(&P::OnAccent), {Dk(&P::Accent)}, kIcon},
        {"detail: curve title, cell labels", R(&P::TextMuted), {R(&P::Surface)}, kText},
        {"detail: curve waiting text, time labels", R(&P::TextFaint), {R(&P::Surface)}, kText},
        {"detail: curve summary, cell values", R(&P::Text), {R(&P::Surface)}, kText},
        {"detail: Quick actions title", R(&P::TextMuted), {R(&P::Bg)}, kText},
        {"detail: action, hovered", R(&P::Text), {R(&P::Surface), R(&P::Hover)}, kText},
        {"detail: action, active", R(&P::Accent), {R(&P::Surface), R(&P::Accent, 28)}, kText},
        {"detail: Hide, hovered", R(&P::Danger), {R(&P::Surface), R(&P::DangerTint)}, kText},
        // Settings and the hidden list.
        {"settings: section title", R(&P::TextMuted), {R(&P::Bg)}, kText},
        {"settings: row label", R(&P::Text), {R(&P::Surface), R(&P::Hover)}, kText},
        {"settings: row sub-label, hovered", R(&P::TextMuted), {R(&P::Surface), R(&P::Hover)}, kText},
        {"settings: segment, tab", R(&P::TextMuted), {}, kText, kSegTrackLight, kSegTrackDark},
        {"settings: segment, tab, hovered", R(&P::Text), {R(&P::Hover)}, kText, kSegTrackLight, kSegTrackDark},
        {"settings: selected segment and tab, stepper", R(&P::Text), {}, kText, kSegSelLight, kSegSelDark},
        {"settings: stepper value", R(&P::Text), {}, kText, kSegTrackLight, kSegTrackDark},
        {"settings: button", R(&P::Text), {R(&P::Neutral)}, kText},
        {"settings: accent button", R(&P::Accent), {R(&P::Surface), tintFill()}, kText},
        {"settings: accent button, hovered", R(&P::Accent), {R(&P::Surface), R(&P::Accent, 50)}, kText},
        {"settings: switch knob, on", R(&P::OnAccent), {R(&P::Accent)}, kIcon},
        {"settings: switch knob, off", R(&P::TextMuted), {R(&P::Surface)}, kIcon},
        {"settings: update status, checking", R(&P::TextMuted), {R(&P::Surface)}, kText},
        {"settings: update status, downloading", R(&P::Accent), {R(&P::Surface)}, kText},
        {"settings: update status, failed", R(&P::Warn), {R(&P::Surface)}, kText},
        {"settings: update status, up to date", R(&P::Good), {R(&P::Surface)}, kText},
        {"settings: Update button", R(&P::OnAccent), {R(&P::Accent)}, kText},
        {"settings: Install button", R(&P::TextFaint), {R(&P::Surface)}, kText},
        {"settings: version", R(&P::TextFaint), {R(&P::Bg)}, kText},
        {"settings: footer buttons", R(&P::TextMuted), {R(&P::Footer)}, kText},
        {"settings: footer Back, hovered", R(&P::Text), {R(&P::Footer), R(&P::Hover)}, kText},
        {"hidden: Restore all, hovered", R(&P::Accent), {R(&P::Bg), R(&P::Hover)}, kText},
        {"hidden: Show", R(&P::Accent), {R(&P::Surface), tintFill()}, kText},
        {"hidden: device glyph", R(&P::ChipInk), {R(&P::Surface), R(&P::IconTile)}, kIcon},
        {"hidden: breadcrumb", R(&P::TextFaint), {R(&P::Footer)}, kText},
        // The hover card.
        {"card: name", R(&P::Text), {R(&P::Surface)}, kText},
        {"card: status", R(&P::TextMuted), {R(&P::Surface)}, kText},
        {"card: percentage, charging", R(&P::Accent), {R(&P::Surface)}, kLarge},
        {"card: percentage, full", R(&P::Good), {R(&P::Surface)}, kLarge},
        {"card: percentage, low", R(&P::Danger), {R(&P::Surface)}, kLarge},
        {"card: device glyph, low", R(&P::Warn), {R(&P::Surface), R(&P::IconTile)}, kIcon},
        {"card: device glyph, full", R(&P::Good), {R(&P::Surface), R(&P::IconTile)}, kIcon},
        // The bar on the taskbar.
        {"bar: level", R(&P::Text), {}, kText, kTaskbarLight, kTaskbarDark},
        {"bar: level, low", R(&P::Danger), {}, kText, kTaskbarLight, kTaskbarDark},
        {"bar: level, no reading", R(&P::TextMuted), {}, kText, kTaskbarLight, kTaskbarDark},
        {"bar: compact level, charging", R(&P::Accent), {}, kText, kTaskbarLight, kTaskbarDark},
        {"bar: glyph, low", R(&P::Warn), {}, kIcon, kTaskbarLight, kTaskbarDark},
        {"bar: glyph and mark, full", R(&P::Good), {}, kIcon, kTaskbarLight, kTaskbarDark},
    };
    return all;
}

TEST(Contrast, EveryTextAndMarkOnItsBackgroundInBothPalettes) {
    for (bool light : {true, false}) {
        const Palette p = flyoutPalette(light);
        for (const Pair& pr : pairs()) {
            const double r = ratioOf(pr, p);
            EXPECT_GE(r, pr.min) << (light ? "light " : "dark ") << pr.where << ": " << r << ":1";
        }
    }
}

}  // namespace
}  // namespace bexo::ui
