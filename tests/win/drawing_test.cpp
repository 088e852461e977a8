// Drawing as Windows code: GDI text on the DIB section, font registration, the tray icon handle, the
// registry behind the theme, and the gallery sheet from this build.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "base/env.h"
#include "base/file.h"
#include "base/registry.h"
#include "base/utf.h"
#include "gallery/gallery.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/palette.h"
#include "ui/draw/png.h"
#include "ui/draw/text.h"
#include "ui/tray/tray_icon.h"

namespace bexo::ui {
namespace {

TEST(WinDrawing, EmbeddedFontsRegisterAsTheirOwnFamilies) {
    const FontState& st = ensureEmbeddedFontsLoaded();
    EXPECT_EQ(st.Registered, 4);
    EXPECT_TRUE(st.Usable);
    // GDI must find each family by the name the code asks for (the name tables, not the file names).
    canvas c = blankCanvas(8, 8);
    for (int weight : {400, 500, 600, 700}) {
        UIFont f = resolveUIFont(weight);
        std::u16string face(f.Face.begin(), f.Face.end());
        HFONT font = CreateFontW(-13, 0, 0, 0, f.Weight, FALSE, FALSE, FALSE, 0, 0, 0, 5, 0,
                                 reinterpret_cast<const wchar_t*>(face.c_str()));
        ASSERT_NE(font, nullptr);
        HGDIOBJ old = SelectObject(static_cast<HDC>(c.hdc), font);
        wchar_t got[64] = {};
        GetTextFaceW(static_cast<HDC>(c.hdc), 64, got);
        SelectObject(static_cast<HDC>(c.hdc), old);
        DeleteObject(font);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got)), face) << weight;
    }
    EXPECT_GT(c.MeasureUIText("Battery 87%", 13, 700), c.MeasureUIText("Battery 87%", 13, 400));
    EXPECT_GT(c.MeasureUIText("A&B", 13, 400), c.MeasureUIText("AB", 13, 400) + 3);
}

TEST(WinDrawing, AlphaPathCoversOnlyTheGlyphs) {
    canvas c = blankCanvas(120, 40);
    c.DrawTextAlpha("", "Hello", 20, 10, 80, 20, 14, 600, 0, {255, 0, 0, 255});
    int ink = 0;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            const uint8_t* p = &c.pixels[size_t(x + y * c.w) * 4];
            if (!p[3]) continue;
            ink++;
            EXPECT_TRUE(x >= 20 && x < 102 && y >= 10 && y < 32) << x << "," << y;
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[0] | p[1], 0);
        }
    EXPECT_GT(ink, 40);
    canvas a = blankCanvas(120, 40), b = blankCanvas(120, 40);
    a.DrawTextAlpha("", "Hello", 10.7f, 10.2f, 80, 20, 14, 400, 0, {255, 255, 255, 255});
    b.DrawTextAlpha("", "Hello", 10, 10, 80, 20, 14, 400, 0, {255, 255, 255, 255});
    EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin()));
    // The direct path lets GDI write the colour channels itself.
    canvas d = blankCanvas(120, 40);
    d.Clear({255, 255, 255, 255});
    d.DrawUIText("Hello", 10, 10, 100, 20, 14, 700, {0, 0, 0, 255}, 0);
    int dark = 0;
    for (size_t i = 0; i < d.pixels.size(); i += 4)
        if (d.pixels[i] < 128) dark++;
    EXPECT_GT(dark, 30);
    // The icon font is found by its file; Wine ships neither, and then glyph calls say so.
    std::string root = GetEnv("SystemRoot");
    bool fluent = fs::Exists((root.empty() ? "C:\\Windows" : root) + "\\Fonts\\SegoeIcons.ttf");
    bool mdl2 = fs::Exists((root.empty() ? "C:\\Windows" : root) + "\\Fonts\\segmdl2.ttf");
    EXPECT_EQ(detectFluentIconFont(), fluent ? "Segoe Fluent Icons" : mdl2 ? "Segoe MDL2 Assets" : "");
    EXPECT_EQ(c.DrawFluentGlyph("\xEE\xA5\xA2", 0, 0, 20, 20, 16, {255, 255, 255, 255}), fluent || mdl2);
}

// GDI's side of the text fallback: the letters the embedded face lacks come from a system font that
// has them (GetGlyphIndicesW says so; under Wine the fonts fontconfig lists are the system's), and a
// Cyrillic or Han letter is no longer drawn as the missing-glyph box.
TEST(WinDrawing, LettersTheEmbeddedFaceLacksComeFromTheSystemsFonts) {
    canvas c = blankCanvas(4, 4);
    const UIFont ui = resolveUIFont(600);
    EXPECT_FALSE(textport::covers(ui.Face, ui.Weight, U'\u0416'));
    EXPECT_TRUE(textport::covers(ui.Face, ui.Weight, U'A'));
    EXPECT_FALSE(textport::covers("No Such Face Anywhere", 400, U'A')) << "a face the system lacks covers nothing";
    for (const char* name : {"Клавиатура", "עכבר", "罗技鼠标"}) {
        SCOPED_TRACE(name);
        std::u32string text;
        for (size_t pos = 0; pos < std::string_view(name).size();)
            text.push_back(utf::Decode(name, pos));
        for (const auto& r : layoutLine(c, ui.Face, text, 14, ui.Weight, true)) {
            EXPECT_NE(r.Face, ui.Face);
            for (char32_t cp : r.Text)
                EXPECT_TRUE(textport::covers(r.Face, ui.Weight, cp)) << r.Face;
        }
    }
    auto draw = [](std::string_view t) {
        canvas k = blankCanvas(60, 40);
        k.DrawUIText(t, 4, 4, 50, 30, 20, 600, {255, 255, 255, 255}, 0);
        return std::vector<uint8_t>(k.pixels.begin(), k.pixels.end());
    };
    const auto box = draw("\uE000");  // private use: the face's missing-glyph box
    EXPECT_NE(draw("\u0416"), box);
    EXPECT_NE(draw("\u65E5"), box);
}

// The icon at the shell's sizes: the 32-pixel white mark, and the 16-pixel dark one for a light
// taskbar, each exactly the native program's premultiplied image kept as a golden file.
TEST(WinDrawing, TrayIconMatchesTheNativeRendering) {
    struct Case {
        bool dark;
        int size;
        const char* golden;
    };
    for (const Case& tc : {Case{false, 32, "tray_premultiplied"}, Case{true, 16, "tray16_dark_premultiplied"}}) {
        SCOPED_TRACE(tc.golden);
        const int n = tc.size;
        HICON icon = static_cast<HICON>(createTrayBatteryIcon(tc.dark, n));
        ASSERT_NE(icon, nullptr);
        ICONINFO ii{};
        ASSERT_TRUE(GetIconInfo(icon, &ii));
        EXPECT_TRUE(ii.fIcon);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = n;
        bi.bmiHeader.biHeight = -n;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<uint8_t> bits(size_t(n * n * 4));
        HDC screen = GetDC(nullptr);
        int rows = GetDIBits(screen, ii.hbmColor, 0, UINT(n), bits.data(), &bi, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
        DeleteObject(ii.hbmColor);
        DeleteObject(ii.hbmMask);
        DestroyIcon(icon);
        ASSERT_EQ(rows, n);
        auto want = fs::ReadFile(std::string(BEXO_SOURCE_DIR) + "/tests/ui/golden/" + tc.golden + ".png");
        ASSERT_TRUE(want.has_value());
        auto img = DecodePNG(std::span(reinterpret_cast<const uint8_t*>(want->data()), want->size()));
        ASSERT_TRUE(img.has_value());
        ASSERT_EQ(img->W, n);
        int off = 0;
        for (size_t i = 0; i < bits.size(); i += 4) {
            const uint8_t* g = &img->RGBA[i];
            if (bits[i] != g[2] || bits[i + 1] != g[1] || bits[i + 2] != g[0] || bits[i + 3] != g[3]) off++;
        }
        EXPECT_EQ(off, 0);
    }
}

TEST(WinDrawing, ThemeFollowsTheRealRegistry) {
    HKEY key = nullptr;
    std::u16string sub(kPersonalizeKey, kPersonalizeKey + std::char_traits<char>::length(kPersonalizeKey));
    auto wsub = reinterpret_cast<const wchar_t*>(sub.c_str());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wsub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [&](const wchar_t* name, DWORD v) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    };
    set(L"AppsUseLightTheme", 1);
    set(L"SystemUsesLightTheme", 0);
    reg::UserRegistry& registry = reg::CurrentUser();
    EXPECT_TRUE(isAppsLightTheme(registry));
    EXPECT_FALSE(isTaskbarLightTheme(registry));
    EXPECT_TRUE(isEffectiveAppsLightTheme(nullptr));
    EXPECT_FALSE(isEffectiveTaskbarLightTheme(nullptr));
    set(L"SystemUsesLightTheme", 1);
    EXPECT_TRUE(isEffectiveTaskbarLightTheme(nullptr));  // read afresh, nothing cached
    RegDeleteValueW(key, L"AppsUseLightTheme");
    RegDeleteValueW(key, L"SystemUsesLightTheme");
    RegCloseKey(key);
    EXPECT_FALSE(isAppsLightTheme(registry));
    EXPECT_FALSE(isTaskbarLightTheme(registry));
    EXPECT_FALSE(registry.ReadDWORD("Software\\NoSuchBexoKey", "x"));
}

TEST(WinDrawing, GallerySheet) {
    auto sheet = gallery::RenderSheet();
    ASSERT_TRUE(sheet.has_value());
    auto png = EncodePNG(sheet->ToImage());
    ASSERT_TRUE(png.has_value());
    ASSERT_TRUE(fs::CreateDirectories(BEXO_GALLERY_DIR).has_value());
    ASSERT_TRUE(fs::WriteFile(std::string(BEXO_GALLERY_DIR) + "/gallery-win64.png", *png).has_value());
}

}  // namespace
}  // namespace bexo::ui
