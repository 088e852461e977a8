#include <gtest/gtest.h>

#include <algorithm>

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
