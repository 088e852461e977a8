#include <windows.h>

#include "ui/draw/canvas.h"

namespace bexo::ui {

std::optional<canvas> newCanvas(void* ref, int w, int h) {
    if (w <= 0 || h <= 0) return std::nullopt;
    HDC dc = CreateCompatibleDC(static_cast<HDC>(ref));
    if (!dc) return std::nullopt;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // negative: rows top first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) {
        if (bmp) DeleteObject(bmp);
        DeleteDC(dc);
        return std::nullopt;
    }
    canvas c;
    c.w = w;
    c.h = h;
    c.hdc = dc;
    c.hbmp = bmp;
    c.oldBmp = SelectObject(dc, bmp);
    c.pixels = std::span<uint8_t>(static_cast<uint8_t*>(bits), size_t(w) * size_t(h) * 4);
    return c;
}

void canvas::Close() {
    if (!hdc) return;
    SelectObject(static_cast<HDC>(hdc), static_cast<HGDIOBJ>(oldBmp));
    DeleteObject(static_cast<HGDIOBJ>(hbmp));
    DeleteDC(static_cast<HDC>(hdc));
    hdc = hbmp = oldBmp = nullptr;
    pixels = {};
}

void canvas::BlitTo(void* dstDC) const {
    if (!hdc || !dstDC) return;
    BitBlt(static_cast<HDC>(dstDC), 0, 0, w, h, static_cast<HDC>(hdc), 0, 0, SRCCOPY);
}

}  // namespace bexo::ui
