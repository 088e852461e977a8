#pragma once

#include <span>
#include <string_view>

#include "battery/device.h"
#include "ui/draw/canvas.h"

namespace bexo::ui {

struct Pt {
    float X, Y;
};

// Design-square (128 x 128) outlines.
std::span<const Pt> logoPolygon();
std::span<const Pt> boltPolygon();

// Even-odd crossing test.
bool ptInPoly(std::span<const Pt> pts, float px, float py);
// 4 x 4 supersampled coverage of a design-square polygon over the square (x, y, size); count is the
// number of the 16 samples of pixel (j, i) inside. Exposed for the tests.
int polygonSampleCount(std::span<const Pt> pts, float x, float y, float size, int j, int i);

// The icon-font code point of a device type, or 0 for the types drawn only as vectors (earbuds).
char32_t deviceGlyph(battery::DeviceType type);

void DrawFluentDeviceIcon(canvas& c, battery::DeviceType type, float x, float y, float box, float size, Color col);
void DrawDeviceIcon(canvas& c, battery::DeviceType type, float x, float y, float s, Color col);
void DrawGearIcon(canvas& c, float cx, float cy, float r, Color col);
void DrawBoltIcon(canvas& c, float x, float y, float size, Color col);
void DrawCheckIcon(canvas& c, float x, float y, float s, Color col);
void DrawBexoLogo(canvas& c, float x, float y, float size, Color start, Color end);

}  // namespace bexo::ui
