#include "ui/draw/canvas.h"

// Natively the canvas is plain memory: there is no device context to draw text into or copy from.
namespace bexo::ui {

std::optional<canvas> newCanvas(void*, int w, int h) {
    if (w <= 0 || h <= 0 || int64_t(w) * int64_t(h) > (int64_t(1) << 26)) return std::nullopt;
    canvas c;
    c.w = w;
    c.h = h;
    c.own.resize(size_t(w) * size_t(h) * 4);
    c.pixels = std::span<uint8_t>(c.own);
    return c;
}

void canvas::Close() {
    own.clear();
    own.shrink_to_fit();
    pixels = {};
}

void canvas::BlitTo(void*) const {}

}  // namespace bexo::ui
