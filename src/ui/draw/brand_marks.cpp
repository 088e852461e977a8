#include "ui/draw/brand_marks.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "assets/embedded.h"
#include "battery/brands.h"
#include "ui/draw/coverage_cache.h"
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

namespace {

// The box-filtered coverage of a mask drawn into (x, y, w, h), over the pixels [j0, j1) x [i0, i1): each
// target pixel averages the mask area it covers, so a large mark shrinks cleanly.
CoverageMask maskCoverage(const brandMask& m, float x, float y, float w, float h, int j0, int j1, int i0, int i1) {
    CoverageMask out{j0, i0, std::max(j1 - j0, 0), std::max(i1 - i0, 0), {}};
    out.Cov.resize(size_t(out.W) * size_t(out.H));
    if (j0 >= j1 || i0 >= i1) return out;
    float sx = float(m.w) / w, sy = float(m.h) / h;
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
        if (u1 <= 0 || u0 >= float(m.w)) continue;
        u0 = std::max(u0, 0.0f), u1 = std::min(u1, float(m.w));
        sp.first = int(std::floor(u0));
        int last = std::min(int(std::ceil(u1)) - 1, m.w - 1);
        for (int q = sp.first; q <= last; q++)
            sp.overlap.push_back(std::min(u1, float(q + 1)) - std::max(u0, float(q)));
    }
    for (int i = i0; i < i1; i++) {
        float v0 = (float(i) - y) * sy, v1 = (float(i) + 1 - y) * sy;
        if (v1 <= 0 || v0 >= float(m.h)) continue;
        v0 = std::max(v0, 0.0f), v1 = std::min(v1, float(m.h));
        int r0 = int(std::floor(v0)), r1 = std::min(int(std::ceil(v1)) - 1, m.h - 1);
        float* cov = &out.Cov[size_t(i - i0) * size_t(out.W)];
        for (int j = j0; j < j1; j++) {
            const Span& sp = cols[size_t(j - j0)];
            if (sp.overlap.empty()) continue;
            float total = 0, sum = 0;
            for (int r = r0; r <= r1; r++) {
                float oy = std::min(v1, float(r + 1)) - std::max(v0, float(r));
                if (oy <= 0) continue;
                const uint8_t* a = &m.alpha[size_t(r) * size_t(m.w) + size_t(sp.first)];
                for (size_t q = 0; q < sp.overlap.size(); q++) {
                    float ox = sp.overlap[q];
                    if (ox <= 0) continue;
                    float area = ox * oy;
                    total += area;
                    sum += float(a[q]) / 255.0f * area;
                }
            }
            // Nearly empty pixels are left alone.
            if (total > 0 && sum / total > 0.008f) cov[j - j0] = sum / total;
        }
    }
    return out;
}

struct MaskKey {
    const brandMask* mask;
    float x, y, w, h;
    bool operator==(const MaskKey&) const = default;
};

// kept: true for the process's own masks (loadBrandMask), whose coverage at a place and size is kept
// for the next paint, which draws them in the same places. A caller's mask may be gone by then.
void drawMask(canvas& c, const brandMask* m, float x, float y, float w, float h, Color col, bool kept) {
    if (!m || m->alpha.empty() || w <= 1 || h <= 1) return;
    const auto shade = [col](int, int) { return col; };
    const int bx0 = int(std::floor(x)), bx1 = int(std::ceil(x + w));
    const int by0 = int(std::floor(y)), by1 = int(std::ceil(y + h));
    if (!kept || int64_t(bx1 - bx0) * int64_t(by1 - by0) > 256 * 256) {
        // Only the visible part is worked out.
        const int j0 = std::max(bx0, 0), j1 = std::min(bx1, c.w), i0 = std::max(by0, 0), i1 = std::min(by1, c.h);
        if (j0 < j1 && i0 < i1) blendCoverage(c, maskCoverage(*m, x, y, w, h, j0, j1, i0, i1), shade);
        return;
    }
    static CoverageCache<MaskKey> cache(64);
    auto cov = cache.Get({m, x, y, w, h}, [&] { return maskCoverage(*m, x, y, w, h, bx0, bx1, by0, by1); });
    blendCoverage(c, *cov, shade);
}

}  // namespace

void DrawBrandMask(canvas& c, const brandMask* m, float x, float y, float w, float h, Color col) {
    drawMask(c, m, x, y, w, h, col, false);
}

void DrawBrandIcon(canvas& c, std::string_view id, float x, float y, float w, float h, Color col) {
    BoxSize b = brandLogoBox(id, w, h);
    if (b.W > 0 && b.H > 0) drawMask(c, loadBrandMask(id), x + (w - b.W) / 2, y + (h - b.H) / 2, b.W, b.H, col, true);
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
        drawMask(c, m, x + 5.5f * s, y + (H - b.H) / 2, b.W, b.H, mark, true);
        float u = x + 5.5f * s + b.W + 4 * s;
        c.DrawUIText(label, u, y, W - (u - x) - 5 * s, H, 8.8f * s, 700, mark, 0);
    } else {
        BoxSize b = brandLogoBox(id, W - 8 * s, wordmark ? 0.58f * H : 0.62f * H);
        drawMask(c, m, x + (W - b.W) / 2, y + (H - b.H) / 2, b.W, b.H, mark, true);
    }
    return W;
}

}  // namespace bexo::ui
