#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/utf.h"
#include "ui/draw/text.h"

// Natively the same faces are opened with FreeType straight from the embedded bytes; the characters
// they lack come from the fonts fontconfig finds for them (opened from their files and named
// "file:PATH#INDEX" here). Glyph coverage is blended in the text colour; the metrics are FreeType's,
// close to GDI's but not the same to the pixel. Nothing shapes: Arabic letters keep their isolated
// forms, and a right-to-left run is drawn reversed.
namespace bexo::ui::textport {

namespace {

struct Faces {
    FT_Library lib = nullptr;
    FT_Face face[4] = {};  // Regular, Medium, SemiBold, Bold
    int opened = 0;
};

std::mutex gMu;  // FreeType faces are not safe to share between threads

Faces& faces() {
    static Faces f;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&f.lib)) return;
        // FreeType reads a memory face from its bytes while it is open: they are kept with the faces.
        static const auto files = InflateEmbeddedFaces();
        for (size_t i = 0; i < files.size() && i < 4; i++) {
            if (files[i].empty()) continue;
            if (FT_New_Memory_Face(f.lib, files[i].data(), FT_Long(files[i].size()), 0, &f.face[i]) == 0)
                f.opened++;
            else
                f.face[i] = nullptr;
        }
    });
    return f;
}

// A fallback face opened from its file, kept for the process.
FT_Face fileFace(std::string_view name) {
    static std::map<std::string, FT_Face> open;
    auto it = open.find(std::string(name));
    if (it != open.end()) return it->second;
    FT_Face face = nullptr;
    const size_t hash = name.rfind('#');
    if (hash != std::string_view::npos && hash > 5) {
        const std::string path(name.substr(5, hash - 5));
        const long index = std::strtol(std::string(name.substr(hash + 1)).c_str(), nullptr, 10);
        if (FT_New_Face(faces().lib, path.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) face = nullptr;
    }
    return open.emplace(std::string(name), face).first->second;
}

// The file GDI would pick for a face name and weight. Names we do not carry (the system face) fall to
// the interface family, since natively nothing else is there.
FT_Face pick(std::string_view face, int weight) {
    Faces& f = faces();
    if (face.starts_with("file:")) return fileFace(face);
    int idx;
    if (face == "Plus Jakarta Sans Medium")
        idx = weight >= 600 ? 3 : 1;
    else if (face == "Plus Jakarta Sans SemiBold")
        idx = weight >= 600 ? 3 : 2;
    else
        idx = weight >= 700 ? 3 : weight >= 600 ? 2 : weight >= 500 ? 1 : 0;
    if (f.face[idx]) return f.face[idx];
    for (auto* x : f.face)
        if (x) return x;
    return nullptr;
}

struct Metrics {
    int ascent = 0, height = 0;
};

bool setSize(FT_Face f, float size) {
    int px = int(std::round(size));
    if (px <= 0) return false;
    return FT_Set_Pixel_Sizes(f, 0, FT_UInt(px)) == 0;
}

// GDI's line box is the font's Windows ascent and descent (OS/2 table), not the typographic ones, so
// the same text centres at the same height in both programs.
Metrics metrics(FT_Face f) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0 && f->units_per_EM) {
        double k = double(f->size->metrics.y_ppem) / f->units_per_EM;
        int asc = int(std::lround(os2->usWinAscent * k)), desc = int(std::lround(os2->usWinDescent * k));
        return {asc, asc + desc};
    }
    return {int((f->size->metrics.ascender + 63) >> 6),
            int((f->size->metrics.ascender - f->size->metrics.descender + 63) >> 6)};
}

// A rendered glyph, kept for the process: rendering is most of a text call's cost, and a panel shows
// the same few sizes and characters on every paint.
struct Glyph {
    int advance = 0, left = 0, top = 0, w = 0, h = 0;
    std::vector<uint8_t> cov;
};

const Glyph& glyph(FT_Face f, char32_t cp) {
    static std::map<std::tuple<FT_Face, FT_UShort, char32_t>, Glyph> cache;
    auto key = std::make_tuple(f, f->size->metrics.y_ppem, cp);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Glyph g;
    if (FT_Load_Char(f, cp, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) == 0) {
        FT_GlyphSlot s = f->glyph;
        const FT_Bitmap& bm = s->bitmap;
        g.advance = int((s->advance.x + 32) >> 6);
        g.left = s->bitmap_left, g.top = s->bitmap_top, g.w = int(bm.width), g.h = int(bm.rows);
        g.cov.resize(size_t(g.w) * size_t(g.h));
        for (int r = 0; r < g.h; r++)
            for (int c = 0; c < g.w; c++)
                g.cov[size_t(r * g.w + c)] = bm.buffer[r * bm.pitch + c];
    }
    return cache.emplace(key, std::move(g)).first->second;
}

int width(FT_Face f, std::u32string_view s) {
    int wsum = 0;
    for (char32_t cp : s)
        wsum += glyph(f, cp).advance;
    return wsum;
}

}  // namespace

FontState registerEmbeddedFonts() {
    FontState st;
    st.Registered = faces().opened;
    st.Usable = st.Registered > 1;
    return st;
}

std::optional<FaceMetrics> metrics(canvas&, std::string_view face, float size, int weight) {
    std::lock_guard lock(gMu);
    FT_Face f = pick(face, weight);
    if (!f || !setSize(f, size)) return std::nullopt;
    Metrics m = metrics(f);
    return FaceMetrics{m.ascent, m.height};
}

bool covers(std::string_view face, int weight, char32_t cp) {
    std::lock_guard lock(gMu);
    FT_Face f = pick(face, weight);
    return f && FT_Get_Char_Index(f, cp) != 0;
}

std::optional<std::string> fallbackFace(char32_t cp, int) {
    std::lock_guard lock(gMu);
    static std::map<char32_t, std::optional<std::string>> found;
    if (auto it = found.find(cp); it != found.end()) return it->second;
    std::optional<std::string> out;
    // The fonts fontconfig ranks for a sans-serif text with this character, the first scalable one that
    // really has it (a colour bitmap font such as Noto Color Emoji cannot be drawn at any size here).
    if (FcInit()) {
        FcPattern* pat = FcPatternCreate();
        FcCharSet* cs = FcCharSetCreate();
        FcCharSetAddChar(cs, FcChar32(cp));
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res = FcResultNoMatch;
        if (FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res)) {
            for (int i = 0; i < set->nfont && !out; i++) {
                FcChar8* file = nullptr;
                int index = 0;
                FcCharSet* has = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
                    !FcCharSetHasChar(has, FcChar32(cp)))
                    continue;
                FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
                std::string name =
                    "file:" + std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(index);
                FT_Face f = fileFace(name);
                if (f && FT_Get_Char_Index(f, cp) != 0) out = name;
            }
            FcFontSetDestroy(set);
        }
        FcCharSetDestroy(cs);
        FcPatternDestroy(pat);
    }
    found.emplace(cp, out);
    return out;
}

std::optional<float> measureRun(canvas&, std::string_view face, std::u32string_view text, float size, int weight,
                                bool) {
    std::lock_guard lock(gMu);
    FT_Face f = pick(face, weight);
    if (!f || !setSize(f, size)) return std::nullopt;
    return float(width(f, text));
}

void drawRun(canvas& c, std::string_view face, std::u32string_view text, bool rtl, int x, int baseline, int l, int t,
             int r, int b, float size, int weight, Color color) {
    std::lock_guard lock(gMu);
    FT_Face f = pick(face, weight);
    if (!f || !setSize(f, size)) return;
    std::u32string s(text);
    if (rtl) std::reverse(s.begin(), s.end());
    int penX = x;
    for (char32_t cp : s) {
        const Glyph& g = glyph(f, cp);
        int gx = penX + g.left, gy = baseline - g.top;
        for (int row = 0; row < g.h; row++)
            for (int col = 0; col < g.w; col++) {
                int px = gx + col, py = gy + row;
                // Clipped to the text's rectangle, as GDI's text is.
                if (px < l || px >= r || py < t || py >= b) continue;
                uint8_t v = g.cov[size_t(row * g.w + col)];
                if (v) c.blendPixel(px, py, {color.R, color.G, color.B, 255}, float(v) / 255.0f);
            }
        penX += g.advance;
    }
}

}  // namespace bexo::ui::textport
