#include "ui/draw/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/env.h"
#include "base/file.h"

namespace bexo::ui {

namespace {

// The largest scratch surface the alpha path keeps between calls (a text box of about 1000 x 256).
constexpr int64_t kMaxKeptScratch = 1024 * 258;

int roundAway(float v) {
    return int(std::round(v));
}

// GDI needs a NUL-terminated wide string; a text holding NUL cannot be passed whole, so it is not drawn
// and measures 0.
bool drawable(std::string_view text) {
    return !text.empty() && text.find('\0') == std::string_view::npos;
}

}  // namespace

const FontState& ensureEmbeddedFontsLoaded() {
    static std::once_flag once;
    static FontState state;
    std::call_once(once, [] { state = textport::registerEmbeddedFonts(); });
    return state;
}

UIFont resolveUIFont(int weight) {
    if (!ensureEmbeddedFontsLoaded().Usable) return {std::string(kSystemFace), weight};
    // Medium and SemiBold are families of their own, asked for at their regular weight.
    if (weight >= 700) return {std::string(kUIFamily), 700};
    if (weight >= 600) return {"Plus Jakarta Sans SemiBold", 400};
    if (weight >= 500) return {"Plus Jakarta Sans Medium", 400};
    return {std::string(kUIFamily), 400};
}

std::string pickIconFontFace(const std::string& systemRoot, bool (*exists)(const std::string&)) {
    std::string root = systemRoot.empty() ? "C:\\Windows" : systemRoot;
    if (exists(root + "\\Fonts\\SegoeIcons.ttf")) return "Segoe Fluent Icons";
    if (exists(root + "\\Fonts\\segmdl2.ttf")) return "Segoe MDL2 Assets";
    return {};
}

const std::string& detectFluentIconFont() {
    static std::once_flag once;
    static std::string face;
    std::call_once(once, [] {
        face = pickIconFontFace(GetEnv("SystemRoot"), [](const std::string& p) { return fs::Exists(p); });
    });
    return face;
}

float canvas::MeasureUIText(std::string_view text, float size, int weight) {
    if (!drawable(text)) return 0;
    UIFont f = resolveUIFont(weight);
    return textport::measure(*this, f.Face, text, size, f.Weight).value_or(0);
}

void canvas::DrawUIText(std::string_view text, float x, float y, float rw, float rh, float size, int weight, Color c,
                        int align) {
    if (text.empty() || rw <= 0 || rh <= 0) return;
    UIFont f = resolveUIFont(weight);
    DrawTextFace(f.Face, text, x, y, rw, rh, size, f.Weight, align, c);
}

void canvas::DrawTextFace(std::string_view face, std::string_view text, float x, float y, float rw, float rh,
                          float size, int weight, int align, Color c) {
    if (!drawable(text)) return;
    textport::draw(*this, face, text, roundAway(x), roundAway(y), roundAway(x + rw), roundAway(y + rh), size, weight, c,
                   unsigned(align) | kDTEndEllipsis | kDTNoPrefix | kDTSingleLine | kDTVCenter);
}

void canvas::DrawUITextWrap(std::string_view text, float x, float y, float rw, float rh, float size, int weight,
                            Color c, int align) {
    if (!drawable(text) || rw <= 0 || rh <= 0) return;
    UIFont f = resolveUIFont(weight);
    textport::draw(*this, f.Face, text, roundAway(x), roundAway(y), roundAway(x + rw), roundAway(y + rh), size,
                   f.Weight, c, unsigned(align) | kDTWordBreak | kDTNoPrefix);
}

void canvas::DrawTextAlpha(std::string_view face, std::string_view text, float x, float y, float rw, float rh,
                           float size, int weight, int align, Color c) {
    if (face.empty() || face == kSystemFace || face == kUIFamily) {
        UIFont f = resolveUIFont(weight);
        drawTextAlphaInternal(f.Face, text, x, y, rw, rh, size, f.Weight, align, true, c);
        return;
    }
    drawTextAlphaInternal(face, text, x, y, rw, rh, size, weight, align, true, c);
}

void canvas::drawTextAlphaInternal(std::string_view face, std::string_view text, float x, float y, float rw, float rh,
                                   float size, int weight, int align, bool ellipsis, Color c) {
    if (!drawable(text) || rw <= 0 || rh <= 0) return;
    // The text lands on whole pixels: the fractional part of the position is dropped.
    int ox = int(std::floor(x)), oy = int(std::floor(y));
    int cw = int(std::ceil(rw)), ch = int(std::ceil(rh));
    if (cw + 2 <= 0 || ch + 2 <= 0) return;
    const int sw = cw + 2, sh = ch + 2;
    // The text is drawn white on black into a scratch surface of (cw + 2) x (ch + 2). One surface (a DIB
    // section and its memory DC on Windows) serves every call, grown when a call needs more: making one
    // per call cost more than the text. Only its top-left (cw + 2) x (ch + 2) is cleared and read, and
    // DrawTextW clips to the text's rectangle inside it, so a larger surface gives the same pixels. An
    // unusually large one is made for that call alone.
    static std::mutex mu;
    static std::optional<canvas> kept;
    std::optional<canvas> oneOff;
    std::unique_lock lock(mu, std::defer_lock);
    canvas* scratch = nullptr;
    if (int64_t(sw) * int64_t(sh) <= kMaxKeptScratch) {
        lock.lock();
        if (!kept || kept->w < sw || kept->h < sh) {
            const int nw = std::max(sw, kept ? kept->w : 0), nh = std::max(sh, kept ? kept->h : 0);
            kept.reset();
            kept = newCanvas(hdc, nw, nh);
        }
        scratch = kept ? &*kept : nullptr;
    } else {
        oneOff = newCanvas(hdc, sw, sh);
        scratch = oneOff ? &*oneOff : nullptr;
    }
    if (!scratch) return;
    scratch->ClearRect(0, 0, float(sw), float(sh), {0, 0, 0, 255});
    unsigned flags = unsigned(align) | (ellipsis ? 0x8824u : 0x0824u);
    textport::draw(*scratch, face, text, 0, 0, roundAway(rw), roundAway(rh), size, weight, {255, 255, 255, 255}, flags);
    // White on black: the summed channels are the glyph coverage, ClearType's three sub-pixel
    // intensities averaged into one.
    for (int i = 0; i < sh; i++) {
        int ty = oy + i;
        if (ty < 0 || ty >= h) continue;
        const uint8_t* src = &scratch->pixels[size_t(i) * size_t(scratch->w) * 4];
        uint8_t* dst = &pixels[size_t(ty) * size_t(w) * 4];
        for (int j = 0; j < sw; j++) {
            int tx = ox + j;
            if (tx < 0 || tx >= w) continue;
            const uint8_t* p = src + size_t(j) * 4;
            int s = p[0] + p[1] + p[2];
            if (s > 0) blendAt(dst + size_t(tx) * 4, c, float(s) / 765.0f);
        }
    }
}

bool canvas::DrawFluentGlyph(std::string_view glyph, float x, float y, float rw, float rh, float size, Color c) {
    const std::string& face = detectFluentIconFont();
    if (face.empty() || glyph.empty()) return false;
    drawTextAlphaInternal(face, glyph, x, y, rw, rh, size, 400, 1, false, c);
    return true;
}

}  // namespace bexo::ui
