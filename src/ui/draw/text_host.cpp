#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "base/utf.h"
#include "ui/draw/text.h"

// Natively the same faces are opened with FreeType straight from the embedded bytes, and DrawTextW's
// single-line, centred, ellipsis and word-break layouts are rebuilt over them. Glyph coverage is blended
// in the text colour; the metrics are FreeType's, close to GDI's but not the same to the pixel.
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
        auto files = EmbeddedFaces();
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

// The file GDI would pick for a face name and weight. Names we do not carry (the system face) fall to
// the interface family, since natively nothing else is there.
FT_Face pick(std::string_view face, int weight) {
    Faces& f = faces();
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

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (size_t pos = 0; pos < s.size();)
        out.push_back(utf::Decode(s, pos));
    return out;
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

int advance(FT_Face f, char32_t cp) {
    return glyph(f, cp).advance;
}

int width(FT_Face f, std::u32string_view s) {
    int wsum = 0;
    for (char32_t cp : s)
        wsum += advance(f, cp);
    return wsum;
}

// The rows of a word-wrapped block: break at spaces; a word wider than the line stays whole.
std::vector<std::u32string> wrap(FT_Face f, const std::u32string& text, int maxW) {
    std::vector<std::u32string> lines;
    std::u32string line;
    size_t i = 0;
    while (i <= text.size()) {
        if (i == text.size() || text[i] == U'\n') {
            lines.push_back(line);
            line.clear();
            i++;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] != U' ' && text[j] != U'\n')
            j++;
        std::u32string word = text.substr(i, j - i);
        std::u32string cand = line.empty() ? word : line + U' ' + word;
        if (!line.empty() && width(f, cand) > maxW) {
            lines.push_back(line);
            line = word;
        } else {
            line = cand;
        }
        i = j;
        if (i < text.size() && text[i] == U' ') i++;
    }
    return lines;
}

void drawLine(canvas& c, FT_Face f, std::u32string_view s, int penX, int baseline, int l, int t, int r, int b,
              Color color) {
    for (char32_t cp : s) {
        const Glyph& g = glyph(f, cp);
        int gx = penX + g.left, gy = baseline - g.top;
        for (int row = 0; row < g.h; row++)
            for (int col = 0; col < g.w; col++) {
                int x = gx + col, y = gy + row;
                // DrawTextW clips to its rectangle.
                if (x < l || x >= r || y < t || y >= b) continue;
                uint8_t v = g.cov[size_t(row * g.w + col)];
                if (v) c.blendPixel(x, y, {color.R, color.G, color.B, 255}, float(v) / 255.0f);
            }
        penX += g.advance;
    }
}

}  // namespace

FontState registerEmbeddedFonts() {
    FontState st;
    st.Registered = faces().opened;
    st.Usable = st.Registered > 1;
    return st;
}

std::optional<float> measure(canvas&, std::string_view face, std::string_view text, float size, int weight) {
    std::lock_guard lock(gMu);
    FT_Face f = pick(face, weight);
    if (!f || !setSize(f, size)) return std::nullopt;
    return float(width(f, decode(text)));
}

void draw(canvas& c, std::string_view face, std::string_view text, int l, int t, int r, int b, float size, int weight,
          Color color, unsigned flags) {
    std::lock_guard lock(gMu);
    FT_Face f = pick(face, weight);
    if (!f || !setSize(f, size) || r <= l || b <= t) return;
    Metrics m = metrics(f);
    std::u32string s = decode(text);
    auto place = [&](int lineW) {
        if (flags & kDTCenter) return l + (r - l - lineW) / 2;
        if (flags & kDTRight) return r - lineW;
        return l;
    };
    if (flags & kDTSingleLine) {
        for (char32_t& cp : s)
            if (cp == U'\n' || cp == U'\r') cp = U' ';
        int tw = width(f, s);
        if ((flags & kDTEndEllipsis) && tw > r - l) {
            // Drop characters from the end until the text and the three dots fit.
            const std::u32string dots = U"...";
            while (!s.empty() && width(f, s) + width(f, dots) > r - l)
                s.pop_back();
            s += dots;
            tw = width(f, s);
        }
        int top = (flags & kDTVCenter) ? t + (b - t - m.height) / 2 : t;
        drawLine(c, f, s, place(tw), top + m.ascent, l, t, r, b, color);
        return;
    }
    int y = t;
    for (const auto& line : (flags & kDTWordBreak) ? wrap(f, s, r - l) : std::vector<std::u32string>{s}) {
        if (y >= b) break;
        drawLine(c, f, line, place(width(f, line)), y + m.ascent, l, t, r, b, color);
        y += m.height;
    }
}

}  // namespace bexo::ui::textport
