#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/icons.h"
#include "ui/draw/text.h"

namespace bexo::ui {
namespace {

struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
};
Ink inkOf(const canvas& c) {
    Ink k;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (c.pixels[size_t(x + y * c.w) * 4 + 3]) {
                k.x0 = std::min(k.x0, x), k.y0 = std::min(k.y0, y);
                k.x1 = std::max(k.x1, x), k.y1 = std::max(k.y1, y);
                k.count++;
            }
    return k;
}

TEST(Text, EmbeddedFacesAndWeights) {
    const FontState& st = ensureEmbeddedFontsLoaded();
    EXPECT_EQ(st.Registered, 4);
    EXPECT_TRUE(st.Usable);
    struct Case {
        int weight;
        const char* face;
        int want;
    } cases[] = {{650, "Plus Jakarta Sans SemiBold", 400}, {700, "Plus Jakarta Sans", 700},
                 {450, "Plus Jakarta Sans", 400},          {500, "Plus Jakarta Sans Medium", 400},
                 {599, "Plus Jakarta Sans Medium", 400},   {900, "Plus Jakarta Sans", 700},
                 {100, "Plus Jakarta Sans", 400}};
    for (auto k : cases) {
        UIFont f = resolveUIFont(k.weight);
        EXPECT_EQ(f.Face, k.face) << k.weight;
        EXPECT_EQ(f.Weight, k.want) << k.weight;
    }
}

TEST(Text, Measures) {
    canvas c = blankCanvas(4, 4);
    EXPECT_EQ(c.MeasureUIText("", 13, 400), 0);
    EXPECT_EQ(c.MeasureUIText(std::string("a\0b", 3), 13, 400), 0);
    float regular = c.MeasureUIText("Battery 87%", 13, 400), bold = c.MeasureUIText("Battery 87%", 13, 700);
    EXPECT_GT(regular, 40);
    EXPECT_LT(regular, 110);
    EXPECT_GT(bold, regular);
    EXPECT_GT(c.MeasureUIText("Battery 87%", 26, 400), 1.8f * regular);
    // An ampersand is a character, not a mnemonic marker.
    EXPECT_GT(c.MeasureUIText("A&B", 13, 400), c.MeasureUIText("AB", 13, 400) + 3);
}

TEST(Text, AlphaPathHasCoverageOnlyWhereTheGlyphsAre) {
    canvas c = blankCanvas(120, 40);
    c.DrawTextAlpha("", "Hello", 20, 10, 80, 20, 14, 400, 0, {255, 0, 0, 255});
    Ink k = inkOf(c);
    ASSERT_GT(k.count, 30);
    EXPECT_GE(k.x0, 20);
    EXPECT_LE(k.x1, 101);
    EXPECT_GE(k.y0, 10);
    EXPECT_LE(k.y1, 31);
    // The colour is the caller's; only the alpha comes from the glyphs.
    for (size_t i = 0; i < c.pixels.size(); i += 4)
        if (c.pixels[i + 3]) {
            EXPECT_EQ(c.pixels[i + 2], 255);
        }

    // Whole-pixel placement: 10.7 draws as 10.
    canvas a = blankCanvas(120, 40), b = blankCanvas(120, 40);
    a.DrawTextAlpha("", "Hello", 10.7f, 10.4f, 80, 20, 14, 600, 0, {255, 255, 255, 255});
    b.DrawTextAlpha("", "Hello", 10, 10, 80, 20, 14, 600, 0, {255, 255, 255, 255});
    EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin()));
    // The system face name means the interface face.
    canvas s = blankCanvas(120, 40);
    s.DrawTextAlpha("Segoe UI", "Hello", 10, 10, 80, 20, 14, 600, 0, {255, 255, 255, 255});
    EXPECT_TRUE(std::equal(s.pixels.begin(), s.pixels.end(), b.pixels.begin()));
}

TEST(Text, LongTextEndsInAnEllipsisButWraps) {
    const std::string longText = "Wireless gaming headset with a very long name";
    canvas one = blankCanvas(200, 80);
    one.DrawUIText(longText, 10, 10, 90, 20, 13, 400, {255, 255, 255, 255}, 0);
    Ink k = inkOf(one);
    ASSERT_GT(k.count, 0);
    EXPECT_LE(k.x1, 100);  // clipped to the box, ending in the dots
    EXPECT_LE(k.y1, 30);
    canvas alpha = blankCanvas(200, 80);
    alpha.DrawTextAlpha("", longText, 10, 10, 90, 20, 13, 400, 0, {255, 255, 255, 255});
    EXPECT_LE(inkOf(alpha).x1, 101);
    canvas wrapped = blankCanvas(200, 80);
    wrapped.DrawUITextWrap(longText, 10, 10, 90, 70, 13, 400, {255, 255, 255, 255}, 0);
    Ink w = inkOf(wrapped);
    EXPECT_GT(w.y1 - w.y0, 30);  // several lines
    EXPECT_LE(w.x1, 100);
    // Right alignment ends at the right edge.
    canvas right = blankCanvas(200, 40);
    right.DrawUIText("87%", 10, 10, 180, 20, 13, 700, {255, 255, 255, 255}, 2);
    EXPECT_GE(inkOf(right).x0, 150);
}

std::u32string u32(std::string_view s) {
    std::u32string out;
    for (size_t pos = 0; pos < s.size();)
        out.push_back(utf::Decode(s, pos));
    return out;
}

// Names in other scripts are drawn with a font that has their letters, not as the embedded face's
// empty boxes: each run's face has every character of it. Natively the fonts come from fontconfig
// (the test installs DejaVu Sans, Droid Sans Fallback and Symbola); on Windows from its fallback fonts.
TEST(TextFallback, EveryCharacterIsDrawnByAFaceThatHasIt) {
    canvas c = blankCanvas(4, 4);
    const UIFont ui = resolveUIFont(600);
    for (const char* name : {"Клавиатура Logitech", "עכבר אלחוטי", "فأرة لاسلكية", "罗技鼠标", "마우스", "Fones 🎧",
                             "Ελληνικά", "Café Mouse"}) {
        SCOPED_TRACE(name);
        const std::u32string text = u32(name);
        const auto runs = layoutLine(c, ui.Face, text, 14, ui.Weight, true);
        size_t total = 0;
        float width = 0;
        for (const auto& r : runs) {
            for (char32_t cp : r.Text)
                EXPECT_TRUE(cp == ' ' || textport::covers(r.Face, ui.Weight, cp))
                    << r.Face << " U+" << std::hex << int(cp);
            total += r.Text.size();
            width += r.Width;
            EXPECT_GT(r.Width, 0);
        }
        EXPECT_EQ(total, text.size());
        // Measuring is the sum of the runs, the fallback ones included.
        EXPECT_FLOAT_EQ(c.MeasureUIText(name, 14, 600), width);
    }
    // Latin stays in the interface face, in one run.
    const auto latin = layoutLine(c, ui.Face, u32("Logitech MX Master 3S"), 14, ui.Weight, true);
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_EQ(latin[0].Face, ui.Face);
    // Without fallback (the icon face) every character stays in the face asked for.
    for (const auto& r : layoutLine(c, ui.Face, u32("Клавиатура"), 14, ui.Weight, false))
        EXPECT_EQ(r.Face, ui.Face);
}

// What it looks like: a Cyrillic letter is no longer the box a missing glyph draws.
TEST(TextFallback, ALetterTheFaceLacksIsNotTheMissingGlyphBox) {
    auto draw = [](std::string_view t) {
        canvas c = blankCanvas(60, 40);
        c.DrawUIText(t, 4, 4, 50, 30, 20, 600, {255, 255, 255, 255}, 0);
        return std::vector<uint8_t>(c.pixels.begin(), c.pixels.end());
    };
    const auto box = draw("\U0010FFFD");  // a character no font has: the face's missing-glyph box
    EXPECT_NE(draw("Ж"), box);
    EXPECT_NE(draw("日"), box);
}

// Right-to-left runs are placed in visual order, with numbers inside them still left to right.
TEST(TextFallback, RightToLeftRunsInVisualOrder) {
    using B = BidiClass;
    EXPECT_EQ(bidiClass(U'a'), B::L);
    EXPECT_EQ(bidiClass(U'\u05D0'), B::R);
    EXPECT_EQ(bidiClass(U'\u0627'), B::R);
    EXPECT_EQ(bidiClass(U'7'), B::Number);
    EXPECT_EQ(bidiClass(U' '), B::N);
    EXPECT_EQ(bidiClass(U'\u4E2D'), B::L);
    // "Mouse אב 2": a left-to-right paragraph; the Hebrew word, the space after it and the number
    // form the right-to-left part, the number at level 2.
    EXPECT_EQ(bidiLevels(u32("Mouse \u05D0\u05D1 2")), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 2}));
    // A Hebrew name is a right-to-left paragraph: Latin inside it at level 2.
    EXPECT_EQ(bidiLevels(u32("\u05D0 MX")), (std::vector<int>{1, 1, 2, 2}));
    // Levels 0 1 1 2 read: the first, then the level-2 run, then the two at level 1 reversed.
    EXPECT_EQ(visualOrder({0, 1, 1, 2}), (std::vector<size_t>{0, 3, 2, 1}));
    EXPECT_EQ(visualOrder({1, 1, 2, 2, 1}), (std::vector<size_t>{4, 2, 3, 1, 0}));
    canvas c = blankCanvas(4, 4);
    const UIFont ui = resolveUIFont(400);
    // "Mouse" then the Hebrew word, drawn to its right and reversed.
    const auto runs = layoutLine(c, ui.Face, u32("Mouse \u05E2\u05DB\u05D1\u05E8"), 14, ui.Weight, true);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_FALSE(runs.front().RTL);
    EXPECT_TRUE(runs.back().RTL);
    EXPECT_EQ(runs.back().Text, u32("\u05E2\u05DB\u05D1\u05E8"));
}

// A line cut to its box counts the fallback runs too, and ends in "…".
TEST(TextFallback, CuttingCountsTheFallbackRuns) {
    canvas c = blankCanvas(200, 40);
    const std::string name = "Беспроводная клавиатура Logitech";
    const std::string cut = c.FitUIText(name, 13, 500, 90);
    ASSERT_TRUE(cut.ends_with("…"));
    EXPECT_TRUE(name.starts_with(cut.substr(0, cut.size() - std::string("…").size())));
    EXPECT_LE(c.MeasureUIText(cut, 13, 500), 90);
    EXPECT_EQ(c.FitUIText("Короткое", 13, 500, 150), "Короткое");
    c.DrawUIText(name, 10, 10, 90, 20, 13, 500, {255, 255, 255, 255}, 0);
    EXPECT_LE(inkOf(c).x1, 100);
}

TEST(CharacterMap, Formats4And12) {
    // A table with a format 4 subtable (3, 1) mapping A..C and a format 12 one (3, 10) mapping
    // U+1F600..U+1F602 and A..C.
    std::vector<uint8_t> t;
    auto u16 = [&](uint32_t v) { t.push_back(uint8_t(v >> 8)), t.push_back(uint8_t(v)); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u16(0), u16(2);
    u16(3), u16(1), u32(20);
    u16(3), u16(10), u32(52);
    // format 4 at 20: two segments, 0x41..0x43 with delta, and the closing 0xFFFF.
    u16(4), u16(32), u16(0), u16(4), u16(0), u16(0), u16(0);
    u16(0x43), u16(0xFFFF), u16(0), u16(0x41), u16(0xFFFF), u16(uint16_t(-0x40)), u16(1), u16(0), u16(0);
    ASSERT_EQ(t.size(), 52u);
    // format 12 at 52: two groups.
    u16(12), u16(0), u32(40), u32(0), u32(2);
    u32(0x41), u32(0x43), u32(1);
    u32(0x1F600), u32(0x1F602), u32(10);
    EXPECT_TRUE(cmapHasGlyph(t, 0x1F601));
    EXPECT_FALSE(cmapHasGlyph(t, 0x1F603));
    EXPECT_TRUE(cmapHasGlyph(t, 'B'));
    EXPECT_FALSE(cmapHasGlyph(t, 'D'));
    // Only the format 4 table: the basic plane only.
    std::vector<uint8_t> four(t.begin(), t.begin() + 52);
    four[3] = 1;
    EXPECT_TRUE(cmapHasGlyph(four, 'A'));
    EXPECT_FALSE(cmapHasGlyph(four, 0x1F600));
    // Cut anywhere, the table answers false without reading past its end.
    for (size_t n = 0; n < t.size(); n++)
        (void)cmapHasGlyph(std::span(t.data(), n), 0x1F601);
}

TEST(Text, IconFontDetection) {
    static std::vector<std::string> present;
    auto exists = [](const std::string& p) { return std::find(present.begin(), present.end(), p) != present.end(); };
    present = {"C:\\Windows\\Fonts\\SegoeIcons.ttf", "C:\\Windows\\Fonts\\segmdl2.ttf"};
    EXPECT_EQ(pickIconFontFace("", exists), "Segoe Fluent Icons");
    present = {"D:\\Win\\Fonts\\segmdl2.ttf"};
    EXPECT_EQ(pickIconFontFace("D:\\Win", exists), "Segoe MDL2 Assets");
    EXPECT_EQ(pickIconFontFace("", exists), "");
    // This machine has neither: every glyph call says so and device icons fall back to vectors.
    ASSERT_EQ(detectFluentIconFont(), "");
    canvas c = blankCanvas(40, 40), v = blankCanvas(40, 40);
    EXPECT_FALSE(c.DrawFluentGlyph("\xEE\xA5\xA2", 0, 0, 40, 40, 20, {255, 255, 255, 255}));
    using battery::DeviceType;
    for (const DeviceType type : {DeviceType::Mouse, DeviceType::Earbuds, DeviceType::None}) {
        c.Clear({0, 0, 0, 0});
        v.Clear({0, 0, 0, 0});
        DrawFluentDeviceIcon(c, type, 4, 4, 32, 20, {255, 255, 255, 255});
        DrawDeviceIcon(v, type, 10, 10, 20, {255, 255, 255, 255});
        EXPECT_TRUE(std::equal(c.pixels.begin(), c.pixels.end(), v.pixels.begin())) << battery::DeviceTypeText(type);
    }
    EXPECT_EQ(deviceGlyph(DeviceType::Earbuds), 0u);
    EXPECT_EQ(deviceGlyph(DeviceType::None), 0xE83Fu);
    EXPECT_EQ(deviceGlyph(DeviceType::Other), 0xE83Fu);
    EXPECT_EQ(deviceGlyph(DeviceType::Stylus), 0xEE56u);
}

}  // namespace
}  // namespace bexo::ui
