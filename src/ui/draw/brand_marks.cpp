#include "ui/draw/brand_marks.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "assets/embedded.h"
#include "battery/brands.h"
#include "ui/draw/png.h"

namespace bexo::ui {

std::optional<brandMask> decodeBrandMask(std::span<const uint8_t> png) {
    auto img = DecodePNG(png);
    if (!img || img->W <= 0 || img->H <= 0) return std::nullopt;
    brandMask m{img->W, img->H, std::vector<uint8_t>(size_t(img->W) * size_t(img->H))};
    for (size_t i = 0; i < m.alpha.size(); i++)
        m.alpha[i] = img->RGBA[i * 4 + 3];
    return m;
}

const brandMask* loadBrandMask(std::string_view id) {
    static std::once_flag once;
    static std::map<std::string, brandMask, std::less<>> masks;
    std::call_once(once, [] {
        for (const auto& b : battery::AllBrands()) {
            auto m = decodeBrandMask(assets::EmbeddedFile("brands/" + b.ID + ".png"));
            if (m) masks.emplace(b.ID, std::move(*m));
        }
    });
    if (id.empty()) return nullptr;
    auto it = masks.find(id);
    return it == masks.end() ? nullptr : &it->second;
}

BoxSize fitMaskBox(const brandMask* m, float maxW, float maxH) {
    if (!m || m->w <= 0 || m->h <= 0) return {};
    float a = float(m->w) / float(m->h);
    if (maxW < maxH * a) return {maxW, maxW / a};
    return {maxH * a, maxH};
}

BoxSize brandLogoBox(std::string_view id, float maxW, float maxH) {
    return fitMaskBox(loadBrandMask(id), maxW, maxH);
}

void DrawBrandMask(canvas& c, const brandMask* m, float x, float y, float w, float h, Color col) {
    if (!m || m->alpha.empty() || w <= 1 || h <= 1) return;
    // Box filter: each target pixel averages the mask area it covers, so a large mark shrinks cleanly.
    float sx = float(m->w) / w, sy = float(m->h) / h;
    int j0 = std::max(int(std::floor(x)), 0), j1 = std::min(int(std::ceil(x + w)), c.w);
    int i0 = std::max(int(std::floor(y)), 0), i1 = std::min(int(std::ceil(y + h)), c.h);
    if (j0 >= j1 || i0 >= i1) return;
    // The horizontal spans depend only on the column: worked out once, as (first source column, the
    // overlap of each source column touched).
    struct Span {
        int first = 0;
        std::vector<float> overlap;
    };
    std::vector<Span> cols(size_t(j1 - j0));
    for (int j = j0; j < j1; j++) {
        float u0 = (float(j) - x) * sx, u1 = (float(j) + 1 - x) * sx;
        Span& sp = cols[size_t(j - j0)];
        if (u1 <= 0 || u0 >= float(m->w)) continue;
        u0 = std::max(u0, 0.0f), u1 = std::min(u1, float(m->w));
        sp.first = int(std::floor(u0));
        int last = std::min(int(std::ceil(u1)) - 1, m->w - 1);
        for (int q = sp.first; q <= last; q++)
            sp.overlap.push_back(std::min(u1, float(q + 1)) - std::max(u0, float(q)));
    }
    for (int i = i0; i < i1; i++) {
        float v0 = (float(i) - y) * sy, v1 = (float(i) + 1 - y) * sy;
        if (v1 <= 0 || v0 >= float(m->h)) continue;
        v0 = std::max(v0, 0.0f), v1 = std::min(v1, float(m->h));
        int r0 = int(std::floor(v0)), r1 = std::min(int(std::ceil(v1)) - 1, m->h - 1);
        for (int j = j0; j < j1; j++) {
            const Span& sp = cols[size_t(j - j0)];
            if (sp.overlap.empty()) continue;
            float total = 0, sum = 0;
            for (int r = r0; r <= r1; r++) {
                float oy = std::min(v1, float(r + 1)) - std::max(v0, float(r));
                if (oy <= 0) continue;
                const uint8_t* a = &m->alpha[size_t(r) * size_t(m->w) + size_t(sp.first)];
                for (size_t q = 0; q < sp.overlap.size(); q++) {
                    float ox = sp.overlap[q];
                    if (ox <= 0) continue;
                    float area = ox * oy;
                    total += area;
                    sum += float(a[q]) / 255.0f * area;
                }
            }
            if (total > 0 && sum / total > 0.008f) c.blendPixel(j, i, col, sum / total);
        }
    }
}

void DrawBrandIcon(canvas& c, std::string_view id, float x, float y, float w, float h, Color col) {
    BoxSize b = brandLogoBox(id, w, h);
    if (b.W > 0 && b.H > 0) DrawBrandMask(c, loadBrandMask(id), x + (w - b.W) / 2, y + (h - b.H) / 2, b.W, b.H, col);
}

float MeasureBrandSeal(canvas& c, std::string_view id, std::string_view label, bool wordmark, float H, float s,
                       bool expanded) {
    if (id.empty() || !loadBrandMask(id)) return 0;
    if (wordmark) {
        float p = expanded ? 6 * s : 4.5f * s;
        float lw = brandLogoBox(id, expanded ? 54 * s : 30 * s, 0.56f * H).W;
        return std::max(H, 2 * p + lw);
    }
    if (expanded && !label.empty()) {
        // The labelled form is as wide as its text plus the mark and fixed margins, even below H.
        float lw = brandLogoBox(id, 1.05f * H, 0.62f * H).W;
        return c.MeasureUIText(label, 8.8f * s, 700) + lw + 5.5f * s + 4 * s + 6.5f * s;
    }
    float lw = brandLogoBox(id, 1.15f * H, 0.64f * H).W;
    return std::max(H, lw + 7 * s);
}

float DrawBrandSeal(canvas& c, std::string_view id, std::string_view label, bool wordmark, float x, float y, float H,
                    float s, bool expanded, Color fill, Color border, Color mark) {
    if (id.empty() || !loadBrandMask(id)) return 0;
    float W = MeasureBrandSeal(c, id, label, wordmark, H, s, expanded);
    float r = std::min(6 * s, 0.5f * H);
    if (fill.A != 0) c.FillRoundedRect(x, y, W, H, r, fill);
    if (border.A != 0) c.StrokeRoundedRect(x, y, W, H, r, 0.9f * s, border);
    const brandMask* m = loadBrandMask(id);
    if (!wordmark && expanded && !label.empty()) {
        BoxSize b = brandLogoBox(id, 1.05f * H, 0.62f * H);
        DrawBrandMask(c, m, x + 5.5f * s, y + (H - b.H) / 2, b.W, b.H, mark);
        float u = x + 5.5f * s + b.W + 4 * s;
        c.DrawUIText(label, u, y, W - (u - x) - 5 * s, H, 8.8f * s, 700, mark, 0);
    } else {
        BoxSize b = brandLogoBox(id, W - 8 * s, wordmark ? 0.58f * H : 0.62f * H);
        DrawBrandMask(c, m, x + (W - b.W) / 2, y + (H - b.H) / 2, b.W, b.H, mark);
    }
    return W;
}

}  // namespace bexo::ui
