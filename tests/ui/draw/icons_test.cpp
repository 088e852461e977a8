#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/file.h"
#include "battery/brands.h"
#include "gallery/gallery.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/png.h"
#include "ui/tray/tray_icon.h"

namespace bexo::ui {
namespace {

int alphaAt(const canvas& c, int x, int y) {
    return c.pixels[size_t(x + y * c.w) * 4 + 3];
}

TEST(Polygon, EvenOddCrossing) {
    // A U shape: its notch is outside.
    const Pt u[] = {{0, 0}, {3, 0}, {3, 2}, {7, 2}, {7, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        float x, y;
        bool in;
    } cases[] = {{1, 1, true},   {5, 1, false},  {5, 5, true},   {9, 1, true},
                 {-1, 5, false}, {11, 5, false}, {5, 11, false}, {5, -0.5f, false}};
    for (auto k : cases)
        EXPECT_EQ(ptInPoly(u, k.x, k.y), k.in) << k.x << "," << k.y;
    // The logo's notch between its two arms is empty, its arms and tail are ink.
    EXPECT_FALSE(ptInPoly(logoPolygon(), 66, 30));
    EXPECT_TRUE(ptInPoly(logoPolygon(), 35, 25));
    EXPECT_TRUE(ptInPoly(logoPolygon(), 60, 90));
    EXPECT_FALSE(ptInPoly(logoPolygon(), 10, 10));
}

TEST(Polygon, SupersamplesSixteenPointsPerPixel) {
    // The left half of the design square, drawn 8 pixels wide: the edge falls at x + 4.
    const Pt half[] = {{0, 0}, {64, 0}, {64, 128}, {0, 128}};
    EXPECT_EQ(polygonSampleCount(half, 0, 0, 8, 0, 0), 16);
    EXPECT_EQ(polygonSampleCount(half, 0, 0, 8, 3, 5), 16);
    EXPECT_EQ(polygonSampleCount(half, 0, 0, 8, 4, 0), 0);
    EXPECT_EQ(polygonSampleCount(half, 0.5f, 0, 8, 0, 0), 8);   // two of four sample columns
    EXPECT_EQ(polygonSampleCount(half, 0.25f, 0, 8, 4, 0), 4);  // one sample column spills over
    // The bolt blends count / 16.
    canvas c = blankCanvas(16, 16);
    DrawBoltIcon(c, 0, 0, 16, {255, 255, 255, 255});
    int partial = 0;
    for (size_t i = 3; i < c.pixels.size(); i += 4)
        if (c.pixels[i] && c.pixels[i] < 255) partial++;
    EXPECT_GT(partial, 10);  // anti-aliased edges
}

TEST(Logo, GradientRunsDiagonally) {
    canvas c = blankCanvas(64, 64);
    DrawBexoLogo(c, 0, 0, 64, {255, 0, 0, 10}, {0, 0, 255, 10});
    // Top-left arm: mostly the start colour; bottom tail: mostly the end colour; opaque whatever the
    // colours' own alphas.
    const uint8_t* tl = &c.pixels[size_t(16 + 12 * 64) * 4];
    const uint8_t* bottom = &c.pixels[size_t(27 + 50 * 64) * 4];
    EXPECT_GT(tl[2], tl[0]);
    EXPECT_GT(bottom[0], bottom[2]);
    EXPECT_EQ(tl[3], 255);
    canvas none = blankCanvas(8, 8);
    DrawBexoLogo(none, 0, 0, 0, {255, 255, 255, 255}, {255, 255, 255, 255});
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](uint8_t b) { return b == 0; }));
}

TEST(TrayIcon, SameImageWhiteOnTransparent) {
    canvas c = blankCanvas(32, 32, {1, 2, 3, 4});
    renderTrayBatteryCanvas(c);
    int ink = 0;
    for (size_t i = 0; i < c.pixels.size(); i += 4) {
        if (c.pixels[i + 3] == 0) {
            EXPECT_EQ(c.pixels[i] | c.pixels[i + 1] | c.pixels[i + 2], 0);  // cleared to transparent black
        } else {
            EXPECT_EQ(c.pixels[i] & c.pixels[i + 1] & c.pixels[i + 2], 255);
            ink++;
        }
    }
    EXPECT_GT(ink, 150);
    EXPECT_EQ(createTrayBatteryIcon(), nullptr);  // no notification area natively
}

TEST(BrandMasks, EveryBrandHasItsImage) {
    for (const auto& b : battery::AllBrands()) {
        const brandMask* m = loadBrandMask(b.ID);
        ASSERT_NE(m, nullptr) << b.ID;
        ASSERT_EQ(m->alpha.size(), size_t(m->w * m->h));
        if (b.IsWordmark) {
            EXPECT_EQ(m->w, 196) << b.ID;
        } else {
            EXPECT_EQ(m->h, 68) << b.ID;
            EXPECT_GE(m->w, 36) << b.ID;
            EXPECT_LE(m->w, 180) << b.ID;
        }
        EXPECT_GT(*std::max_element(m->alpha.begin(), m->alpha.end()), 250) << b.ID;
    }
    EXPECT_EQ(loadBrandMask(""), nullptr);
    EXPECT_EQ(loadBrandMask("nosuchbrand"), nullptr);
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 0};
    EXPECT_FALSE(decodeBrandMask(junk).has_value());
}

TEST(BrandMasks, LogoBoxFitsTheAspect) {
    brandMask word{196, 39, std::vector<uint8_t>(196 * 39, 255)};
    BoxSize b = fitMaskBox(&word, 30, 12);
    EXPECT_FLOAT_EQ(b.W, 30);
    EXPECT_NEAR(b.H, 5.97f, 0.005f);
    brandMask tall{20, 40, std::vector<uint8_t>(800, 255)};
    EXPECT_EQ(fitMaskBox(&tall, 30, 12), (BoxSize{6, 12}));
    EXPECT_EQ(fitMaskBox(nullptr, 30, 12), (BoxSize{}));
    brandMask empty;
    EXPECT_EQ(fitMaskBox(&empty, 30, 12), (BoxSize{}));
    EXPECT_EQ(brandLogoBox("", 30, 12), (BoxSize{}));
    EXPECT_EQ(brandLogoBox("razer", 100, 20), (BoxSize{20, 20}));  // 68 x 68
}

TEST(BrandMasks, BoxFilterAveragesTheCoveredArea) {
    // A 4 x 4 checkerboard of 2 x 2 blocks shrunk to 2 x 2 keeps the blocks; shrunk further, greys.
    brandMask m{4, 4, {255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255}};
    canvas c = blankCanvas(4, 4);
    DrawBrandMask(c, &m, 0, 0, 2, 2, {255, 255, 255, 255});
    EXPECT_EQ(alphaAt(c, 0, 0), 255);
    EXPECT_EQ(alphaAt(c, 1, 0), 0);
    EXPECT_EQ(alphaAt(c, 1, 1), 255);
    EXPECT_EQ(alphaAt(c, 2, 0), 0);  // nothing past the target box
    brandMask half{2, 2, {255, 0, 255, 0}};
    canvas g = blankCanvas(4, 4);
    DrawBrandMask(g, &half, 0, 0, 1.5f, 1.5f, {255, 255, 255, 255});  // w <= 1 would draw nothing
    EXPECT_EQ(alphaAt(g, 0, 0), 191);  // 0.75 of the pixel's span is the left, opaque column
    canvas none = blankCanvas(4, 4);
    DrawBrandMask(none, &half, 0, 0, 1, 1, {255, 255, 255, 255});
    DrawBrandMask(none, nullptr, 0, 0, 4, 4, {255, 255, 255, 255});
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](uint8_t b) { return b == 0; }));
}

TEST(BrandSeals, Measures) {
    canvas c = blankCanvas(8, 8);
    // razer: 68 x 68 symbol. Compact: the logo box (23, 12.8) plus 7 s, at least H.
    EXPECT_FLOAT_EQ(MeasureBrandSeal(c, "razer", "Razer", false, 20, 1, false), 20);
    EXPECT_FLOAT_EQ(MeasureBrandSeal(c, "razer", "Razer", false, 20, 2, false), 26.8f);
    // sony: 196 x 35 wordmark, expanded at 1.5: padding 9 each side, logo box height-bound at 0.56 H.
    const brandMask* sony = loadBrandMask("sony");
    ASSERT_NE(sony, nullptr);
    float lw = 0.56f * 24 * float(sony->w) / float(sony->h);
    EXPECT_NEAR(MeasureBrandSeal(c, "sony", "Sony", true, 24, 1.5f, true), 18 + lw, 1e-3);
    // The labelled form is the text plus the mark and fixed margins, and may be narrower than H.
    float text = c.MeasureUIText("Razer", 8.8f, 700);
    EXPECT_NEAR(MeasureBrandSeal(c, "razer", "Razer", false, 20, 1, true), text + 12.4f + 16, 1e-3);
    EXPECT_EQ(MeasureBrandSeal(c, "", "X", false, 20, 1, true), 0);
    EXPECT_EQ(MeasureBrandSeal(c, "nosuchbrand", "X", false, 20, 1, true), 0);
}

TEST(BrandSeals, TransparentFillAndBorderDrawOnlyTheMark) {
    canvas c = blankCanvas(60, 30);
    float w =
        DrawBrandSeal(c, "apple", "Apple", false, 5, 5, 20, 1, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255});
    EXPECT_FLOAT_EQ(w, 20);
    EXPECT_EQ(alphaAt(c, 6, 6), 0);      // the corners stay empty
    EXPECT_EQ(alphaAt(c, 15, 15), 255);  // the apple's body
    canvas f = blankCanvas(60, 30);
    DrawBrandSeal(f, "apple", "Apple", false, 5, 5, 20, 1, false, {40, 40, 40, 255}, {90, 90, 90, 255},
                  {255, 255, 255, 255});
    EXPECT_EQ(alphaAt(f, 7, 14), 255);
    canvas none = blankCanvas(60, 30);
    EXPECT_EQ(DrawBrandSeal(none, "", "", false, 0, 0, 20, 1, true, {1, 1, 1, 255}, {1, 1, 1, 255}, {1, 1, 1, 255}), 0);
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](uint8_t b) { return b == 0; }));
}

// Golden images: the icons and seals at two scales, compared with a small tolerance (a channel may be
// off by 3, for a few pixels more) so that a different compiler's float rounding does not fail them.
// The output is always written to build/<folder>/tests/ui-actual/ to look at.
void expectGolden(const canvas& c, const std::string& name) {
    Image got = gallery::RawImage(c);
    const std::string dir = BEXO_UI_ACTUAL_DIR;
    (void)fs::CreateDirectories(dir);
    auto png = EncodePNG(got);
    ASSERT_TRUE(png.has_value());
    (void)fs::WriteFile(dir + "/" + name + ".png", *png);
    auto want = fs::ReadFile(std::string(BEXO_SOURCE_DIR) + "/tests/ui/golden/" + name + ".png");
    ASSERT_TRUE(want.has_value()) << "no golden " << name;
    auto img = DecodePNG(std::span(reinterpret_cast<const uint8_t*>(want->data()), want->size()));
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->W, got.W);
    ASSERT_EQ(img->H, got.H);
    int off = 0, worst = 0;
    for (size_t i = 0; i < got.RGBA.size(); i++) {
        int d = std::abs(int(got.RGBA[i]) - int(img->RGBA[i]));
        worst = std::max(worst, d);
        if (d > 3) off++;
    }
    EXPECT_LE(off, int(got.RGBA.size() / 500)) << name << ": worst channel difference " << worst;
}

canvas iconSheet(float s) {
    using enum battery::DeviceType;
    const battery::DeviceType types[] = {Mouse, Keyboard, Headset, Earbuds, Gamepad, Speaker, Stylus, Laptop, Other};
    float box = 24 * s, pitch = box + 6 * s;
    canvas c = blankCanvas(int(std::ceil(pitch * 13)), int(std::ceil(pitch)), {0, 0, 0, 0});
    for (int i = 0; i < 9; i++)
        DrawDeviceIcon(c, types[i], float(i) * pitch + 3 * s, 3 * s, box, {24, 24, 27, 255});
    DrawGearIcon(c, 9 * pitch + pitch / 2, pitch / 2, box / 2, {24, 24, 27, 255});
    DrawBoltIcon(c, 10 * pitch + 3 * s, 3 * s, box, {2, 132, 199, 255});
    DrawCheckIcon(c, 11 * pitch + 3 * s, 3 * s, box, {16, 185, 129, 255});
    DrawBexoLogo(c, 12 * pitch + 3 * s, 3 * s, box, {2, 132, 199, 255}, {52, 211, 153, 255});
    return c;
}

canvas sealSheet(float s) {
    canvas c = blankCanvas(int(520 * s), int(76 * s), {245, 244, 240, 255});
    float x = 4 * s, y = 4 * s, H = 20 * s;
    for (const auto& b : battery::AllBrands()) {
        float w = MeasureBrandSeal(c, b.ID, b.Label, b.IsWordmark, H, s, false);
        if (x + w > float(c.w) - 4 * s) x = 4 * s, y += H + 4 * s;
        DrawBrandSeal(c, b.ID, b.Label, b.IsWordmark, x, y, H, s, false, {244, 244, 245, 255}, {231, 229, 223, 255},
                      {63, 63, 70, 255});
        x += w + 4 * s;
    }
    return c;
}

TEST(Golden, IconsAndSeals) {
    expectGolden(iconSheet(1), "icons_1x");
    expectGolden(iconSheet(2), "icons_2x");
    expectGolden(sealSheet(1), "seals_1x");
    expectGolden(sealSheet(2), "seals_2x");
    canvas tray = blankCanvas(32, 32);
    renderTrayBatteryCanvas(tray);
    tray.PremultiplyAlpha();
    expectGolden(tray, "tray_premultiplied");
}

}  // namespace
}  // namespace bexo::ui
