#include "gallery/gallery.h"

#include <cmath>
#include <string>

#include "battery/brands.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"
#include "ui/tray/tray_icon.h"

namespace bexo::gallery {

using ui::canvas;
using ui::Color;

namespace {

using enum battery::DeviceType;
const battery::DeviceType kTypes[] = {Mouse, Keyboard, Headset, Earbuds, Gamepad, Speaker, Stylus, Laptop, Other};

std::vector<battery::Sample> trace() {
    std::vector<battery::Sample> s;
    int levels[] = {96, 94, 93, 90, 88, 87, 83, 80, 78, 77, 75, 71};
    for (int i = 0; i < 12; i++)
        s.push_back({Time::FromUnix(1'700'000'000 + i * 600), levels[i]});
    return s;
}

// Draws one panel at (ox, oy) and returns its height.
float panel(canvas& c, float ox, float oy, float W, float s, const ui::Palette& p, bool measureOnly) {
    float y = oy + 12 * s;
    float x = ox + 12 * s;
    auto label = [&](const char* t) {
        if (!measureOnly) c.DrawUIText(t, x, y, W - 24 * s, 16 * s, 11 * s, 600, p.TextMuted, 0);
        y += 18 * s;
    };

    label(p.Light ? "light palette" : "dark palette");
    // Device icons on their tiles.
    float box = 34 * s;
    for (int i = 0; i < 9; i++) {
        float bx = x + float(i) * (box + 8 * s);
        if (!measureOnly) {
            c.FillRoundedRect(bx, y, box, box, 9 * s, p.IconTile);
            ui::DrawFluentDeviceIcon(c, kTypes[i], bx, y, box, 22 * s, p.Text);
        }
    }
    y += box + 8 * s;
    // Utility icons and the logo.
    if (!measureOnly) {
        ui::DrawGearIcon(c, x + 12 * s, y + 12 * s, 10 * s, p.Text);
        ui::DrawBoltIcon(c, x + 30 * s, y, 24 * s, p.Accent);
        ui::DrawCheckIcon(c, x + 60 * s, y, 24 * s, p.Good);
        ui::DrawBexoLogo(c, x + 92 * s, y - 4 * s, 32 * s, p.Accent, p.Mint);
        // The tray icon, at its own 32 pixels, on a dark chip as the taskbar shows it.
        c.FillRoundedRect(x + 134 * s, y - 4 * s, 40, 40, 6, {32, 32, 32, 255});
        if (auto t = ui::newCanvas(c.hdc, 32, 32)) {
            ui::renderTrayBatteryCanvas(*t);
            int tx = int(x + 134 * s) + 4, ty = int(y - 4 * s) + 4;
            for (int i = 0; i < 32; i++)
                for (int j = 0; j < 32; j++) {
                    const uint8_t* q = &t->pixels[size_t(i * 32 + j) * 4];
                    c.blendPixel(tx + j, ty + i, {q[2], q[1], q[0], 255}, float(q[3]) / 255.0f);
                }
        }
    }
    y += 40 * s;
    // Texts at the four weights, both paths.
    const int weights[] = {400, 500, 600, 700};
    for (int wgt : weights) {
        if (!measureOnly) {
            std::string t = "Logitech G Pro & MX Master " + std::to_string(wgt) + " 87%";
            c.DrawUIText(t, x, y, 300 * s, 18 * s, 13 * s, wgt, p.Text, 0);
            c.DrawTextAlpha("", t, x + 310 * s, y, 300 * s, 18 * s, 13 * s, wgt, 0, p.Accent);
        }
        y += 20 * s;
    }
    if (!measureOnly)
        c.DrawUIText("A device name far too long for its little box", x, y, 150 * s, 18 * s, 13 * s, 500, p.TextMuted,
                     0);
    y += 22 * s;
    // Sparklines: a tile trace and the hero chart on its card.
    auto tr = trace();
    if (!measureOnly) {
        c.FillRoundedRect(x, y, 180 * s, 60 * s, 10 * s, p.Surface);
        c.StrokeRoundedRect(x, y, 180 * s, 60 * s, 10 * s, 1 * s, p.Border);
        c.DrawSparkline(x + 10 * s, y + 10 * s, 160 * s, 40 * s, tr, p.Accent, 1.6f * s, p.Divider);
        c.FillRoundedRect(x + 192 * s, y, 220 * s, 60 * s, 12 * s, p.HeroBg);
        c.StrokeRoundedRect(x + 192 * s, y, 220 * s, 60 * s, 12 * s, 1 * s, p.HeroBorder);
        c.DrawHeroSparkline(tr, 71, false, x + 202 * s, y + 8 * s, 200 * s, 44 * s, 2 * s, p.Mint);
        c.FillRoundedRect(x + 424 * s, y, 120 * s, 60 * s, 12 * s, p.HeroBg);
        c.DrawHeroSparkline({}, 40, true, x + 430 * s, y + 8 * s, 108 * s, 44 * s, 2 * s, p.Mint);
    }
    y += 70 * s;
    // Every brand seal, compact and expanded, wrapped into rows.
    for (int expanded = 0; expanded < 2; expanded++) {
        float sx = x, H = (expanded ? 24 : 20) * s;
        for (const auto& b : battery::AllBrands()) {
            float w = ui::MeasureBrandSeal(c, b.ID, b.Label, b.IsWordmark, H, s, expanded);
            if (sx + w > ox + W - 12 * s) {
                sx = x;
                y += H + 6 * s;
            }
            if (!measureOnly)
                ui::DrawBrandSeal(c, b.ID, b.Label, b.IsWordmark, sx, y, H, s, expanded, p.Chip, p.Border, p.ChipInk);
            sx += w + 6 * s;
        }
        y += H + 10 * s;
    }
    return y - oy + 6 * s;
}

}  // namespace

ui::Image RawImage(const canvas& c) {
    ui::Image img{c.w, c.h, std::vector<uint8_t>(size_t(c.w) * size_t(c.h) * 4)};
    for (size_t i = 0; i + 3 < c.pixels.size(); i += 4) {
        img.RGBA[i] = c.pixels[i + 2];
        img.RGBA[i + 1] = c.pixels[i + 1];
        img.RGBA[i + 2] = c.pixels[i];
        img.RGBA[i + 3] = c.pixels[i + 3];
    }
    return img;
}

std::optional<canvas> RenderSheet() {
    const float scales[] = {1.0f, 1.5f, 2.0f};
    // Measuring needs a canvas (text is measured on its device context).
    auto probe = ui::newCanvas(nullptr, 8, 8);
    if (!probe) return std::nullopt;
    float totalH = 0, maxW = 0;
    float heights[2][3];
    for (int pal = 0; pal < 2; pal++)
        for (int k = 0; k < 3; k++) {
            float s = scales[k];
            heights[pal][k] = panel(*probe, 0, 0, 640 * s, s, ui::flyoutPalette(pal == 0), true);
        }
    for (int k = 0; k < 3; k++) {
        maxW += 640 * scales[k];
        totalH = std::max(totalH, heights[0][k] + heights[1][k]);
    }
    auto c = ui::newCanvas(nullptr, int(std::ceil(maxW)), int(std::ceil(totalH)));
    if (!c) return std::nullopt;
    c->Clear({128, 128, 128, 255});
    float ox = 0;
    for (int k = 0; k < 3; k++) {
        float s = scales[k], oy = 0;
        for (int pal = 0; pal < 2; pal++) {
            ui::Palette p = ui::flyoutPalette(pal == 0);
            c->ClearRect(ox, oy, 640 * s, heights[pal][k], p.Bg);
            panel(*c, ox, oy, 640 * s, s, p, false);
            oy += heights[pal][k];
        }
        ox += 640 * s;
    }
    return c;
}

}  // namespace bexo::gallery
