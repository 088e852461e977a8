#include "ui/draw/canvas.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace bexo::ui {

namespace {

// Round half away from zero, as the pixel-snapped rectangles need (10.5 -> 11, -0.5 -> -1).
int roundAway(float v) {
    return int(std::round(v));
}

int clampi(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Euclidean length in 32-bit floats (std::hypot's overflow care costs more than the whole blend).
inline float len(float x, float y) {
    return std::sqrt(x * x + y * y);
}

double secondsBetween(Time a, Time b) {
    return std::chrono::duration<double>(b.Sub(a)).count();
}

// Horizontal fraction of each sample: by time when the trace spans more than a second, else by index.
float sampleFraction(std::span<const battery::Sample> s, size_t i) {
    double total = secondsBetween(s.front().Time, s.back().Time);
    if (total > 1) return clamp01(float(secondsBetween(s.front().Time, s[i].Time) / total));
    return float(i) / float(s.size() - 1);
}

// Outside the corner squares one of qx, qy is not positive, and the formula reduces exactly to the
// straight-edge distance max(qx, qy) - r; only the corners need the square root.
inline float sdfBox(float px, float py, float hx, float hy, float r) {
    float qx = std::fabs(px) - (hx - r);
    float qy = std::fabs(py) - (hy - r);
    if (qx > 0 && qy > 0) return len(qx, qy) - r;
    return max32(qx, qy) - r;
}

// The first j in [lo, hi) where p holds, p being false and then true along the range (hi: nowhere).
template <class P>
int firstWhere(int lo, int hi, P p) {
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (p(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

}  // namespace

canvas& canvas::operator=(canvas&& o) noexcept {
    if (this == &o) return *this;
    Close();
    w = o.w;
    h = o.h;
    hdc = o.hdc;
    hbmp = o.hbmp;
    oldBmp = o.oldBmp;
    bool owned = !o.own.empty();
    own = std::move(o.own);
    pixels = owned ? std::span<uint8_t>(own) : o.pixels;
    o.hdc = o.hbmp = o.oldBmp = nullptr;
    o.pixels = {};
    o.own.clear();
    o.w = o.h = 0;
    return *this;
}

float sdfRoundedBox(float px, float py, float hx, float hy, float r) {
    return sdfBox(px, py, hx, hy, r);
}

void canvas::Clear(Color c) {
    if (pixels.empty()) return;
    // One row of the colour, then copied row by row.
    const uint8_t px[4] = {c.B, c.G, c.R, c.A};
    uint8_t* p = pixels.data();
    for (int j = 0; j < w; j++)
        std::memcpy(p + size_t(j) * 4, px, 4);
    for (int i = 1; i < h; i++)
        std::memcpy(p + size_t(i) * size_t(w) * 4, p, size_t(w) * 4);
}

void canvas::ClearRect(float x, float y, float rw, float rh, Color c) {
    int x0 = clampi(roundAway(x), 0, w), x1 = clampi(roundAway(x + rw), 0, w);
    int y0 = clampi(roundAway(y), 0, h), y1 = clampi(roundAway(y + rh), 0, h);
    if (x0 >= x1 || y0 >= y1) return;
    // The first row is written pixel by pixel, the others are copies of it.
    const size_t stride = size_t(w) * 4, run = size_t(x1 - x0) * 4;
    uint8_t* first = &pixels[size_t(y0) * stride + size_t(x0) * 4];
    for (size_t k = 0; k < run; k += 4)
        first[k] = c.B, first[k + 1] = c.G, first[k + 2] = c.R, first[k + 3] = c.A;
    for (int i = y0 + 1; i < y1; i++)
        std::memcpy(first + size_t(i - y0) * stride, first, run);
}

void canvas::FillRect(float x, float y, float rw, float rh, Color c) {
    if (rw <= 0 || rh <= 0 || c.A == 0) return;
    int x0 = clampi(roundAway(x), 0, w), x1 = clampi(roundAway(x + rw), 0, w);
    int y0 = clampi(roundAway(y), 0, h), y1 = clampi(roundAway(y + rh), 0, h);
    for (int i = y0; i < y1; i++)
        for (int j = x0; j < x1; j++)
            blendPixel(j, i, c, 1);
}

void canvas::FillRoundedRect(float x, float y, float rw, float rh, float radius, Color c) {
    if (rw <= 0 || rh <= 0 || c.A == 0) return;
    float r = min32(min32(radius, rw / 2), rh / 2);
    int x0 = clampi(int(std::floor(x - 1)), 0, w), x1 = clampi(int(std::ceil(x + rw + 1)), 0, w);
    int y0 = clampi(int(std::floor(y - 1)), 0, h), y1 = clampi(int(std::ceil(y + rh + 1)), 0, h);
    float cx = x + rw / 2, cy = y + rh / 2, hx = rw / 2, hy = rh / 2;
    // Between the corners (|px| <= hx - r) the distance is the straight edge's: the row's own value in
    // the top and bottom bands, at most -0.5 (full coverage) in the middle rows once t >= 0.5 as well.
    // Both are the values the full formula gives there; they only spare evaluating it per pixel.
    // In the middle rows the distance is max(|px| - hx, |py| - hy), so full coverage reaches to half a
    // pixel from the sides.
    float t = max32(r, 0.5f), ix = hx - 0.5f, iy = hy - t;
    int runLo = int(std::ceil(cx - (hx - r) - 0.5f)), runHi = int(std::floor(cx + (hx - r) - 0.5f));
    int inLo = int(std::ceil(cx - ix - 0.5f)), inHi = int(std::floor(cx + ix - 0.5f));
    // An opaque colour's full-coverage runs (the middle rows, and the rows of the top and bottom bands
    // that lie wholly inside) are plain copies of one prepared run as wide as the scanned box.
    std::vector<uint8_t> solid;
    if (c.A == 255 && x1 > x0) {
        solid.resize(size_t(x1 - x0) * 4);
        for (size_t k = 0; k < solid.size(); k += 4)
            solid[k] = c.B, solid[k + 1] = c.G, solid[k + 2] = c.R, solid[k + 3] = 255;
    }
    for (int i = y0; i < y1; i++) {
        float py = float(i) + 0.5f - cy;
        float qy = std::fabs(py) - (hy - r);
        bool rowInside = ix >= 0 && iy >= 0 && std::fabs(py) <= iy;
        bool rowBand = qy > 0;
        float bandCov = rowBand ? clamp01(0.5f - (qy - r)) : 0;
        uint8_t* row = &pixels[size_t(i) * size_t(w) * 4];
        auto covAt = [&](int j) { return clamp01(0.5f - sdfBox(float(j) + 0.5f - cx, py, hx, hy, r)); };
        auto full = [&](int a, int b) {
            if (a >= b) return;
            if (!solid.empty())
                std::memcpy(row + size_t(a) * 4, solid.data(), size_t(b - a) * 4);
            else
                for (int k = a; k < b; k++)
                    blendAt(row + size_t(k) * 4, c, 1);
        };
        auto ramp = [&](int a, int b) {
            for (int k = a; k < b; k++)
                if (float cov = covAt(k); cov > 0) blendAt(row + size_t(k) * 4, c, cov);
        };
        for (int j = x0; j < x1; j++) {
            if (rowBand && (j < runLo || j > runHi)) {
                // A corner of the top or bottom band. Its distance only falls towards the straight run
                // (|px| falls, and every step of the formula keeps the order), so the coverage only grows
                // that way: the pixels left alone and the fully covered ones are found by bisection, and
                // only the ramp between them is worked out pixel by pixel.
                if (j < runLo) {
                    const int b = std::min(runLo, x1);
                    const int z = firstWhere(j, b, [&](int k) { return covAt(k) > 0; });
                    const int f = firstWhere(z, b, [&](int k) { return covAt(k) >= 1; });
                    ramp(z, f);
                    full(f, b);
                    j = b - 1;
                } else {
                    const int f = firstWhere(j, x1, [&](int k) { return covAt(k) < 1; });
                    const int z = firstWhere(f, x1, [&](int k) { return covAt(k) <= 0; });
                    full(j, f);
                    ramp(f, z);
                    j = x1 - 1;
                }
                continue;
            }
            if (rowInside && j >= inLo && j <= inHi) {
                int last = std::min(x1 - 1, inHi);
                if (!solid.empty())
                    std::memcpy(row + size_t(j) * 4, solid.data(), size_t(last - j + 1) * 4);
                else
                    for (int k = j; k <= last; k++)
                        blendAt(row + size_t(k) * 4, c, 1);
                j = last;
                continue;
            }
            if (rowBand && j >= runLo && j <= runHi) {
                int last = std::min(x1 - 1, runHi);
                if (bandCov >= 1 && !solid.empty())
                    std::memcpy(row + size_t(j) * 4, solid.data(), size_t(last - j + 1) * 4);
                else if (bandCov > 0)
                    for (int k = j; k <= last; k++)
                        blendAt(row + size_t(k) * 4, c, bandCov);
                j = last;
                continue;
            }
            float d = sdfBox(float(j) + 0.5f - cx, py, hx, hy, r);
            float cov = clamp01(0.5f - d);
            if (cov > 0) blendAt(row + size_t(j) * 4, c, cov);
        }
    }
}

void canvas::StrokeRoundedRect(float x, float y, float rw, float rh, float radius, float sw, Color c) {
    if (rw <= 0 || rh <= 0 || sw <= 0 || c.A == 0) return;
    float r = min32(min32(radius, rw / 2), rh / 2);
    float m = 2 + sw;
    int x0 = clampi(int(std::floor(x - m)), 0, w), x1 = clampi(int(std::ceil(x + rw + m)), 0, w);
    int y0 = clampi(int(std::floor(y - m)), 0, h), y1 = clampi(int(std::ceil(y + rh + m)), 0, h);
    float cx = x + rw / 2, cy = y + rh / 2, hx = rw / 2, hy = rh / 2;
    // In the middle rows (|py| <= hy - t, t >= r and t >= half the stroke plus the ramp) the distance is
    // max(|px| - hx, |py| - hy), so up to half the stroke plus the ramp from the sides the coverage is 0.
    // Along the straight top and bottom runs (|px| <= hx - r) the distance is the row's own, |py| - hy.
    // Both are the values the full formula gives there; they only spare evaluating it per pixel.
    float t = max32(r, sw / 2 + 0.5f), ix = hx - (sw / 2 + 0.5f), iy = hy - t;
    int runLo = int(std::ceil(cx - (hx - r) - 0.5f)), runHi = int(std::floor(cx + (hx - r) - 0.5f));
    for (int i = y0; i < y1; i++) {
        float py = float(i) + 0.5f - cy;
        bool rowInside = ix >= 0 && iy >= 0 && std::fabs(py) <= iy;
        bool rowBand = std::fabs(py) - (hy - r) > 0;
        float bandCov = 0;
        if (rowBand) {
            float qy = std::fabs(py) - (hy - r);
            bandCov = clamp01(0.5f - (std::fabs(qy - r) - sw / 2));
        }
        uint8_t* row = &pixels[size_t(i) * size_t(w) * 4];
        auto dAt = [&](int j) { return sdfBox(float(j) + 0.5f - cx, py, hx, hy, r); };
        auto covOf = [&](float d) { return clamp01(0.5f - (std::fabs(d) - sw / 2)); };
        auto ramp = [&](int a, int b) {
            for (int k = a; k < b; k++)
                if (float cov = covOf(dAt(k)); cov > 0) blendAt(row + size_t(k) * 4, c, cov);
        };
        for (int j = x0; j < x1; j++) {
            if (rowBand && (j < runLo || j > runHi)) {
                // A corner of the top or bottom band: the distance only falls towards the straight run, so
                // the stroke's pixels lie between the ones left alone outside it (distance >= 0, no
                // coverage) and the ones left alone inside it (distance < 0, no coverage); both ends are
                // found by bisection.
                if (j < runLo) {
                    const int b = std::min(runLo, x1);
                    const int from = firstWhere(j, b, [&](int k) {
                        const float d = dAt(k);
                        return covOf(d) > 0 || d < 0;
                    });
                    const int to = firstWhere(from, b, [&](int k) {
                        const float d = dAt(k);
                        return covOf(d) <= 0 && d < 0;
                    });
                    ramp(from, to);
                    j = b - 1;
                } else {
                    const int from = firstWhere(j, x1, [&](int k) {
                        const float d = dAt(k);
                        return covOf(d) > 0 || d >= 0;
                    });
                    const int to = firstWhere(from, x1, [&](int k) {
                        const float d = dAt(k);
                        return covOf(d) <= 0 && d > 0;
                    });
                    ramp(from, to);
                    j = x1 - 1;
                }
                continue;
            }
            float px = float(j) + 0.5f - cx;
            if (rowInside && std::fabs(px) <= ix) {
                j = std::min(x1, int(std::floor(cx + ix - 0.5f)) + 1) - 1;
                continue;
            }
            if (rowBand && j >= runLo && j <= runHi) {
                int last = std::min(x1 - 1, runHi);
                if (bandCov > 0)
                    for (int k = j; k <= last; k++)
                        blendAt(row + size_t(k) * 4, c, bandCov);
                j = last;
                continue;
            }
            float d = sdfBox(px, py, hx, hy, r);
            float cov = clamp01(0.5f - (std::fabs(d) - sw / 2));
            if (cov > 0) blendAt(row + size_t(j) * 4, c, cov);
        }
    }
}

void canvas::FillCircle(float cx, float cy, float r, Color c) {
    int x0 = clampi(int(std::floor(cx - r - 1)), 0, w), x1 = clampi(int(std::ceil(cx + r + 1)), 0, w);
    int y0 = clampi(int(std::floor(cy - r - 1)), 0, h), y1 = clampi(int(std::ceil(cy + r + 1)), 0, h);
    for (int i = y0; i < y1; i++)
        for (int j = x0; j < x1; j++) {
            float d = len(float(j) + 0.5f - cx, float(i) + 0.5f - cy) - r;
            float cov = clamp01(0.5f - d);
            if (cov > 0) blendAt(&pixels[(size_t(j) + size_t(i) * size_t(w)) * 4], c, cov);
        }
}

void canvas::DrawLine(float x0, float y0, float x1, float y1, float width, Color c) {
    // A pixel has coverage only when its centre lies within hw + 0.5 of the segment, so a margin of
    // hw + 1 around the segment's box holds every pixel that gets any.
    float hw = width / 2, m = 1 + hw;
    int jx0 = clampi(int(std::floor(min32(x0, x1) - m)), 0, w), jx1 = clampi(int(std::ceil(max32(x0, x1) + m)), 0, w);
    int iy0 = clampi(int(std::floor(min32(y0, y1) - m)), 0, h), iy1 = clampi(int(std::ceil(max32(y0, y1) + m)), 0, h);
    float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
    for (int i = iy0; i < iy1; i++)
        for (int j = jx0; j < jx1; j++) {
            float px = float(j) + 0.5f, py = float(i) + 0.5f;
            float t = l2 <= 0 ? 0 : clamp01(((px - x0) * dx + (py - y0) * dy) / l2);
            float d = len(px - (x0 + t * dx), py - (y0 + t * dy)) - hw;
            float cov = clamp01(0.5f - d);
            if (cov > 0) blendAt(&pixels[(size_t(j) + size_t(i) * size_t(w)) * 4], c, cov);
        }
}

// One segment per 8 degrees, never fewer than four, so a small arc still bends.
int arcSegmentCount(float sweepDeg) {
    return std::max(4, int(std::ceil(std::fabs(sweepDeg) * 0.125f)));
}

void canvas::DrawArc(float cx, float cy, float r, float startDeg, float sweepDeg, float width, Color c) {
    int n = arcSegmentCount(sweepDeg);
    for (int s = 0; s < n; s++) {
        float a0 = startDeg + float(s) * sweepDeg / float(n);
        float a1 = startDeg + float(s + 1) * sweepDeg / float(n);
        double r0 = double(a0) * std::numbers::pi / 180, r1 = double(a1) * std::numbers::pi / 180;
        DrawLine(cx + float(std::cos(r0)) * r, cy + float(std::sin(r0)) * r, cx + float(std::cos(r1)) * r,
                 cy + float(std::sin(r1)) * r, width, c);
    }
}

LevelRange sparklineRange(std::span<const battery::Sample> samples, int minSpan) {
    int lo = int(samples.front().Level), hi = lo;
    for (const auto& s : samples) {
        lo = std::min(lo, int(s.Level));
        hi = std::max(hi, int(s.Level));
    }
    if (hi - lo < minSpan) {
        int need = minSpan - (hi - lo);
        int padLow = need / 2;
        int padHigh = padLow + (need - padLow) % 2;
        lo -= padLow;
        hi += padHigh;
    }
    return {std::max(lo, 0), std::min(hi, 100)};
}

void canvas::DrawSparkline(float x, float y, float rw, float rh, std::span<const battery::Sample> samples, Color line,
                           float lw, Color grid) {
    if (samples.size() < 2 || rw <= 4 || rh <= 4) return;
    FillRect(x, y + rh - 1, rw, 1, grid);
    Color mid = grid;
    mid.A = grid.A >> 1;
    FillRect(x, y + rh / 2, rw, 1, mid);

    LevelRange lr = sparklineRange(samples, 10);
    float span = float(lr.Hi - lr.Lo);
    if (span <= 0) span = 1;
    float plotH = rh - 6 >= 2 ? rh - 6 : rh;
    std::vector<float> xs(samples.size()), ys(samples.size());
    for (size_t i = 0; i < samples.size(); i++) {
        xs[i] = x + sampleFraction(samples, i) * rw;
        ys[i] = y + 3 + (1 - (float(samples[i].Level) - float(lr.Lo)) / span) * plotH;
    }
    fillSparklineArea(xs, ys, y + rh, 0.2f, line);
    for (size_t i = 1; i < xs.size(); i++)
        DrawLine(xs[i - 1], ys[i - 1], xs[i], ys[i], lw, line);
    FillCircle(xs.back(), ys.back(), 1.45f * lw, line);
}

void canvas::DrawHeroSparkline(std::span<const battery::Sample> samples, int level, bool charging, float x, float y,
                               float rw, float rh, float lw, Color c) {
    if (level < 0 || rw <= 8 || rh <= 6) return;
    float plotH = rh - 9 >= 4 ? rh - 9 : rh;
    float top = y + 4;
    float wu = rw - 1.9f * lw;
    std::vector<float> xs, ys;
    if (samples.size() < 2) {
        // No trace yet: a smooth placeholder that rises while charging and falls otherwise, its end
        // height following the current level.
        float f = clamp01(float(level) / 100);
        float startY, endY;
        if (charging) {
            startY = top + (0.78f - 0.2f * f) * plotH;
            endY = top + (0.2f + 0.25f * (1 - f)) * plotH;
        } else {
            startY = top + 0.16f * plotH;
            endY = top + (0.42f + 0.44f * (1 - f)) * plotH;
        }
        for (int i = 0; i < 10; i++) {
            float o = float(i) / 9;
            float e = 0.45f * o + 0.55f * o * o * (0.55f * o + 0.45f);
            xs.push_back(x + o * wu);
            ys.push_back(startY + (endY - startY) * e);
        }
    } else {
        LevelRange lr = sparklineRange(samples, 12);
        float span = float(lr.Hi - lr.Lo);
        if (span <= 0) span = 1;
        for (size_t i = 0; i < samples.size(); i++) {
            float fy = clamp01((float(samples[i].Level) - float(lr.Lo)) / span);
            xs.push_back(x + sampleFraction(samples, i) * wu);
            ys.push_back(top + (1 - fy) * plotH);
        }
    }
    fillSparklineArea(xs, ys, y + rh, 0.28f, c);
    for (size_t i = 1; i < xs.size(); i++)
        DrawLine(xs[i - 1], ys[i - 1], xs[i], ys[i], lw, c);
    Color halo = c;
    halo.A = 52;
    FillCircle(xs.back(), ys.back(), 2.2f * lw, halo);
    FillCircle(xs.back(), ys.back(), 1.55f * lw, c);
}

void canvas::fillSparklineArea(std::span<const float> xs, std::span<const float> ys, float base, float k, Color c) {
    size_t n = std::min(xs.size(), ys.size());
    if (n < 2) return;
    int first = std::max(int(std::floor(xs[0])), 0);
    int last = std::min(w - 1, int(std::ceil(xs[n - 1])));
    size_t s = 0;
    for (int i = first; i <= last; i++) {
        float cxp = float(i) + 0.5f;
        while (s < n - 2 && cxp > xs[s + 1])
            s++;
        float top;
        if (xs[s + 1] > xs[s]) {
            float t = clamp01((cxp - xs[s]) / (xs[s + 1] - xs[s]));
            top = ys[s] + (ys[s + 1] - ys[s]) * t;
        } else {
            top = ys[s + 1];
        }
        int r0 = std::max(int(std::floor(top)), 0), r1 = std::min(h, int(std::ceil(base)));
        for (int r = r0; r < r1; r++) {
            if (top > float(r) + 0.5f) continue;
            // The fill fades out towards the baseline.
            float g = clamp01(1 - (float(r) + 0.5f - top) / max32(base - top, 1));
            float alpha = g * g * k;
            if (alpha > 0.004f) blendAt(&pixels[(size_t(i) + size_t(r) * size_t(w)) * 4], c, alpha);
        }
    }
}

void canvas::PremultiplyAlpha() {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        uint8_t a = pixels[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; k++)
            pixels[i + k] = uint8_t(pixels[i + k] * a / 255);
    }
}

Image canvas::ToImage() const {
    Image img{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    for (size_t i = 0; i + 3 < pixels.size() && i + 3 < img.RGBA.size(); i += 4) {
        img.RGBA[i] = pixels[i + 2];
        img.RGBA[i + 1] = pixels[i + 1];
        img.RGBA[i + 2] = pixels[i];
        // A pixel left fully transparent keeps its stored colour but shows as opaque.
        img.RGBA[i + 3] = pixels[i + 3] == 0 ? 255 : pixels[i + 3];
    }
    return img;
}

}  // namespace bexo::ui
