#include <gtest/gtest.h>

#include <algorithm>

#include "ui/draw/blank_canvas.h"
#include "ui/draw/canvas.h"
#include "ui/draw/png.h"
#include "ui/draw/text.h"

namespace bexo::ui {
namespace {

struct Px {
    int B, G, R, A;
    bool operator==(const Px&) const = default;
};
Px at(const canvas& c, int x, int y) {
    const uint8_t* p = &c.pixels[size_t(x + y * c.w) * 4];
    return {p[0], p[1], p[2], p[3]};
}
void PrintTo(const Px& p, std::ostream* os) {
    *os << "BGRA(" << p.B << "," << p.G << "," << p.R << "," << p.A << ")";
}

TEST(Canvas, BlendsSourceOverStraightAlpha) {
    struct Case {
        Color dst, src;
        float cov;
        Px want;
    } cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f, {255, 255, 255, 128}},    // over transparent: the source colour
        {{0, 0, 0, 255}, {255, 255, 255, 255}, 0.5f, {128, 128, 128, 255}},  // over opaque black
        {{0, 0, 255, 255}, {255, 0, 0, 128}, 1.0f, {127, 0, 128, 255}},      // colour alpha multiplies in
        {{10, 20, 30, 40}, {255, 255, 255, 255}, 0.0f, {30, 20, 10, 40}},    // zero coverage: untouched
        {{10, 20, 30, 40}, {255, 255, 255, 0}, 1.0f, {30, 20, 10, 40}},      // transparent colour: untouched
        {{0, 0, 0, 0}, {1, 2, 3, 255}, 2.0f, {3, 2, 1, 255}},                // coverage above 1 is capped
    };
    for (const auto& k : cases) {
        canvas c = blankCanvas(1, 1, k.dst);
        c.blendPixel(0, 0, k.src, k.cov);
        EXPECT_EQ(at(c, 0, 0), k.want) << "coverage " << k.cov;
    }
    canvas c = blankCanvas(2, 2);
    c.blendPixel(-1, 0, {255, 255, 255, 255}, 1);
    c.blendPixel(2, 1, {255, 255, 255, 255}, 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(c.pixels[size_t(i) * 4 + 3], 0);
}

TEST(Canvas, CoverageFallsOffOverOnePixelAtTheEdge) {
    // A square's left edge at x; column 2's centre is at 2.5, so coverage is clamp(0.5 - (x - 2.5)).
    struct Case {
        float x;
        int alpha;  // at column 2, or -1 when untouched
    } cases[] = {{2.0f, 255}, {2.25f, 191}, {2.5f, 128}, {2.75f, 64}, {3.0f, -1}, {1.0f, 255}};
    for (auto k : cases) {
        canvas c = blankCanvas(20, 20);
        c.FillRoundedRect(k.x, 5, 10, 10, 0, {255, 255, 255, 255});
        int a = at(c, 2, 10).A;
        EXPECT_EQ(a == 0 ? -1 : a, k.alpha) << "x " << k.x;
    }
    // Circle: a pixel centre exactly on the circle gets half coverage.
    canvas c = blankCanvas(20, 20);
    c.FillCircle(10.5f, 10.5f, 5, {255, 255, 255, 255});
    EXPECT_EQ(at(c, 15, 10).A, 128);
    EXPECT_EQ(at(c, 10, 10).A, 255);
    EXPECT_EQ(at(c, 17, 10).A, 0);
    // Line: a capsule of half width 1 around y = 10.5.
    canvas l = blankCanvas(20, 20);
    l.DrawLine(5.5f, 10.5f, 15.5f, 10.5f, 2, {255, 255, 255, 255});
    EXPECT_EQ(at(l, 10, 10).A, 255);
    EXPECT_EQ(at(l, 10, 11).A, 128);  // centre 11.5: one pixel from the axis, on the edge
    EXPECT_EQ(at(l, 10, 12).A, 0);
    EXPECT_EQ(at(l, 16, 10).A, 128);  // the round cap ends one pixel past the end point
    EXPECT_EQ(at(l, 17, 10).A, 0);
    // Stroke: centred on the outline, half inside, half outside.
    canvas s = blankCanvas(30, 30);
    s.StrokeRoundedRect(5, 5, 20, 20, 0, 2, {255, 255, 255, 255});
    EXPECT_EQ(at(s, 4, 15).A, 255);
    EXPECT_EQ(at(s, 5, 15).A, 255);
    EXPECT_EQ(at(s, 3, 15).A, 0);
    EXPECT_EQ(at(s, 6, 15).A, 0);
    EXPECT_EQ(at(s, 15, 15).A, 0);
}

TEST(Canvas, OversizedRadiusGivesACircle) {
    canvas a = blankCanvas(16, 16), b = blankCanvas(16, 16);
    a.FillRoundedRect(3, 3, 10, 10, 40, {200, 100, 50, 255});
    b.FillCircle(8, 8, 5, {200, 100, 50, 255});
    EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin()));
}

TEST(Canvas, RectanglesSnapToWholePixels) {
    canvas c = blankCanvas(20, 3);
    c.FillRect(10.5f, 0, 1, 3, {255, 255, 255, 255});
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(at(c, x, 1).A, x == 11 ? 255 : 0) << x;
    canvas r = blankCanvas(4, 4, {1, 2, 3, 255});
    r.ClearRect(0.5f, 0.4f, 2, 2, {9, 8, 7, 0});  // columns 1..2, rows 0..1, alpha written as is
    EXPECT_EQ(at(r, 1, 0), (Px{7, 8, 9, 0}));
    EXPECT_EQ(at(r, 2, 1), (Px{7, 8, 9, 0}));
    EXPECT_EQ(at(r, 0, 0), (Px{3, 2, 1, 255}));
    EXPECT_EQ(at(r, 1, 2), (Px{3, 2, 1, 255}));
    canvas n = blankCanvas(4, 4);
    n.FillRect(0, 0, 4, 4, {255, 255, 255, 0});
    n.FillRect(0, 0, 0, 4, {255, 255, 255, 255});
    n.FillRect(-10, -10, 100, 100, {255, 0, 0, 128});  // off-canvas parts are dropped
    EXPECT_EQ(at(n, 3, 3), (Px{0, 0, 255, 128}));
}

TEST(Canvas, ArcSegments) {
    EXPECT_EQ(arcSegmentCount(10), 4);
    EXPECT_EQ(arcSegmentCount(360), 45);
    EXPECT_EQ(arcSegmentCount(-90), 12);
    EXPECT_EQ(arcSegmentCount(33), 5);
    // A full ring is closed and symmetric about its centre.
    canvas c = blankCanvas(40, 40);
    c.DrawArc(20, 20, 12, 0, 360, 2, {255, 255, 255, 255});
    EXPECT_GT(at(c, 32, 19).A, 200);
    EXPECT_GT(at(c, 19, 7).A, 200);
    EXPECT_EQ(at(c, 20, 20).A, 0);
    // Angles grow clockwise: a quarter from 0 degrees runs right to bottom.
    canvas q = blankCanvas(40, 40);
    q.DrawArc(20, 20, 12, 0, 90, 2, {255, 255, 255, 255});
    EXPECT_GT(at(q, 19, 32).A, 100);
    EXPECT_EQ(at(q, 19, 7).A, 0);
}

TEST(Canvas, PremultiplyAndImage) {
    canvas c = blankCanvas(3, 1);
    c.ClearRect(0, 0, 1, 1, {200, 100, 50, 255});
    c.ClearRect(1, 0, 1, 1, {200, 100, 50, 0});
    c.ClearRect(2, 0, 1, 1, {200, 100, 51, 128});
    c.PremultiplyAlpha();
    EXPECT_EQ(at(c, 0, 0), (Px{50, 100, 200, 255}));
    EXPECT_EQ(at(c, 1, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(at(c, 2, 0), (Px{25, 50, 100, 128}));

    canvas z = blankCanvas(2, 1);
    std::fill(z.pixels.begin(), z.pixels.end(), 0);
    z.ClearRect(1, 0, 1, 1, {1, 2, 3, 40});
    Image img = z.ToImage();
    EXPECT_EQ(img.RGBA, (std::vector<uint8_t>{0, 0, 0, 255, 1, 2, 3, 40}));
    auto png = EncodePNG(img);
    ASSERT_TRUE(png.has_value());
    auto back = DecodePNG(std::span(reinterpret_cast<const uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->RGBA, img.RGBA);
    EXPECT_FALSE(EncodePNG(Image{2, 2, {}}).has_value());
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(DecodePNG(junk).has_value());
}

std::vector<battery::Sample> samples(std::initializer_list<std::pair<int64_t, int>> v) {
    std::vector<battery::Sample> out;
    for (auto [t, l] : v)
        out.push_back({Time::FromUnix(1'700'000'000 + t), l});
    return out;
}

TEST(Gzip, InflatesAMemberAndRefusesDamagedOnes) {
    // printf 'hello, hello, hello faces\n' | gzip -9 -n
    const std::vector<uint8_t> member = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48,
                                         0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2, 0x14, 0xd2, 0x12, 0x93,
                                         0x53, 0x8b, 0xb9, 0x00, 0x3b, 0xbd, 0x0b, 0xbe, 0x1a, 0x00, 0x00, 0x00};
    auto out = InflateGzip(member, 1024);
    ASSERT_TRUE(out.has_value()) << (out ? "" : out.error().Message());
    EXPECT_EQ(std::string(out->begin(), out->end()), "hello, hello, hello faces\n");

    auto with = [&](size_t at, uint8_t value) {
        auto m = member;
        m[at] = value;
        return m;
    };
    const std::vector<uint8_t> truncated(member.begin(), member.end() - 9);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        size_t max;
    } cases[] = {
        {"not gzip", with(0, 0x1e), 1024},
        {"reserved flag", with(3, 0x20), 1024},
        {"damaged stream", with(12, 0xff), 1024},
        {"wrong CRC", with(28, 0x3c), 1024},
        {"says it holds less", with(32, 0x19), 1024},
        {"says it holds more", with(32, 0x1b), 1024},
        {"beyond the cap", member, 25},
        {"truncated", truncated, 1024},
        {"empty", {}, 1024},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(InflateGzip(c.data, c.max).has_value()) << c.what;
}

TEST(Gzip, TheEmbeddedFacesInflateToTrueTypeFiles) {
    const auto faces = InflateEmbeddedFaces();
    for (const auto& f : faces) {
        ASSERT_GT(f.size(), 50000u);
        EXPECT_EQ(f[0], 0) << "a TrueType file starts with version 1.0";
        EXPECT_EQ(f[1], 1);
    }
}

TEST(Sparkline, RangeWidening) {
    struct Case {
        std::vector<battery::Sample> s;
        int minSpan, lo, hi;
    } cases[] = {
        {samples({{0, 50}, {60, 50}}), 10, 45, 56},   {samples({{0, 50}, {60, 54}}), 10, 47, 58},
        {samples({{0, 50}, {60, 55}}), 10, 48, 58},   {samples({{0, 2}, {60, 1}}), 10, 0, 7},  // clamped at 0
        {samples({{0, 99}, {60, 100}}), 10, 95, 100},                                          // and at 100
        {samples({{0, 20}, {60, 80}}), 10, 20, 80},                                            // wide enough already
        {samples({{0, 50}, {60, 50}}), 12, 44, 56},  // the hero chart's wider minimum
    };
    for (const auto& k : cases) {
        LevelRange r = sparklineRange(k.s, k.minSpan);
        EXPECT_EQ(r.Lo, k.lo);
        EXPECT_EQ(r.Hi, k.hi);
    }
}

// Column of the highest painted pixel: where the trace peaks.
int peakColumn(const canvas& c) {
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (at(c, x, y).A > 100) return x;
    return -1;
}

TEST(Sparkline, PlacesPointsByTimeOrByIndex) {
    Color line{255, 255, 255, 255}, grid{0, 0, 0, 0};
    canvas byTime = blankCanvas(120, 40);
    byTime.DrawSparkline(10, 0, 100, 40, samples({{0, 0}, {900, 100}, {1000, 0}}), line, 1, grid);
    EXPECT_NEAR(peakColumn(byTime), 100, 2);
    // Identical times: spread evenly by index.
    canvas byIndex = blankCanvas(120, 40);
    byIndex.DrawSparkline(10, 0, 100, 40, samples({{0, 0}, {0, 100}, {0, 0}}), line, 1, grid);
    EXPECT_NEAR(peakColumn(byIndex), 60, 2);
    // Too few samples or too small a box: nothing.
    canvas none = blankCanvas(20, 20);
    none.DrawSparkline(0, 0, 20, 20, samples({{0, 50}}), line, 1, line);
    none.DrawSparkline(0, 0, 4, 20, samples({{0, 50}, {9, 40}}), line, 1, line);
    EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](uint8_t b) { return b == 0; }));
}

// Topmost painted row in a column.
int topRow(const canvas& c, int x) {
    for (int y = 0; y < c.h; y++)
        if (at(c, x, y).A > 60) return y;
    return c.h;
}

TEST(Sparkline, HeroPlaceholderRisesWhileCharging) {
    Color col{52, 211, 153, 255};
    canvas up = blankCanvas(200, 80), down = blankCanvas(200, 80), off = blankCanvas(200, 80);
    auto one = samples({{0, 40}});
    up.DrawHeroSparkline(one, 40, true, 0, 0, 200, 80, 2, col);
    down.DrawHeroSparkline(one, 40, false, 0, 0, 200, 80, 2, col);
    EXPECT_GT(topRow(up, 4), topRow(up, 180) + 10);
    EXPECT_LT(topRow(down, 4), topRow(down, 180) - 10);
    off.DrawHeroSparkline(one, -1, false, 0, 0, 200, 80, 2, col);
    EXPECT_TRUE(std::all_of(off.pixels.begin(), off.pixels.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Sparkline, AreaFadesTowardsTheBaseline) {
    canvas c = blankCanvas(10, 40);
    const float xs[] = {0, 10}, ys[] = {5, 5};
    c.fillSparklineArea(xs, ys, 40, 1.0f, {255, 255, 255, 255});
    EXPECT_EQ(at(c, 5, 4).A, 0);  // above the line
    EXPECT_GT(at(c, 5, 5).A, at(c, 5, 20).A);
    EXPECT_GT(at(c, 5, 20).A, at(c, 5, 38).A);
    EXPECT_EQ(at(c, 5, 39).A, 0);  // alpha at or below 0.004 is skipped
}

}  // namespace
}  // namespace bexo::ui
