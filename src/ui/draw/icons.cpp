#include "ui/draw/icons.h"

#include <cmath>
#include <numbers>

#include "base/utf.h"
#include "ui/draw/coverage_cache.h"

namespace bexo::ui {

using battery::DeviceType;

namespace {

constexpr Pt kLogo[] = {{24, 20}, {46, 20}, {62, 67},  {88, 20}, {109, 20},
                        {68, 78}, {82, 78}, {51, 110}, {57, 82}, {43, 82}};
constexpr Pt kBolt[] = {{72, 8}, {28, 70}, {60, 70}, {46, 120}, {100, 56}, {67, 56}};

// The supersampled coverage of a design-square polygon over the box of pixels [j0, j1) x [i0, i1).
CoverageMask polygonCoverage(std::span<const Pt> pts, float x, float y, float size, int j0, int j1, int i0, int i1) {
    CoverageMask m{j0, i0, std::max(j1 - j0, 0), std::max(i1 - i0, 0), {}};
    m.Cov.resize(size_t(m.W) * size_t(m.H));
    for (int i = i0; i < i1; i++)
        for (int j = j0; j < j1; j++)
            m.Cov[size_t(i - i0) * size_t(m.W) + size_t(j - j0)] =
                float(polygonSampleCount(pts, x, y, size, j, i)) / 16.0f;
    return m;
}

struct PolygonKey {
    const Pt* pts;
    float x, y, size;
    bool operator==(const PolygonKey&) const = default;
};

// Rasterises a design-square polygon over (x, y, size); shade gives the colour of pixel (j, i). The
// coverage of a mark of up to 256 x 256 pixels is kept for the next frame, which draws it in the same
// place.
template <class Shade>
void fillPolygon(canvas& c, std::span<const Pt> pts, float x, float y, float size, Shade shade) {
    if (size <= 0) return;
    const int bx0 = int(std::floor(x)), bx1 = int(std::ceil(x + size));
    const int by0 = int(std::floor(y)), by1 = int(std::ceil(y + size));
    if (int64_t(bx1 - bx0) * int64_t(by1 - by0) > 256 * 256) {
        const int x0 = std::max(bx0, 0), x1 = std::min(bx1, c.w), y0 = std::max(by0, 0), y1 = std::min(by1, c.h);
        blendCoverage(c, polygonCoverage(pts, x, y, size, x0, x1, y0, y1), shade);
        return;
    }
    static CoverageCache<PolygonKey> cache(16);
    auto m = cache.Get({pts.data(), x, y, size}, [&] { return polygonCoverage(pts, x, y, size, bx0, bx1, by0, by1); });
    blendCoverage(c, *m, shade);
}

}  // namespace

std::span<const Pt> logoPolygon() {
    return kLogo;
}
std::span<const Pt> boltPolygon() {
    return kBolt;
}

bool ptInPoly(std::span<const Pt> pts, float px, float py) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const Pt &a = pts[i], &b = pts[j];
        if ((py < b.Y) != (py < a.Y) && px < (b.X - a.X) * (py - a.Y) / (b.Y - a.Y) + a.X) in = !in;
    }
    return in;
}

int polygonSampleCount(std::span<const Pt> pts, float x, float y, float size, int j, int i) {
    float k = 128 / size;
    int n = 0;
    for (int m = 0; m < 4; m++)
        for (int q = 0; q < 4; q++) {
            float u = float(j) + (float(m) + 0.5f) * 0.25f, v = float(i) + (float(q) + 0.5f) * 0.25f;
            if (ptInPoly(pts, (u - x) * k, (v - y) * k)) n++;
        }
    return n;
}

char32_t deviceGlyph(DeviceType type) {
    if (type == DeviceType::Mouse) return 0xE962;
    if (type == DeviceType::Keyboard) return 0xE765;
    if (type == DeviceType::Headset) return 0xE95B;
    if (type == DeviceType::Gamepad) return 0xE7FC;
    if (type == DeviceType::Speaker) return 0xE7F5;
    if (type == DeviceType::Stylus) return 0xEE56;
    if (type == DeviceType::Laptop) return 0xE7F8;
    if (type == DeviceType::Earbuds) return 0;  // the icon fonts have no earbud glyph that reads well
    return 0xE83F;
}

void DrawFluentDeviceIcon(canvas& c, DeviceType type, float x, float y, float box, float size, Color col) {
    float o = (box - size) / 2;
    char32_t g = deviceGlyph(type);
    if (g) {
        std::string glyph;
        utf::Append(glyph, g);
        if (c.DrawFluentGlyph(glyph, x, y, box, box, size, col)) return;
    }
    DrawDeviceIcon(c, type, x + o, y + o, size, col);
}

void DrawDeviceIcon(canvas& c, DeviceType type, float x, float y, float s, Color col) {
    float sw = std::max(0.088f * s, 1.35f);
    float cx = x + 0.5f * s;
    if (type == DeviceType::Mouse) {
        c.StrokeRoundedRect(x + 0.22f * s, y + 0.1f * s, 0.56f * s, 0.8f * s, 0.2688f * s, sw, col);
        c.DrawLine(cx, y + 0.276f * s, cx, y + 0.436f * s, 1.1f * sw, col);
    } else if (type == DeviceType::Laptop) {
        c.StrokeRoundedRect(x + 0.14f * s, y + 0.2f * s, 0.72f * s, 0.46f * s, 0.06f * s, sw, col);
        c.DrawLine(x + 0.08f * s, y + 0.77f * s, x + 0.92f * s, y + 0.77f * s, 1.15f * sw, col);
    } else if (type == DeviceType::Stylus) {
        c.DrawLine(x + 0.22f * s, y + 0.78f * s, x + 0.76f * s, y + 0.24f * s, 1.6f * sw, col);
        c.DrawLine(x + 0.16f * s, y + 0.84f * s, x + 0.24f * s, y + 0.76f * s, 0.9f * sw, col);
    } else if (type == DeviceType::Headset) {
        c.DrawArc(cx, y + 0.48f * s, 0.33f * s, 180, 180, 1.05f * sw, col);
        c.FillRoundedRect(x + 0.11f * s, y + 0.46f * s, 0.21f * s, 0.36f * s, 0.07f * s, col);
        c.FillRoundedRect(x + 0.68f * s, y + 0.46f * s, 0.21f * s, 0.36f * s, 0.07f * s, col);
    } else if (type == DeviceType::Speaker) {
        c.StrokeRoundedRect(x + 0.23f * s, y + 0.1f * s, 0.54f * s, 0.8f * s, 0.1f * s, sw, col);
        c.FillCircle(cx, y + 0.324f * s, 0.07f * s, col);
        c.DrawArc(cx, y + 0.612f * s, 0.14f * s, 0, 360, sw, col);
    } else if (type == DeviceType::Earbuds) {
        c.FillCircle(x + 0.27f * s, y + 0.34f * s, 0.165f * s, col);
        c.DrawLine(x + 0.33f * s, y + 0.44f * s, x + 0.35f * s, y + 0.8f * s, 1.25f * sw, col);
        c.FillCircle(x + 0.73f * s, y + 0.34f * s, 0.165f * s, col);
        c.DrawLine(x + 0.67f * s, y + 0.44f * s, x + 0.65f * s, y + 0.8f * s, 1.25f * sw, col);
    } else if (type == DeviceType::Gamepad) {
        float bx = x + 0.08f * s, by = y + 0.23f * s, bw = 0.84f * s, bh = 0.54f * s;
        c.StrokeRoundedRect(bx, by, bw, bh, 0.45f * bh, sw, col);
        c.DrawLine(bx + 0.22f * bw, by + 0.5f * bh, bx + 0.36f * bw, by + 0.5f * bh, sw, col);
        c.DrawLine(bx + 0.29f * bw, by + 0.34f * bh, bx + 0.29f * bw, by + 0.66f * bh, sw, col);
        c.FillCircle(bx + 0.69f * bw, by + 0.4f * bh, 0.06f * s, col);
        c.FillCircle(bx + 0.77f * bw, by + 0.58f * bh, 0.06f * s, col);
    } else if (type == DeviceType::Keyboard) {
        float bx = x + 0.08f * s, by = y + 0.23f * s;
        c.StrokeRoundedRect(bx, by, 0.84f * s, 0.54f * s, 0.1f * s, sw, col);
        for (int k = 0; k < 4; k++)
            c.FillRoundedRect(bx + 0.12f * s + float(k) * 0.17f * s, by + 0.14f * s, 0.095f * s, 0.095f * s, 1.5f, col);
        c.FillRoundedRect(bx + 0.18f * s, by + 0.34f * s, 0.48f * s, 0.095f * s, 1.5f, col);
    } else {
        // Anything else is shown as a battery.
        c.StrokeRoundedRect(x + 0.14f * s, y + 0.28f * s, 0.62f * s, 0.44f * s, 0.08f * s, sw, col);
        c.FillRoundedRect(x + 0.78f * s, y + 0.4f * s, 0.09f * s, 0.2f * s, 1.5f, col);
    }
}

void DrawGearIcon(canvas& c, float cx, float cy, float r, Color col) {
    float sw = std::max(0.27f * r, 1.25f);
    c.DrawArc(cx, cy, 0.56f * r, 0, 360, sw, col);
    for (int k = 0; k < 6; k++) {
        double a = k * std::numbers::pi / 3;
        float ca = float(std::cos(a)), sa = float(std::sin(a));
        float r0 = 0.56f * r + 0.3f * sw, r1 = 1.02f * r;
        c.DrawLine(cx + r0 * ca, cy + r0 * sa, cx + r1 * ca, cy + r1 * sa, 1.05f * sw, col);
    }
}

void DrawBoltIcon(canvas& c, float x, float y, float size, Color col) {
    fillPolygon(c, kBolt, x, y, size, [&](int, int) { return col; });
}

void DrawCheckIcon(canvas& c, float x, float y, float s, Color col) {
    float sw = std::max(0.16f * s, 1.3f);
    c.DrawLine(x + 0.18f * s, y + 0.54f * s, x + 0.42f * s, y + 0.78f * s, sw, col);
    c.DrawLine(x + 0.42f * s, y + 0.78f * s, x + 0.84f * s, y + 0.26f * s, sw, col);
}

void DrawBexoLogo(canvas& c, float x, float y, float size, Color start, Color end) {
    fillPolygon(c, kLogo, x, y, size, [&](int j, int i) {
        // Diagonal gradient from the top-left to the bottom-right of the mark.
        float t = clamp01((((float(j) + 0.5f - x) / size - 0.1f) + ((float(i) + 0.5f - y) / size - 0.1f)) / 1.6f);
        auto mix = [t](uint8_t a, uint8_t b) { return uint8_t(int(float(a) + (float(b) - float(a)) * t + 0.5f)); };
        return Color{mix(start.R, end.R), mix(start.G, end.G), mix(start.B, end.B), 255};
    });
}

}  // namespace bexo::ui
