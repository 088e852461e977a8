#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/draw/canvas.h"

namespace bexo::ui {

// The alpha of a brand image, cropped to the image bounds; only the shape is kept, the caller colours it.
struct brandMask {
    int w = 0, h = 0;
    std::vector<uint8_t> alpha;  // w * h, top row first
};

// The mask of a brand, or null when it has none (including the empty ID). Built once, read-only after.
const brandMask* loadBrandMask(std::string_view id);
// The decoding step behind it, for one PNG.
std::optional<brandMask> decodeBrandMask(std::span<const uint8_t> png);

struct BoxSize {
    float W = 0, H = 0;
    bool operator==(const BoxSize&) const = default;
};
// The mark fitted into (maxW, maxH) keeping its aspect; (0, 0) without a mask.
BoxSize brandLogoBox(std::string_view id, float maxW, float maxH);
BoxSize fitMaskBox(const brandMask* m, float maxW, float maxH);

void DrawBrandMask(canvas& c, const brandMask* m, float x, float y, float w, float h, Color col);
void DrawBrandIcon(canvas& c, std::string_view id, float x, float y, float w, float h, Color col);
float MeasureBrandSeal(canvas& c, std::string_view id, std::string_view label, bool wordmark, float H, float s,
                       bool expanded);
float DrawBrandSeal(canvas& c, std::string_view id, std::string_view label, bool wordmark, float x, float y, float H,
                    float s, bool expanded, Color fill, Color border, Color mark);

}  // namespace bexo::ui
