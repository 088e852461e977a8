#include <gtest/gtest.h>

#include <map>

#include "config/store.h"
#include "support/fake_registry.h"
#include "support/process.h"
#include "ui/draw/palette.h"

namespace bexo::ui {
namespace {

// A registry holding only the theme values given; anything else is missing.
test::FakeRegistry fakeRegistry(const std::map<std::string, uint32_t>& values) {
    test::FakeRegistry r;
    auto& key = r.keys[kPersonalizeKey];
    for (const auto& [name, v] : values)
        key[name] = reg::Value::Dword(name, v);
    return r;
}

TEST(Palette, ChoiceForEverySettingAndRegistryValue) {
    const std::optional<uint32_t> values[] = {std::nullopt, 0u, 1u, 7u};
    const char* prefs[] = {"auto", "dark", "light", "  Light ", "DARK", "", "sepia"};
    for (const char* pref : prefs) {
        // Written into the file by hand, as a user might, so the store keeps it as it is.
        test::TempDir dir;
        test::WriteText(dir.file("config.json"), std::string("{\"theme\": \"") + pref + "\"}\n");
        auto store = config::Store::LoadFrom(dir.path());
        ASSERT_EQ(store->Get().Theme, pref[0] ? std::string(pref) : "auto");
        for (auto apps : values)
            for (auto sys : values) {
                std::map<std::string, uint32_t> m;
                if (apps) m["AppsUseLightTheme"] = *apps;
                if (sys) m["SystemUsesLightTheme"] = *sys;
                auto reg = fakeRegistry(m);
                std::string p = pref;
                bool forcedLight = p == "light" || p == "  Light ";
                bool forcedDark = p == "dark" || p == "DARK";
                bool wantApps = forcedLight || (!forcedDark && apps.value_or(0) != 0);
                bool wantBar = forcedLight || (!forcedDark && sys.value_or(0) != 0);
                SCOPED_TRACE("pref '" + p + "' apps " + (apps ? std::to_string(*apps) : "missing") + " system " +
                             (sys ? std::to_string(*sys) : "missing"));
                EXPECT_EQ(isEffectiveAppsLightTheme(store.get(), reg), wantApps);
                EXPECT_EQ(isEffectiveTaskbarLightTheme(store.get(), reg), wantBar);
            }
    }
    // Without a store the preference is "auto"; a missing value counts as dark.
    auto appsLight = fakeRegistry({{"AppsUseLightTheme", 1}});
    auto empty = fakeRegistry({});
    EXPECT_TRUE(isEffectiveAppsLightTheme(nullptr, appsLight));
    EXPECT_FALSE(isEffectiveTaskbarLightTheme(nullptr, appsLight));
    EXPECT_FALSE(isEffectiveAppsLightTheme(nullptr, empty));
}

TEST(Palette, Colours) {
    EXPECT_EQ(blendRGB({0x02, 0x84, 0xC7, 255}, {255, 255, 255, 255}, 0.14), (Color{37, 149, 207, 255}));
    EXPECT_EQ(blendRGB({0, 0, 0, 10}, {255, 255, 255, 0}, 0.5), (Color{128, 128, 128, 255}));
    Palette l = flyoutPalette(true), d = flyoutPalette(false);
    EXPECT_TRUE(l.Light);
    EXPECT_FALSE(d.Light);
    // First, a translucent one in the middle, and the last of the 31, in both columns.
    EXPECT_EQ(l.Bg, (Color{0xF5, 0xF4, 0xF0, 255}));
    EXPECT_EQ(d.Bg, (Color{0x13, 0x14, 0x16, 255}));
    EXPECT_EQ(d.HeroBorder, (Color{255, 255, 255, 24}));
    EXPECT_EQ(l.DangerTint, (Color{0xC6, 0x20, 0x20, 20}));
    EXPECT_EQ(l.Accent, (Color{0x02, 0x66, 0x9A, 255}));
    EXPECT_EQ(d.OnAccent, (Color{0x0F, 0x17, 0x2A, 255}));
    EXPECT_EQ(l.SwitchOff, (Color{0x18, 0x18, 0x1B, 125}));
    EXPECT_EQ(d.SwitchOff, (Color{255, 255, 255, 130}));
    EXPECT_EQ(settingsAccentTint(l), (Color{0x02, 0x66, 0x9A, 84}));
    EXPECT_EQ(settingsAccentTint(d), (Color{0x38, 0xBD, 0xF8, 86}));
    EXPECT_EQ(settingsSegColors(d).Track, (Color{0x0F, 0x10, 0x13, 255}));
    EXPECT_EQ(settingsSegColors(l).Selected, (Color{255, 255, 255, 255}));
}

}  // namespace
}  // namespace bexo::ui
