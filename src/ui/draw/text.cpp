#include "ui/draw/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "assets/embedded.h"
#include "base/env.h"
#include "base/file.h"
#include "base/utf.h"
#include "ui/draw/png.h"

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

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (size_t pos = 0; pos < s.size();)
        out.push_back(utf::Decode(s, pos));
    return out;
}

// Characters that belong to the one before them: combining marks, joiners and selectors, skin tones.
bool attaches(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
}

uint16_t be16(std::span<const uint8_t> b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

std::array<std::vector<uint8_t>, 4> InflateEmbeddedFaces() {
    std::array<std::vector<uint8_t>, 4> files;
    const auto packed = assets::EmbeddedFonts();
    for (size_t i = 0; i < files.size() && i < packed.size(); ++i) {
        // A face of ours is about 80 KB; anything near the cap is not one.
        if (auto f = InflateGzip(packed[i], size_t(4) << 20)) files[i] = std::move(*f);
    }
    return files;
}

BidiClass bidiClass(char32_t cp) {
    if ((cp >= '0' && cp <= '9') || (cp >= 0x0660 && cp <= 0x0669) || (cp >= 0x06F0 && cp <= 0x06F9))
        return BidiClass::Number;
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
        (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF))
        return BidiClass::R;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return BidiClass::L;
    if (cp < 0xC0) return BidiClass::N;  // ASCII and Latin-1 punctuation, spaces, signs
    // Punctuation, symbols, arrows, boxes, CJK punctuation and the emoji planes carry no direction.
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
        (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0x1F000 && cp <= 0x1FAFF) || cp == 0xD7 || cp == 0xF7 || attaches(cp))
        return BidiClass::N;
    return BidiClass::L;
}

std::vector<int> bidiLevels(std::u32string_view text) {
    const size_t n = text.size();
    std::vector<BidiClass> cls(n);
    for (size_t i = 0; i < n; i++)
        cls[i] = bidiClass(text[i]);
    int para = 0;
    for (BidiClass c : cls)
        if (c == BidiClass::L || c == BidiClass::R) {
            para = c == BidiClass::R ? 1 : 0;
            break;
        }
    // Numbers count as right to left for the neutrals around them when the last strong character
    // before them is (the rule that keeps "עכבר 2" together), as left to right otherwise.
    std::vector<int> dir(n, -1);  // 0 left to right, 1 right to left, -1 neutral
    int lastStrong = para;
    for (size_t i = 0; i < n; i++) {
        if (cls[i] == BidiClass::L) lastStrong = 0;
        if (cls[i] == BidiClass::R) lastStrong = 1;
        if (cls[i] == BidiClass::N) continue;
        dir[i] = cls[i] == BidiClass::Number ? lastStrong : (cls[i] == BidiClass::R ? 1 : 0);
    }
    // A run of neutrals between two characters of one direction takes it; otherwise the paragraph's.
    for (size_t i = 0; i < n;) {
        if (dir[i] >= 0) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < n && dir[j] < 0)
            j++;
        const int before = i == 0 ? para : dir[i - 1];
        const int after = j == n ? para : dir[j];
        const int d = before == after ? before : para;
        for (size_t k = i; k < j; k++)
            dir[k] = d;
        i = j;
    }
    std::vector<int> levels(n);
    for (size_t i = 0; i < n; i++) {
        const bool number = cls[i] == BidiClass::Number;
        if (dir[i] == 1)
            levels[i] = number ? 2 : 1;  // a number inside right-to-left text still reads left to right
        else
            levels[i] = para == 1 ? 2 : 0;
    }
    return levels;
}

std::vector<size_t> visualOrder(const std::vector<int>& levels) {
    std::vector<size_t> order(levels.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    int top = 0;
    for (int l : levels)
        top = std::max(top, l);
    for (int k = top; k >= 1; k--) {
        for (size_t i = 0; i < order.size();) {
            if (levels[order[i]] < k) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < order.size() && levels[order[j]] >= k)
                j++;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
    }
    return order;
}

std::vector<TextRun> layoutLine(canvas& c, std::string_view face, std::u32string_view text, float size, int weight,
                                bool fallback) {
    const std::vector<int> levels = bidiLevels(text);
    // The face of each character: the asked one when it has it, else the run's own fallback face when
    // that has it too, else the first of the system's fallback fonts that does.
    std::vector<std::string> faces(text.size());
    const std::string primary(face);
    for (size_t i = 0; i < text.size(); i++) {
        const char32_t cp = text[i];
        if (i > 0 && attaches(cp)) {
            faces[i] = faces[i - 1];
            continue;
        }
        if (!fallback || cp == ' ' || textport::covers(primary, weight, cp)) {
            faces[i] = primary;
            continue;
        }
        if (i > 0 && faces[i - 1] != primary && textport::covers(faces[i - 1], weight, cp)) {
            faces[i] = faces[i - 1];
            continue;
        }
        faces[i] = textport::fallbackFace(cp, weight).value_or(primary);
    }
    // A space between two characters of one fallback face joins them, so a line of Cyrillic words is
    // one run.
    for (size_t i = 1; i + 1 < text.size(); i++)
        if (text[i] == ' ' && faces[i - 1] == faces[i + 1] && faces[i - 1] != primary &&
            textport::covers(faces[i - 1], weight, ' '))
            faces[i] = faces[i - 1];

    std::vector<TextRun> runs;
    std::vector<int> runLevels;
    for (size_t i = 0; i < text.size(); i++) {
        if (runs.empty() || faces[i] != runs.back().Face || levels[i] != runLevels.back()) {
            runs.push_back({faces[i], {}, (levels[i] & 1) != 0, 0});
            runLevels.push_back(levels[i]);
        }
        runs.back().Text.push_back(text[i]);
    }
    for (auto& r : runs)
        r.Width = textport::measureRun(c, r.Face, r.Text, size, weight, r.RTL).value_or(0);
    std::vector<TextRun> out;
    for (size_t i : visualOrder(runLevels))
        out.push_back(std::move(runs[i]));
    return out;
}

uint32_t cmapGlyph(std::span<const uint8_t> b, char32_t cp) {
    if (b.size() < 4) return 0;
    const size_t tables = be16(b, 2);
    size_t best = 0;
    int bestRank = 0;  // 2: a full-Unicode subtable (format 12), 1: a basic-plane one (format 4)
    for (size_t t = 0; t < tables; t++) {
        const size_t rec = 4 + t * 8;
        if (rec + 8 > b.size()) return 0;
        const uint16_t platform = be16(b, rec), encoding = be16(b, rec + 2);
        const size_t off = be32(b, rec + 4);
        if (off + 2 > b.size()) continue;
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) continue;
        const uint16_t format = be16(b, off);
        const int rank = format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > bestRank) bestRank = rank, best = off;
    }
    if (bestRank == 2) {
        if (best + 16 > b.size()) return 0;
        const uint64_t groups = be32(b, best + 12);
        if (groups > (b.size() - best - 16) / 12) return 0;
        size_t lo = 0, hi = size_t(groups);
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2, g = best + 16 + mid * 12;
            const uint32_t start = be32(b, g), end = be32(b, g + 4);
            if (cp < start)
                hi = mid;
            else if (cp > end)
                lo = mid + 1;
            else
                return uint32_t(be32(b, g + 8) + (cp - start));
        }
        return 0;
    }
    if (bestRank == 1 && cp <= 0xFFFF) {
        if (best + 14 > b.size()) return 0;
        const size_t segs = be16(b, best + 6) / 2;
        const size_t ends = best + 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2,
                     ranges = deltas + segs * 2;
        if (ranges + segs * 2 > b.size()) return 0;
        for (size_t i = 0; i < segs; i++) {
            const uint16_t end = be16(b, ends + i * 2);
            if (cp > end) continue;
            const uint16_t start = be16(b, starts + i * 2);
            if (cp < start) return 0;
            const uint16_t delta = be16(b, deltas + i * 2), range = be16(b, ranges + i * 2);
            if (range == 0) return uint16_t(cp + delta);
            const size_t at = ranges + i * 2 + range + (cp - start) * 2;
            if (at + 2 > b.size()) return 0;
            const uint16_t glyph = be16(b, at);
            return glyph == 0 ? 0 : uint16_t(glyph + delta);
        }
    }
    return 0;
}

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

namespace {

struct Line {
    std::vector<TextRun> runs;
    float width = 0;
};

Line lineOf(canvas& c, std::string_view face, std::u32string_view text, float size, int weight, bool fallback) {
    Line l;
    l.runs = layoutLine(c, face, text, size, weight, fallback);
    for (const auto& r : l.runs)
        l.width += r.Width;
    return l;
}

// The line as it fits maxW: whole, or cut at a character (in reading order) and ended with "…".
Line fitLine(canvas& c, std::string_view face, std::u32string_view text, float size, int weight, bool fallback,
             float maxW) {
    Line full = lineOf(c, face, text, size, weight, fallback);
    if (full.width <= maxW) return full;
    auto cut = [&](size_t keep) {
        std::u32string t(text.substr(0, keep));
        while (!t.empty() && t.back() == U' ')
            t.pop_back();
        t += U'\u2026';
        return lineOf(c, face, t, size, weight, fallback);
    };
    size_t lo = 0, hi = text.size();  // characters kept: lo fits, hi does not
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (cut(mid).width <= maxW)
            lo = mid;
        else
            hi = mid;
    }
    return cut(lo);
}

// Draws a laid-out line in the rectangle as DrawTextW places one: aligned left, centred or right, and
// centred vertically on the face's line box when asked; every run on the one baseline of the face, so
// fallback glyphs sit on the line with the others.
void drawLine(canvas& c, const Line& line, std::string_view face, int l, int t, int r, int b, int top, float size,
              int weight, Color color, unsigned flags) {
    auto m = textport::metrics(c, face, size, weight);
    if (!m) return;
    if (flags & kDTVCenter) top = t + (b - t - m->Height) / 2;
    float x = float(l);
    if (flags & kDTCenter)
        x = float(l) + (float(r - l) - line.width) / 2;
    else if (flags & kDTRight)
        x = float(r) - line.width;
    for (const auto& run : line.runs) {
        textport::drawRun(c, run.Face, run.Text, run.RTL, int(std::lround(x)), top + m->Ascent, l, t, r, b, size,
                          weight, color);
        x += run.Width;
    }
}

// The text paths' common step: one line (with an end ellipsis when the flags ask for it) or a
// word-wrapped block in the rectangle (l, t, r, b).
void drawText(canvas& c, std::string_view face, std::string_view text, int l, int t, int r, int b, float size,
              int weight, Color color, unsigned flags, bool fallback) {
    std::u32string s = decode(text);
    if (!(flags & kDTWordBreak)) {
        for (char32_t& cp : s)
            if (cp == U'\n' || cp == U'\r') cp = U' ';
        const Line line = (flags & kDTEndEllipsis) ? fitLine(c, face, s, size, weight, fallback, float(r - l))
                                                   : lineOf(c, face, s, size, weight, fallback);
        drawLine(c, line, face, l, t, r, b, t, size, weight, color, flags);
        return;
    }
    auto m = textport::metrics(c, face, size, weight);
    if (!m) return;
    // Lines break at spaces; a word wider than the line stays whole.
    std::vector<std::u32string> lines;
    std::u32string cur;
    size_t i = 0;
    while (i <= s.size()) {
        if (i == s.size() || s[i] == U'\n') {
            lines.push_back(cur);
            cur.clear();
            i++;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] != U' ' && s[j] != U'\n')
            j++;
        const std::u32string word = s.substr(i, j - i);
        const std::u32string cand = cur.empty() ? word : cur + U' ' + word;
        if (!cur.empty() && lineOf(c, face, cand, size, weight, fallback).width > float(r - l)) {
            lines.push_back(cur);
            cur = word;
        } else {
            cur = cand;
        }
        i = j;
        if (i < s.size() && s[i] == U' ') i++;
    }
    int y = t;
    for (const auto& ln : lines) {
        if (y >= b) break;
        drawLine(c, lineOf(c, face, ln, size, weight, fallback), face, l, t, r, b, y, size, weight, color,
                 flags & ~kDTVCenter);
        y += m->Height;
    }
}

}  // namespace

float canvas::MeasureUIText(std::string_view text, float size, int weight) {
    if (!drawable(text)) return 0;
    UIFont f = resolveUIFont(weight);
    return lineOf(*this, f.Face, decode(text), size, f.Weight, true).width;
}

std::string canvas::FitUIText(std::string_view text, float size, int weight, float maxW) {
    if (!drawable(text)) return std::string(text);
    UIFont f = resolveUIFont(weight);
    const std::u32string s = decode(text);
    if (lineOf(*this, f.Face, s, size, f.Weight, true).width <= maxW) return std::string(text);
    const Line line = fitLine(*this, f.Face, s, size, f.Weight, true, maxW);
    size_t shown = 0;  // the characters the cut line holds, the ellipsis among them
    for (const auto& r : line.runs)
        shown += r.Text.size();
    std::string out;
    for (size_t i = 0; i + 1 < shown && i < s.size(); i++)
        utf::Append(out, s[i]);
    return out + "\u2026";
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
    drawText(*this, face, text, roundAway(x), roundAway(y), roundAway(x + rw), roundAway(y + rh), size, weight, c,
             unsigned(align) | kDTEndEllipsis | kDTNoPrefix | kDTSingleLine | kDTVCenter, true);
}

void canvas::DrawUITextWrap(std::string_view text, float x, float y, float rw, float rh, float size, int weight,
                            Color c, int align) {
    if (!drawable(text) || rw <= 0 || rh <= 0) return;
    UIFont f = resolveUIFont(weight);
    drawText(*this, f.Face, text, roundAway(x), roundAway(y), roundAway(x + rw), roundAway(y + rh), size, f.Weight, c,
             unsigned(align) | kDTWordBreak | kDTNoPrefix, true);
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
    // The icon face's glyphs are its own: only the interface text takes characters from other fonts.
    const bool fallback = face != detectFluentIconFont() || face.empty();
    drawText(*scratch, face, text, 0, 0, roundAway(rw), roundAway(rh), size, weight, {255, 255, 255, 255}, flags,
             fallback);
    BlendWhiteOnBlack(*scratch, sw, sh, ox, oy, c);
}

bool canvas::DrawFluentGlyph(std::string_view glyph, float x, float y, float rw, float rh, float size, Color c) {
    const std::string& face = detectFluentIconFont();
    if (face.empty() || glyph.empty()) return false;
    drawTextAlphaInternal(face, glyph, x, y, rw, rh, size, 400, 1, false, c);
    return true;
}

bool cmapHasGlyph(std::span<const uint8_t> cmap, char32_t cp) {
    return cmapGlyph(cmap, cp) != 0;
}

}  // namespace bexo::ui
