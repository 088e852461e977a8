#include <windows.h>

#include <cmath>

#include "assets/embedded.h"
#include "base/syslib.h"
#include "base/win32_util.h"
#include "ui/draw/text.h"

namespace bexo::ui::textport {

namespace {

// One GDI font for one call: the height is the negative em size, quality ClearType.
HFONT makeFont(std::string_view face, float size, int weight) {
    std::wstring f = win::Wide(face);
    return CreateFontW(-int(std::round(size)), 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, 0, 0, 5, 0, f.c_str());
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
    DeleteObject(font);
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
    DeleteObject(font);
}

}  // namespace bexo::ui::textport
