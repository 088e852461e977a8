// The widget's image and the hover card, drawn natively. Every picture is also written to
// build/<folder>/tests/ui-actual/ to look at (taskbar_*.png).
#include <gtest/gtest.h>

#include <cmath>

#include "base/file.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_registry.h"
#include "support/process.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/palette.h"
#include "ui/taskbar/taskbar_tooltip.h"
#include "ui/taskbar/taskbar_widget_core.h"
#include "ui/taskbar/widget_hosts.h"

namespace bexo::ui {
namespace {

using battery::ChargeState;
using battery::DeviceBattery;
using battery::DeviceType;

// Pixels of a straight-alpha canvas inside [x0, x1) x [y0, y1) that are nearly opaque and within tol of
// a colour on every channel.
int countNear(const canvas& c, int x0, int y0, int x1, int y1, Color want, int tol = 28) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(c.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(c.w, x1); ++x) {
            const uint8_t* p = &c.pixels[size_t(y * c.w + x) * 4];
            if (p[3] < 200) continue;
            if (std::abs(p[2] - want.R) <= tol && std::abs(p[1] - want.G) <= tol && std::abs(p[0] - want.B) <= tol) ++n;
        }
    return n;
}

void save(const canvas& c, const std::string& name) {
    const std::string dir = BEXO_UI_ACTUAL_DIR;
    (void)fs::CreateDirectories(dir);
    if (auto png = EncodePNG(c.ToImage())) (void)fs::WriteFile(dir + "/" + name + ".png", *png);
}

// The widget over a strip of taskbar colour, as it looks docked.
canvas widgetOnTaskbar(const std::vector<DeviceBattery>& shown, bool light, bool compact, float s) {
    const SizeI sz = computeSizeForScale(shown, compact, s);
    canvas img = blankCanvas(sz.W, sz.H);
    renderToCanvasEx(img, shown, light, compact, s, false);
    return img;
}

TEST(WidgetImage, CompactShowsTheLowestLevelInItsColour) {
    const Palette p = flyoutPalette(false);
    struct Case {
        std::vector<DeviceBattery> shown;
        Color want, notWant;
    };
    const std::vector<Case> cases = {
        {{DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 60, .State = ChargeState::Discharging},
          DeviceBattery{.ID = "b", .Type = DeviceType::Headset, .Level = 15, .State = ChargeState::Discharging}},
         p.Danger,
         p.Text},
        {{DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 60, .State = ChargeState::Discharging},
          DeviceBattery{.ID = "b", .Type = DeviceType::Headset, .Level = 16, .State = ChargeState::Discharging}},
         p.Text,
         p.Danger},
        {{DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 10, .State = ChargeState::Charging},
          DeviceBattery{.ID = "b", .Type = DeviceType::Headset, .Level = 50, .State = ChargeState::Discharging}},
         p.Accent,
         p.Danger},
        {{}, p.TextMuted, p.Danger},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        canvas c = widgetOnTaskbar(cases[i].shown, false, true, 1);
        ASSERT_EQ(c.w, 72);
        ASSERT_EQ(c.h, 30);
        EXPECT_GT(countNear(c, 32, 0, 72, 30, cases[i].want), 8) << i;
        EXPECT_EQ(countNear(c, 32, 0, 72, 30, cases[i].notWant, 12), 0) << i;
    }
}

TEST(WidgetImage, ItemColoursFollowStateAndLevel) {
    const Palette p = flyoutPalette(false);
    struct Case {
        DeviceBattery d;
        Color icon, text;
    };
    const std::vector<Case> cases = {
        {DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 10, .State = ChargeState::Discharging}, p.Danger,
         p.Danger},
        {DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 25, .State = ChargeState::Discharging}, p.Warn,
         p.Text},
        {DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 80, .State = ChargeState::Discharging}, p.Text,
         p.Text},
        {DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 100, .State = ChargeState::Full}, p.Good, p.Text},
        {DeviceBattery{.ID = "a", .Type = DeviceType::Mouse, .Level = 40, .State = ChargeState::Charging}, p.Accent,
         p.Text},
        {DeviceBattery{
             .ID = "a", .Type = DeviceType::Mouse, .Level = -1, .LastKnown = 70, .State = ChargeState::Sleeping},
         p.TextMuted, p.TextMuted},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        canvas c = widgetOnTaskbar({cases[i].d}, false, false, 2);
        // At scale 2 the icon box is x 72..102, the percentage from x 110.
        EXPECT_GT(countNear(c, 72, 0, 102, 60, cases[i].icon), 4) << i << " icon";
        EXPECT_GT(countNear(c, 110, 0, 160, 60, cases[i].text), 4) << i << " text";
    }
}

TEST(WidgetImage, EveryPixelTakesTheMouseAndTheLogoFollowsTheTaskbarTheme) {
    const std::vector<DeviceBattery> shown = {
        {.ID = "a", .Type = DeviceType::Mouse, .Level = 80, .State = ChargeState::Discharging},
        {.ID = "b", .Type = DeviceType::Keyboard, .Level = 100, .State = ChargeState::Full}};
    for (bool light : {false, true}) {
        canvas c = widgetOnTaskbar(shown, light, false, 1);
        int clear = 0;
        for (int i = 3; i < c.w * c.h * 4; i += 4)
            clear += c.pixels[size_t(i)] == 0;
        EXPECT_EQ(clear, 0) << "a fully transparent pixel lets clicks through";
        const Color logo = light ? Color{24, 24, 24, 255} : Color{255, 255, 255, 255};
        EXPECT_GT(countNear(c, 6, 5, 26, 25, logo, 6), 40) << light;
    }
}

TEST(WidgetImage, SheetOfBothModesThemesAndScales) {
    const std::vector<DeviceBattery> fleet = {
        {.ID = "m", .Type = DeviceType::Mouse, .Level = 82, .State = ChargeState::Discharging},
        {.ID = "k", .Type = DeviceType::Keyboard, .Level = 24, .State = ChargeState::Discharging},
        {.ID = "h", .Type = DeviceType::Headset, .Level = 100, .State = ChargeState::Full},
        {.ID = "e", .Type = DeviceType::Earbuds, .Level = 9, .State = ChargeState::Discharging},
        {.ID = "g", .Type = DeviceType::Gamepad, .Level = 55, .State = ChargeState::Charging}};
    for (float s : {1.0f, 1.5f}) {
        for (bool light : {false, true}) {
            const auto shown = taskbarDevicesToShow(fleet, nullptr);
            const Color bar = light ? Color{238, 238, 238, 255} : Color{32, 32, 32, 255};
            const SizeI normal = computeSizeForScale(shown, false, s);
            canvas sheet = blankCanvas(normal.W + int(100 * s), int(48 * s), bar);
            canvas a = widgetOnTaskbar(shown, light, false, s);
            canvas b = widgetOnTaskbar(shown, light, true, s);
            // Composite over the bar the way the layered window appears.
            auto over = [&](const canvas& src, int ox, int oy) {
                for (int y = 0; y < src.h; ++y)
                    for (int x = 0; x < src.w; ++x) {
                        const uint8_t* sp = &src.pixels[size_t(y * src.w + x) * 4];
                        uint8_t* dp = &sheet.pixels[size_t((y + oy) * sheet.w + x + ox) * 4];
                        const float al = float(sp[3]) / 255;
                        for (int k = 0; k < 3; ++k)
                            dp[k] = uint8_t(std::lround(float(sp[k]) * al + float(dp[k]) * (1 - al)));
                    }
            };
            over(a, 0, int(9 * s));
            over(b, normal.W + int(20 * s), int(9 * s));
            char name[64];
            std::snprintf(name, sizeof name, "taskbar_widget_%s_%d", light ? "light" : "dark", int(96 * s));
            save(sheet, name);
            EXPECT_EQ(a.w, int(298 * s));
        }
    }
}

TEST(TooltipText, StatusLineByStateAndConnection) {
    struct Case {
        ChargeState state;
        std::string conn, en, pt;
    };
    for (const Case& c : std::vector<Case>{
             {ChargeState::Charging, "", "Charging", "Carregando"},
             {ChargeState::Full, "USB", "Full charge \u00b7 USB", "Carga completa \u00b7 USB"},
             {ChargeState::Sleeping, "", "Standby", "Em espera"},
             {ChargeState::Offline, "", "Disconnected", "Desconectado"},
             {ChargeState::Unknown, "", "No telemetry", "Sem leitura"},
             {ChargeState::Discharging, "  Bluetooth LE ", "Active \u00b7 Bluetooth LE", "Em uso \u00b7 Bluetooth LE"},
             {ChargeState::Discharging, "   ", "Active", "Em uso"},
             {ChargeState::None, "", "Active", "Em uso"},
         }) {
        DeviceBattery d{.ID = "a", .Name = "a", .Type = DeviceType::Mouse, .Level = 50, .State = c.state};
        d.Connection = c.conn;
        EXPECT_EQ(tooltipStatusLine(d, i18n::English), c.en);
        EXPECT_EQ(tooltipStatusLine(d, i18n::Portuguese), c.pt);
    }
}

TEST(TooltipCard, WidthStaysBetweenItsBounds) {
    for (float s : {1.0f, 1.5f}) {
        DeviceBattery shortName{
            .ID = "x", .Name = "x", .Type = DeviceType::Mouse, .Level = 5, .State = ChargeState::Discharging};
        shortName.Name = "M";
        EXPECT_FLOAT_EQ(tooltipMeasureWidth(s, shortName, nullptr), 176 * s);
        DeviceBattery longName{
            .ID = "x", .Name = "x", .Type = DeviceType::Mouse, .Level = 100, .State = ChargeState::Discharging};
        longName.Name = "Logitech G Pro X Superlight 2 Dex Wireless Gaming Mouse (second receiver)";
        EXPECT_FLOAT_EQ(tooltipMeasureWidth(s, longName, nullptr), 276 * s);
        DeviceBattery mid{
            .ID = "x", .Name = "x", .Type = DeviceType::Headset, .Level = 50, .State = ChargeState::Discharging};
        mid.Name = "Arctis Nova 7 Wireless";
        const float w = tooltipMeasureWidth(s, mid, nullptr);
        EXPECT_GT(w, 176 * s);
        EXPECT_LT(w, 276 * s);
    }
}

TEST(TooltipCard, PlacementInsideTheWorkArea) {
    const RectI work{0, 0, 1920, 1040};
    struct Case {
        int ax, ay;
        RectI want;
    };
    for (const Case& c : std::vector<Case>{
             {1000, 1045, {1000 - 100, 1045 - 50 - 8, 1100, 1045 - 8}},  // centred above the widget
             {1900, 1045, {1920 - 8 - 200, 987, 1920 - 8, 1037}},        // held 8 px off the right edge
             {20, 1045, {8, 987, 208, 1037}},                            // and off the left edge
         })
        EXPECT_EQ(placeTooltip(c.ax, c.ay, 200, 50, 8, work), c.want) << c.ax;
    // A taskbar at the top: the work area starts below it, and the card 8 px below that.
    EXPECT_EQ(placeTooltip(1000, 5, 300, 75, 12, {0, 48, 2880, 1620}), (RectI{850, 60, 1150, 135}));
}

TEST(TooltipCard, ShowUsesTheMonitorsWorkAreaOrThePrimaryOne) {
    test::RecordingTooltipHost host;
    bexo::test::FakeRegistry registry;
    TaskbarTooltip tip(host, nullptr, registry);
    EXPECT_EQ(host.light, false);
    const MonitorRef mon = reinterpret_cast<MonitorRef>(uintptr_t(7));
    host.workAreas[mon] = {1920, 0, 3840, 1040};
    DeviceBattery d{.ID = "a", .Name = "a", .Type = DeviceType::Mouse, .Level = 50, .State = ChargeState::Discharging};
    tip.ShowForDevice(3830, 1045, mon, 0, d);  // scale 0 counts as 1
    EXPECT_TRUE(tip.IsVisible());
    EXPECT_EQ(host.rc.Right, 3840 - 8);
    EXPECT_EQ(host.rc.Height(), 50);
    EXPECT_EQ(host.repaints, 1);
    // No monitor, or one whose information cannot be read: the primary work area.
    tip.ShowForDevice(3830, 1045, nullptr, 1.5f, d);
    EXPECT_EQ(host.rc.Right, 1920 - 12);
    EXPECT_EQ(host.rc.Height(), 75);
    tip.ShowForDevice(3830, 1045, reinterpret_cast<MonitorRef>(uintptr_t(8)), 1, d);
    EXPECT_EQ(host.rc.Right, 1920 - 8);
    tip.Hide();
    EXPECT_FALSE(host.visible);
    EXPECT_FALSE(tip.IsVisible());
}

TEST(TooltipCard, ColoursAndTheBrandMark) {
    bexo::test::TempDir dir;
    auto store = config::Store::LoadFrom(dir.file("Bexo"));
    for (bool light : {false, true}) {
        const Palette p = flyoutPalette(light);
        struct Case {
            DeviceBattery d;
            Color pct;
            const char* file;
        };
        DeviceBattery noLevel{
            .ID = "n", .Name = "n", .Type = DeviceType::Headset, .Level = -1, .State = ChargeState::Unknown};
        noLevel.Name = "Cloud Alpha Wireless";
        DeviceBattery low{
            .ID = "l", .Name = "l", .Type = DeviceType::Mouse, .Level = 12, .State = ChargeState::Discharging};
        low.Name = "Razer Viper V2 Pro";
        low.Connection = "2.4 GHz";
        DeviceBattery charging{
            .ID = "c", .Name = "c", .Type = DeviceType::Keyboard, .Level = 64, .State = ChargeState::Charging};
        charging.Name = "Keychron K3 Max with a name long enough to be cut";
        DeviceBattery full{
            .ID = "f", .Name = "f", .Type = DeviceType::Earbuds, .Level = 100, .State = ChargeState::Full};
        full.Name = "AirPods Pro";
        for (const Case& c : std::vector<Case>{{noLevel, p.TextMuted, "nolevel"},
                                               {low, p.Danger, "low"},
                                               {charging, p.Accent, "charging"},
                                               {full, p.Good, "full"}}) {
            for (float s : {1.0f, 1.5f}) {
                const int W = int(tooltipMeasureWidth(s, c.d, store.get()));
                canvas cv = blankCanvas(W, int(50 * s));
                renderTooltipToCanvas(cv, light, c.d, s, store.get());
                EXPECT_GT(countNear(cv, W - int(60 * s), 0, W, cv.h, c.pct), 10) << c.file << " " << light;
                char name[80];
                std::snprintf(name, sizeof name, "taskbar_tooltip_%s_%s_%d", c.file, light ? "light" : "dark",
                              int(96 * s));
                save(cv, name);
            }
        }
    }
    // The mark follows the name only when at least 36 dp of name fit beside it: a one-letter name gets
    // none, so the card is the same as with the mark switched off.
    auto card = [&](const std::string& name, const std::string& brand) {
        DeviceBattery d{
            .ID = "r", .Name = "r", .Type = DeviceType::Mouse, .Level = 50, .State = ChargeState::Discharging};
        d.Name = name;
        (void)store->SetCustomBrand("r", brand);
        canvas cv = blankCanvas(176, 50);
        renderTooltipToCanvas(cv, false, d, 1, store.get());
        return cv.ToImage().RGBA;
    };
    EXPECT_EQ(card("X", "razer"), card("X", "none"));
    EXPECT_NE(card("Viper V2 Pro", "razer"), card("Viper V2 Pro", "none"));
}

}  // namespace
}  // namespace bexo::ui
