#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/syslib.h"
#include "base/utf.h"
#include "base/win32_util.h"
#include "ui/draw/text.h"

namespace bexo::ui::textport {

namespace {

// A new GDI font of a face, em size and weight: the height is the negative em size, quality ClearType.
HFONT newFont(std::string_view face, int height, int weight) {
    const std::wstring f = win::Wide(face);
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, 0, 0, 5, 0, f.c_str());
}

// A kept GDI font of a face, em size and weight, with a memory DC of its own (over a 1 x 1 32-bit DIB,
// the format of our surfaces) that holds it selected for as long as it is kept. A font no DC holds
// loses the glyphs the system rendered for it once a few other fonts were used (Wine keeps five such),
// and a panel uses more than that: every frame had most of its glyphs rendered again. The font's own
// DC also serves measuring and the face's metrics with no selection per call.
struct KeptFont {
    std::string face;
    int height = 0, weight = 0;
    HFONT font = nullptr;
    std::optional<canvas> own;  // the 1 x 1 surface whose DC holds the font
    HGDIOBJ oldFont = nullptr;
    std::optional<FaceMetrics> metrics;  // read once

    HDC dc() const { return static_cast<HDC>(own->hdc); }
    // Selects the font into a surface of its own; false when the system makes none.
    bool hold() {
        own = newCanvas(nullptr, 1, 1);
        if (!own) return false;
        oldFont = SelectObject(dc(), font);
        return oldFont != nullptr;
    }
    void release() {
        if (own && oldFont) SelectObject(dc(), oldFont);
        own.reset();
        if (font) DeleteObject(font);
        *this = {};
    }
};

// The kept fonts (the few a panel uses, the oldest let go past 32), most recently used last, and the
// lock that every use of one holds: a kept font is only used inside withKeptFont.
std::mutex gFontsMu;
std::vector<KeptFont>& keptFonts() {
    static std::vector<KeptFont> fonts;
    return fonts;
}

// Calls use(KeptFont&) with the kept font of a face, size and weight under the fonts' lock, or returns
// std::nullopt when the system makes no such font. The caller takes no other text lock inside.
template <class Use>
auto withKeptFont(std::string_view face, float size, int weight, Use use)
    -> std::optional<decltype(use(std::declval<KeptFont&>()))> {
    const int height = -int(std::round(size));
    std::lock_guard lock(gFontsMu);
    auto& fonts = keptFonts();
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].height == height && fonts[i].weight == weight && fonts[i].face == face) {
            std::rotate(fonts.begin() + std::ptrdiff_t(i), fonts.begin() + std::ptrdiff_t(i) + 1, fonts.end());
            return use(fonts.back());
        }
    }
    KeptFont k;
    k.face = std::string(face);
    k.height = height;
    k.weight = weight;
    k.font = newFont(face, height, weight);
    if (!k.font) return std::nullopt;
    if (!k.hold()) {
        k.release();
        return std::nullopt;
    }
    if (fonts.size() >= 32) {
        fonts.front().release();
        fonts.erase(fonts.begin());
    }
    fonts.push_back(std::move(k));
    return use(fonts.back());
}

std::wstring wide(std::u32string_view text) {
    std::string s;
    for (char32_t cp : text)
        utf::Append(s, cp);
    return win::Wide(s);
}

// A font selected into a DC for the length of a call, then restored: a kept font (drawing), or one made
// for the call and deleted after it (the queries of what a face holds: every installed family may be
// asked once, and they do not push the panel's fonts out of the kept ones).
struct Selected {
    HDC dc;
    HFONT font;
    bool own;
    HGDIOBJ old = nullptr;
    Selected(HDC d, HFONT kept) : dc(d), font(kept), own(false) {
        if (font) old = SelectObject(dc, font);
    }
    Selected(HDC d, std::string_view face, float size, int weight)
        : dc(d), font(newFont(face, -int(std::round(size)), weight)), own(true) {
        if (font) old = SelectObject(dc, font);
    }
    ~Selected() {
        if (!font) return;
        SelectObject(dc, old);
        if (own) DeleteObject(font);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    explicit operator bool() const { return font != nullptr; }
};

// What a face holds, learnt once per face and weight on a DC of our own: whether the system has the
// face at all (GDI would quietly substitute another), and, character by character, whether it has a
// glyph (GetGlyphIndicesW for the basic plane, the face's own character map beyond it).
struct FaceInfo {
    bool exists = false;
    bool cmapRead = false;
    std::vector<uint8_t> cmap;
    std::unordered_map<char32_t, bool> has;
};

std::mutex gMu;  // the caches below; text is drawn on the window thread, but tests draw from others

HDC queryDC() {
    static HDC dc = CreateCompatibleDC(nullptr);  // kept for the life of the process
    return dc;
}

FaceInfo& info(std::string_view face, int weight) {
    static std::map<std::pair<std::string, int>, FaceInfo> all;
    auto key = std::make_pair(std::string(face), weight);
    auto it = all.find(key);
    if (it != all.end()) return it->second;
    FaceInfo fi;
    if (Selected s(queryDC(), face, 16, weight); s) {
        wchar_t got[LF_FACESIZE] = {};
        GetTextFaceW(queryDC(), LF_FACESIZE, got);
        fi.exists = lstrcmpiW(got, win::Wide(face).c_str()) == 0;
    }
    return all.emplace(key, std::move(fi)).first->second;
}

bool glyphIn(std::string_view face, int weight, FaceInfo& fi, char32_t cp) {
    if (auto it = fi.has.find(cp); it != fi.has.end()) return it->second;
    bool has = false;
    if (Selected s(queryDC(), face, 16, weight); s) {
        if (cp <= 0xFFFF) {
            WORD glyph = 0xFFFF;
            const wchar_t ch = wchar_t(cp);
            has = GetGlyphIndicesW(queryDC(), &ch, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph != 0xFFFF;
        } else {
            // GetGlyphIndicesW takes one UTF-16 unit at a time: the astral planes are read from the
            // face's character map.
            if (!fi.cmapRead) {
                fi.cmapRead = true;
                const DWORD tag = DWORD('c') | DWORD('m') << 8 | DWORD('a') << 16 | DWORD('p') << 24;
                DWORD n = GetFontData(queryDC(), tag, 0, nullptr, 0);
                if (n != GDI_ERROR && n > 0 && n < (1u << 24)) {
                    fi.cmap.resize(n);
                    if (GetFontData(queryDC(), tag, 0, fi.cmap.data(), n) != n) fi.cmap.clear();
                }
            }
            has = cmapHasGlyph(fi.cmap, cp);
        }
    }
    fi.has.emplace(cp, has);
    return has;
}

// The glyphs of a run with characters beyond the basic plane, for drawing by glyph index: GDI (and
// Wine's more so) does not reliably map a UTF-16 pair to the glyph a face's character map gives it.
// Such runs are emoji and historic scripts, which need no shaping. Empty when some character has no
// glyph in the face. Takes the faces' lock, then the fonts': call it before withKeptFont, not inside.
std::vector<WORD> astralGlyphs(std::string_view face, int weight, std::u32string_view text) {
    bool astral = false;
    for (char32_t cp : text)
        astral = astral || cp > 0xFFFF;
    if (!astral) return {};
    std::lock_guard lock(gMu);
    FaceInfo& fi = info(face, weight);
    std::vector<WORD> out;
    for (char32_t cp : text) {
        if (cp > 0xFFFF) {
            (void)glyphIn(face, weight, fi, cp);  // reads the character map once
            const uint32_t g = cmapGlyph(fi.cmap, cp);
            if (g == 0 || g > 0xFFFF) return {};
            out.push_back(WORD(g));
        } else {
            const auto g = withKeptFont(face, 16, weight, [cp](KeptFont& k) {
                WORD got = 0xFFFF;
                const wchar_t ch = wchar_t(cp);
                return GetGlyphIndicesW(k.dc(), &ch, 1, &got, GGI_MARK_NONEXISTING_GLYPHS) == 1 ? got : WORD(0xFFFF);
            });
            if (!g || *g == 0xFFFF) return {};
            out.push_back(*g);
        }
    }
    return out;
}

bool coversLocked(std::string_view face, int weight, char32_t cp) {
    FaceInfo& fi = info(face, weight);
    return fi.exists && glyphIn(face, weight, fi, cp);
}

// Where the characters the interface face lacks are looked for, in order: the system's fonts for
// the scripts and the emoji (Windows 10 and 11 carry these), the system's message font (Tahoma under
// Wine), then every other family installed.
std::vector<std::string> fallbackFamilies() {
    std::vector<std::string> out = {"Segoe UI",
                                    "Segoe UI Emoji",
                                    "Segoe UI Symbol",
                                    "Yu Gothic UI",
                                    "Microsoft YaHei UI",
                                    "Microsoft JhengHei UI",
                                    "Malgun Gothic",
                                    "Nirmala UI",
                                    "Leelawadee UI",
                                    "Ebrima",
                                    "Gadugi",
                                    "Segoe UI Historic"};
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0) && ncm.lfMessageFont.lfFaceName[0])
        out.push_back(win::Narrow(ncm.lfMessageFont.lfFaceName));
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(
        queryDC(), &lf,
        [](const LOGFONTW* f, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
            // Vertical faces ("@Name") lay their glyphs on their side.
            if (f->lfFaceName[0] != L'@')
                reinterpret_cast<std::vector<std::string>*>(p)->push_back(win::Narrow(f->lfFaceName));
            return 1;
        },
        LPARAM(&out), 0);
    return out;
}

}  // namespace

FontState registerEmbeddedFonts() {
    using AddFn = HANDLE WINAPI(PVOID, DWORD, PVOID, DWORD*);
    auto add = SystemFunction<AddFn>("gdi32.dll", "AddFontMemResourceEx");
    FontState st;
    if (!add) return st;
    // The handles are kept for the life of the process: the faces are never removed.
    static std::vector<HANDLE> handles;
    // The system keeps its own copy of a face it registers: the inflated bytes go when this returns.
    const auto faces = InflateEmbeddedFaces();
    for (const auto& data : faces) {
        if (data.empty()) continue;
        DWORD count = 0;
        HANDLE h = add(const_cast<uint8_t*>(data.data()), DWORD(data.size()), nullptr, &count);
        if (h && count) {
            handles.push_back(h);
            st.Registered++;
        }
    }
    st.Usable = st.Registered > 1;
    return st;
}

std::optional<FaceMetrics> metrics(canvas&, std::string_view face, float size, int weight) {
    return withKeptFont(face, size, weight,
                        [](KeptFont& k) {
                            if (!k.metrics) {
                                TEXTMETRICW tm{};
                                if (GetTextMetricsW(k.dc(), &tm))
                                    k.metrics = FaceMetrics{int(tm.tmAscent), int(tm.tmHeight)};
                            }
                            return k.metrics;
                        })
        .value_or(std::nullopt);
}

bool covers(std::string_view face, int weight, char32_t cp) {
    std::lock_guard lock(gMu);
    return coversLocked(face, weight, cp);
}

std::optional<std::string> fallbackFace(char32_t cp, int weight) {
    std::lock_guard lock(gMu);
    static std::vector<std::string> families;
    static bool listed = false;
    static std::map<std::pair<char32_t, int>, std::optional<std::string>> found;
    if (auto it = found.find({cp, weight}); it != found.end()) return it->second;
    if (!listed) {
        families = fallbackFamilies();
        listed = true;
    }
    std::optional<std::string> face;
    for (const auto& f : families)
        if (coversLocked(f, weight, cp)) {
            face = f;
            break;
        }
    found.emplace(std::make_pair(cp, weight), face);
    return face;
}

// Measured on the font's own DC: the same font in a DC of the same kind as our surfaces.
std::optional<float> measureRun(canvas&, std::string_view face, std::u32string_view text, float size, int weight,
                                bool) {
    const std::vector<WORD> glyphs = astralGlyphs(face, weight, text);
    const std::wstring t = glyphs.empty() ? wide(text) : std::wstring();
    return withKeptFont(face, size, weight,
                        [&](KeptFont& k) -> std::optional<float> {
                            SIZE sz{};
                            const BOOL ok = glyphs.empty()
                                                ? GetTextExtentPoint32W(k.dc(), t.c_str(), int(t.size()), &sz)
                                                : GetTextExtentPointI(k.dc(), const_cast<WORD*>(glyphs.data()),
                                                                      int(glyphs.size()), &sz);
                            if (!ok) return std::nullopt;
                            return float(sz.cx);
                        })
        .value_or(std::nullopt);
}

void drawRun(canvas& c, std::string_view face, std::u32string_view text, bool rtl, int x, int baseline, int l, int t,
             int r, int b, float size, int weight, Color color) {
    HDC dc = static_cast<HDC>(c.hdc);
    const std::vector<WORD> glyphs = astralGlyphs(face, weight, text);
    const std::wstring w = glyphs.empty() ? wide(text) : std::wstring();
    withKeptFont(face, size, weight, [&](KeptFont& k) {
        Selected s(dc, k.font);
        if (!s) return false;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(color.R, color.G, color.B));
        const UINT align = SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
        RECT clip{l, t, r, b};
        if (!glyphs.empty())
            ExtTextOutW(dc, x, baseline, ETO_CLIPPED | ETO_GLYPH_INDEX, &clip, reinterpret_cast<LPCWSTR>(glyphs.data()),
                        UINT(glyphs.size()), nullptr);
        else
            // GDI reverses a right-to-left run and joins its Arabic letters; the run's place on the line is ours.
            ExtTextOutW(dc, x, baseline, ETO_CLIPPED | (rtl ? ETO_RTLREADING : 0), &clip, w.c_str(), UINT(w.size()),
                        nullptr);
        SetTextAlign(dc, align);
        GdiFlush();  // our rasteriser reads the same pixels next
        return true;
    });
}

}  // namespace bexo::ui::textport
