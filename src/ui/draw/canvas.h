#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "battery/device.h"

namespace bexo::ui {

// Straight-alpha colour. Packed into one word as R | G << 8 | B << 16 | A << 24 where one is needed.
struct Color {
    uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const Color&) const = default;
    uint32_t Pack() const { return R | G << 8 | B << 16 | uint32_t(A) << 24; }
    static Color Unpack(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
};

// An 8-bit straight-alpha RGBA picture, rows top first.
struct Image {
    int W = 0, H = 0;
    std::vector<uint8_t> RGBA;
};

// The off-screen 32-bit drawing surface of one drawing pass. Pixels are B, G, R, A bytes, top row first,
// straight alpha while drawing. On Windows the pixels are a DIB section selected into a memory DC, so GDI
// text and our own rasteriser write the same memory; natively the same pixels live in plain memory.
struct canvas {
    int w = 0;
    int h = 0;
    void* hdc = nullptr;     // memory DC (Windows)
    void* hbmp = nullptr;    // the DIB section (Windows)
    void* oldBmp = nullptr;  // what hdc held before hbmp, restored by Close
    std::span<uint8_t> pixels;
    std::vector<uint8_t> own;  // the native program's pixel memory

    canvas() = default;
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;
    canvas(canvas&& o) noexcept { *this = std::move(o); }
    canvas& operator=(canvas&& o) noexcept;
    ~canvas() { Close(); }

    void Close();
    void BlitTo(void* dstDC) const;
    void PremultiplyAlpha();
    Image ToImage() const;

    void Clear(Color c);
    void ClearRect(float x, float y, float rw, float rh, Color c);
    void FillRect(float x, float y, float rw, float rh, Color c);
    void FillRoundedRect(float x, float y, float rw, float rh, float radius, Color c);
    void StrokeRoundedRect(float x, float y, float rw, float rh, float radius, float sw, Color c);
    void FillCircle(float cx, float cy, float r, Color c);
    void DrawLine(float x0, float y0, float x1, float y1, float width, Color c);
    void DrawArc(float cx, float cy, float r, float startDeg, float sweepDeg, float width, Color c);
    void DrawSparkline(float x, float y, float rw, float rh, std::span<const battery::Sample> samples, Color line,
                       float lw, Color grid);
    void DrawHeroSparkline(std::span<const battery::Sample> samples, int level, bool charging, float x, float y,
                           float rw, float rh, float lw, Color c);
    void fillSparklineArea(std::span<const float> xs, std::span<const float> ys, float base, float k, Color c);
    void blendPixel(int x, int y, Color c, float coverage);  // below, inline: every shape's inner loop
    // Blends c through the coverage that white-on-black text left in the top-left sw x sh of scratch
    // (the three channels averaged: ClearType's sub-pixel intensities as one), placed at (ox, oy).
    void BlendWhiteOnBlack(const canvas& scratch, int sw, int sh, int ox, int oy, Color c);

    // Text (GDI on Windows, FreeType natively). Sizes are the em height in pixels; weights on the GDI
    // scale; align is 0 left, 1 centre, 2 right.
    float MeasureUIText(std::string_view text, float size, int weight);
    // The text as it fits a line maxW wide: whole when it fits, else cut at a character and ended with
    // "…" (only the "…" when nothing more fits).
    std::string FitUIText(std::string_view text, float size, int weight, float maxW);
    void DrawUIText(std::string_view text, float x, float y, float rw, float rh, float size, int weight, Color c,
                    int align);
    void DrawTextFace(std::string_view face, std::string_view text, float x, float y, float rw, float rh, float size,
                      int weight, int align, Color c);
    void DrawUITextWrap(std::string_view text, float x, float y, float rw, float rh, float size, int weight, Color c,
                        int align);
    void DrawTextAlpha(std::string_view face, std::string_view text, float x, float y, float rw, float rh, float size,
                       int weight, int align, Color c);
    void drawTextAlphaInternal(std::string_view face, std::string_view text, float x, float y, float rw, float rh,
                               float size, int weight, int align, bool ellipsis, Color c);
    bool DrawFluentGlyph(std::string_view glyph, float x, float y, float rw, float rh, float size, Color c);
};

// A cleared-or-not surface of w x h compatible with ref (null: the screen); none when it cannot be made.
std::optional<canvas> newCanvas(void* ref, int w, int h);

// The PNG file of an image.
Result<std::string> EncodePNG(const Image& img);

// Signed distance from (px, py), relative to the box centre, to a rounded box of half sizes hx, hy.
float sdfRoundedBox(float px, float py, float hx, float hy, float r);
inline float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline float min32(float a, float b) {
    return a < b ? a : b;
}
inline float max32(float a, float b) {
    return a > b ? a : b;
}

// Source-over on straight alpha, in 32-bit floats, of one pixel's B, G, R, A bytes.
inline void blendAt(uint8_t* p, Color c, float coverage) {
    float a = coverage * (float(c.A) / 255.0f);
    if (a <= 0) return;
    if (a >= 1) {
        // Fully opaque: the general formula gives exactly the source colour and A = 255.
        p[0] = c.B, p[1] = c.G, p[2] = c.R, p[3] = 255;
        return;
    }
    float da = float(p[3]) / 255.0f;
    float k = (1 - a) * da;
    float out = a + k;
    if (out <= 0) return;
    if (out == 1) {
        // Over an opaque pixel the sum is mostly exactly 1, and dividing by it changes nothing.
        p[0] = uint8_t(int(float(p[0]) * k + float(c.B) * a + 0.5f));
        p[1] = uint8_t(int(float(p[1]) * k + float(c.G) * a + 0.5f));
        p[2] = uint8_t(int(float(p[2]) * k + float(c.R) * a + 0.5f));
        p[3] = 255;
        return;
    }
    p[0] = uint8_t(int((float(p[0]) * k + float(c.B) * a) / out + 0.5f));
    p[1] = uint8_t(int((float(p[1]) * k + float(c.G) * a) / out + 0.5f));
    p[2] = uint8_t(int((float(p[2]) * k + float(c.R) * a) / out + 0.5f));
    p[3] = uint8_t(int(0.5f + min32(out, 1) * 255.0f));
}

inline void canvas::blendPixel(int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0) return;
    blendAt(&pixels[(size_t(x) + size_t(y) * size_t(w)) * 4], c, coverage);
}

// Segments of an arc: one per 8 degrees, at least 4.
int arcSegmentCount(float sweepDeg);

// The level range a sparkline spans: widened to at least minSpan points, then clamped to 0..100.
struct LevelRange {
    int Lo = 0, Hi = 0;
};
LevelRange sparklineRange(std::span<const battery::Sample> samples, int minSpan);

}  // namespace bexo::ui
