#include <windows.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/syslib.h"
#include "base/win32_util.h"
#include "ui/draw/text.h"

namespace bexo::ui::textport {

namespace {

// The GDI font of a face, em size and weight: the height is the negative em size, quality ClearType.
// Fonts are kept for the process (the few a panel uses, the oldest deleted past 32): the system keeps
// its rendered glyphs with the font, and a font made and deleted for every call had its glyphs rendered
// again at every paint, which was most of a frame's text.
HFONT makeFont(std::string_view face, float size, int weight) {
    struct Entry {
        std::string face;
        int height, weight;
        HFONT font;
    };
    static std::mutex mu;
    static std::vector<Entry> fonts;  // most recently used last
    const int height = -int(std::round(size));
    std::lock_guard lock(mu);
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].height == height && fonts[i].weight == weight && fonts[i].face == face) {
            std::rotate(fonts.begin() + std::ptrdiff_t(i), fonts.begin() + std::ptrdiff_t(i) + 1, fonts.end());
            return fonts.back().font;
        }
    }
    std::wstring f = win::Wide(face);
    HFONT font = CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, 0, 0, 5, 0, f.c_str());
    if (!font) return nullptr;
    if (fonts.size() >= 32) {
        DeleteObject(fonts.front().font);
        fonts.erase(fonts.begin());
    }
    fonts.push_back({std::string(face), height, weight, font});
    return font;
}

}  // namespace

FontState registerEmbeddedFonts() {
    using AddFn = HANDLE WINAPI(PVOID, DWORD, PVOID, DWORD*);
    auto add = SystemFunction<AddFn>("gdi32.dll", "AddFontMemResourceEx");
    FontState st;
    if (!add) return st;
    // The handles are kept for the life of the process: the faces are never removed.
    static std::vector<HANDLE> handles;
    for (auto data : assets::EmbeddedFonts()) {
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

std::optional<float> measure(canvas& c, std::string_view face, std::string_view text, float size, int weight) {
    HFONT font = makeFont(face, size, weight);
    if (!font) return std::nullopt;
    HDC dc = static_cast<HDC>(c.hdc);
    HGDIOBJ old = SelectObject(dc, font);
    std::wstring t = win::Wide(text);
    SIZE sz{};
    BOOL ok = GetTextExtentPoint32W(dc, t.c_str(), int(t.size()), &sz);
    SelectObject(dc, old);
    if (!ok) return std::nullopt;
    return float(sz.cx);
}

void draw(canvas& c, std::string_view face, std::string_view text, int l, int t, int r, int b, float size, int weight,
          Color color, unsigned flags) {
    HFONT font = makeFont(face, size, weight);
    if (!font) return;
    HDC dc = static_cast<HDC>(c.hdc);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(color.R, color.G, color.B));
    RECT rc{l, t, r, b};
    std::wstring s = win::Wide(text);
    DrawTextW(dc, s.c_str(), int(s.size()), &rc, flags);
    GdiFlush();  // our rasteriser reads the same pixels next
    SelectObject(dc, old);
}

}  // namespace bexo::ui::textport
