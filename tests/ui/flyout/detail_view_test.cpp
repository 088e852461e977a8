#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "battery/brands.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/palette.h"
#include "ui/flyout/detail_fixture.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/device_detail.h"

namespace bexo::ui {
namespace {

using namespace std::chrono_literals;
using battery::DeviceBattery;
using battery::Sample;

constexpr float kW = 364, kH = 508;

std::vector<Sample> fallingTrace(int n, Duration step, int from = 100) {
    std::vector<Sample> s;
    Time t0 = Time::FromCivil(2025, 3, 1, 6, 0, 0);
    for (int i = 0; i < n; i++)
        s.push_back({t0.Add(step * i), from - i});
    return s;
}

class DetailViewTest : public DetailFixture {
protected:
    Palette pal = flyoutPalette(false);
    Time now = Time::FromCivil(2025, 3, 1, 8, 0, 0);

    canvas paint(const DeviceBattery& d, float scale = 1, std::vector<DeviceBattery> devices = {}, float w = kW) {
        fly->scale = scale;
        if (devices.empty()) devices = {d};
        canvas c = blankCanvas(int(w * scale), int(kH * scale));
        fly->renderDeviceDetailScreen(c, d, devices, now, pal);
        return c;
    }
};

void expectRect(const std::optional<rectF>& got, rectF want, const std::string& id) {
    ASSERT_TRUE(got.has_value()) << id;
    EXPECT_NEAR(got->X, want.X, 0.01) << id;
    EXPECT_NEAR(got->Y, want.Y, 0.01) << id;
    EXPECT_NEAR(got->W, want.W, 0.01) << id;
    EXPECT_NEAR(got->H, want.H, 0.01) << id;
}

TEST_F(DetailViewTest, HitAreasSitWhereTheLayoutPutsThemAtEveryScale) {
    DeviceBattery other = device("bt:other", "Other", 50), d = device("bt:desk", "Desk Mouse", 64);
    const float bw = (kW - 28 - 14) / 3;
    for (float scale : {1.0f, 1.25f, 1.5f}) {
        SCOPED_TRACE(scale);
        fly->tileRects[0] = {1, 2, 3, 4};
        paint(d, scale, {other, d});
        EXPECT_TRUE(fly->tileRects.empty());
        expectRect(area("det:back"), {10, 10, 112, 28}, "det:back");
        expectRect(area("exit"), {kW - 58, kH - 33, 44, 28}, "exit");
        // The snapshot index of the device (1 here) is in every action ID.
        const char* verbs[] = {"bar", "alert", "icon", "rename", "link", "hide"};
        for (int i = 0; i < 6; i++) {
            std::string id = std::string("act:") + verbs[i] + ":1";
            expectRect(area(id), {14 + float(i % 3) * (bw + 7), 398 + float(i / 3) * 39, bw, 32}, id);
        }
        // No brand: the "+ Brand" pill ends 6 dp left of the connection pill.
        auto brand = area("det:brand");
        ASSERT_TRUE(brand.has_value());
        EXPECT_NEAR(brand->X + brand->W, kW - 14 - 74 - 6, 0.05);
        EXPECT_NEAR(brand->Y, 13.5, 0.01);
        EXPECT_NEAR(brand->H, 21, 0.01);
        EXPECT_FALSE(area("ren:save") || area("ren:cancel"));
    }
}

TEST_F(DetailViewTest, BrandControlSitsLeftOfTheConnectionOrIsLeftOutWhenItDoesNotFit) {
    DeviceBattery plain = device("bt:a", "Desk Mouse", 64);
    plain.Connection = "";
    paint(plain);
    auto pill = area("det:brand");
    ASSERT_TRUE(pill);
    EXPECT_NEAR(pill->X + pill->W, kW - 14, 0.05) << "without a connection the brand ends at the margin";

    DeviceBattery logi = device("bt:b", "Logitech MX Master 3S", 64);
    ASSERT_EQ(battery::ResolveBrand("", logi).ID, "logitech");
    canvas c = paint(logi);
    auto seal = area("det:brand");
    ASSERT_TRUE(seal);
    EXPECT_NEAR(seal->X + seal->W, kW - 14 - 74 - 6, 0.05);
    EXPECT_NEAR(seal->W, MeasureBrandSeal(c, "logitech", "Logitech", false, 21, 1, true), 0.05);

    // A user who switched the brand off gets the "+ Brand" pill back.
    ASSERT_TRUE(store->SetCustomBrand(logi.ID, "none"));
    paint(logi);
    ASSERT_TRUE(area("det:brand"));
    EXPECT_LT(area("det:brand")->W, seal->W);

    // A panel too narrow for either leaves the control out, hit area included.
    ASSERT_TRUE(store->SetCustomBrand(logi.ID, ""));
    paint(logi, 1, {}, 220);
    EXPECT_FALSE(area("det:brand"));
    paint(plain, 1, {}, 150);
    EXPECT_FALSE(area("det:brand"));
}

int countColour(const canvas& c, Color col, float x0, float y0, float x1, float y1) {
    int n = 0;
    for (int y = std::max(0, int(y0)); y < std::min(c.h, int(std::ceil(y1))); y++)
        for (int x = std::max(0, int(x0)); x < std::min(c.w, int(std::ceil(x1))); x++) {
            const uint8_t* p = &c.pixels[(size_t(y) * size_t(c.w) + size_t(x)) * 4];
            if (p[0] == col.B && p[1] == col.G && p[2] == col.R && p[3] == col.A) n++;
        }
    return n;
}

// Rows and columns of the full-coverage line pixels inside the curve card.
struct inkBox {
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1, n = 0;
};
inkBox curveInk(const canvas& c, Color col) {
    inkBox b;
    for (int y = 154; y < 246; y++)
        for (int x = 14; x < c.w - 14; x++) {
            const uint8_t* p = &c.pixels[(size_t(y) * size_t(c.w) + size_t(x)) * 4];
            if (p[0] == col.B && p[1] == col.G && p[2] == col.R && p[3] == 255) {
                b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
                b.n++;
            }
        }
    return b;
}

TEST_F(DetailViewTest, CurveFillsItsBoxForAFullTraceAndIsAbsentBelowTwoSamples) {
    const float cw = kW - 52;
    DeviceBattery d = device("bt:a", "Desk Mouse", 53);
    d.DischargeTrace = fallingTrace(48, 15min);  // 100 down to 53 over 11 h 45 min
    canvas c = paint(d);
    inkBox b = curveInk(c, pal.Mint);
    ASSERT_GT(b.n, 0);
    // From the first sample at the left edge to the last at the right (its end dot reaches a little
    // further), from the top of the plot to its bottom, never outside the box.
    EXPECT_LE(b.minX, 28);
    EXPECT_GE(b.minX, 25);
    EXPECT_GE(b.maxX, int(26 + cw) - 2);
    EXPECT_LE(b.maxX, int(26 + cw) + 4);
    EXPECT_LE(b.minY, 186);
    EXPECT_GE(b.minY, 180);
    EXPECT_GE(b.maxY, 214);
    EXPECT_LE(b.maxY, 221 + 3);

    // A flat trace lies across the middle of the plot.
    for (auto& s : d.DischargeTrace)
        s.Level = 50;
    b = curveInk(paint(d), pal.Mint);
    ASSERT_GT(b.n, 0);
    EXPECT_NEAR((b.minY + b.maxY) / 2.0, 181 + 3 + 17, 3);

    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        d.DischargeTrace = fallingTrace(n, 15min);
        canvas e = paint(d);
        EXPECT_EQ(curveInk(e, pal.Mint).n, 0);
        // The collecting text sits centred in the chart's place instead.
        int surface = countColour(e, pal.Surface, 26, 188, 26 + cw, 230);
        EXPECT_LT(surface, int(cw * 42)) << "text drawn over the card";
        EXPECT_GT(surface, int(cw * 42) / 2);
    }
}

bool sameOutside(const canvas& a, const canvas& b, rectF keep, rectF band) {
    for (int y = int(band.Y); y < int(band.Y + band.H); y++)
        for (int x = int(band.X); x < int(band.X + band.W); x++) {
            if (x >= keep.X && x < keep.X + keep.W && y >= keep.Y && y < keep.Y + keep.H) continue;
            size_t i = (size_t(y) * size_t(a.w) + size_t(x)) * 4;
            if (!std::equal(&a.pixels[i], &a.pixels[i] + 4, &b.pixels[i])) return false;
        }
    return true;
}

TEST_F(DetailViewTest, LongTextsAreCutInsideTheirBoxes) {
    DeviceBattery d = device("bt:a", "Desk Mouse", 64);
    canvas shortText = paint(d);
    d.Connection = "Bluetooth Low Energy over a very long adapter name";
    d.Name = "A device name far too long for the summary card of the detail screen";
    canvas longText = paint(d);
    // The connection stays inside its 74 dp pill: the rest of the header is unchanged.
    rectF pill{kW - 14 - 74, 13.5f, 74, 21};
    EXPECT_TRUE(sameOutside(shortText, longText, {pill.X - 1, pill.Y - 1, pill.W + 2, pill.H + 2}, {0, 0, kW, 48}));
    EXPECT_FALSE(sameOutside(shortText, longText, {}, {pill.X, pill.Y, pill.W, pill.H}));
    // The name never runs into the level on its right.
    const float rx = 28 + (kW - 56) - 66;
    EXPECT_TRUE(sameOutside(shortText, longText, {0, 0, rx - 6, kH}, {28, 66, kW - 56, 20}));
    EXPECT_FALSE(sameOutside(shortText, longText, {}, {77, 66, rx - 6 - 77, 20}));
}

TEST_F(DetailViewTest, RenameEditorReplacesTheNameWithSaveAndCancelButtons) {
    DeviceBattery d = device("bt:a", "Desk Mouse", 64);
    fly->startInlineRename(d);
    const float iw = kW - 56, cx = 28 + iw - 24, sx = cx - 5 - 24;
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        paint(d, scale);
        expectRect(area("ren:save"), {sx, 66, 24, 24}, "ren:save");
        expectRect(area("ren:cancel"), {cx, 66, 24, 24}, "ren:cancel");
    }
    // The save button lightens while hovered; its check mark stays in the on-accent colour.
    auto fillAt = [&](const canvas& c) {
        const uint8_t* p = &c.pixels[(size_t(67) * size_t(c.w) + size_t(sx + 12)) * 4];
        return Color{p[2], p[1], p[0], p[3]};
    };
    canvas normal = paint(d);
    fly->hoverID = "ren:save";
    canvas hovered = paint(d);
    Color lighter = blendRGB(pal.Accent, {255, 255, 255, 255}, 0.16);
    lighter.A = 255;
    EXPECT_EQ(fillAt(normal), pal.Accent);
    EXPECT_EQ(fillAt(hovered), lighter);
    EXPECT_GT(countColour(normal, pal.OnAccent, sx, 66, sx + 24, 90), 0);
    EXPECT_GT(countColour(hovered, pal.OnAccent, sx, 66, sx + 24, 90), 0);

    // Another device's detail shows no editor.
    DeviceBattery other = device("bt:b", "Other", 10);
    paint(other);
    EXPECT_FALSE(area("ren:save"));
}

TEST(DetailFormat, TraceDuration) {
    struct {
        Duration d;
        const char* want;
    } cases[] = {{59s, ""},
                 {-5min, ""},
                 {1min, "1m"},
                 {59min + 59s, "59m"},
                 {90min, "1h 30m"},
                 {9h + 59min, "9h 59m"},
                 {10h + 30min, "10h"},
                 {2h, "2h"},
                 {25h, "1d 1h"},
                 {48h + 20min, "2d"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatTraceDuration(c.d), c.want) << c.d.count();
}

TEST(DetailFormat, ConfirmedAgeInBothLanguages) {
    Time now = Time::FromCivil(2025, 3, 1, 8, 0, 0);
    struct {
        Duration age;
        const char* en;
        const char* pt;
    } cases[] = {{9s, "Just now", "Agora"}, {10s, "10s ago", "Há 10s"},  {59min + 59s, "59m ago", "Há 59m"},
                 {1h, "1h ago", "Há 1h"},   {-30s, "Just now", "Agora"}, {26h, "26h ago", "Há 26h"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatConfirmedAge(now.Add(-c.age), now, i18n::English), c.en);
        EXPECT_EQ(formatConfirmedAge(now.Add(-c.age), now, i18n::Portuguese), c.pt);
    }
    EXPECT_EQ(formatConfirmedAge(Time(), now, i18n::English), "");
}

int utc(Time) {
    return 0;
}
int brasilia(Time) {
    return -3 * 3600;
}

TEST(DetailFormat, TimeLabelsAddTheMiddleFromTenMinutesAndTheDateFromADay) {
    auto labels = [](Duration span, int (*off)(Time)) {
        std::vector<Sample> s{{Time::FromCivil(2025, 3, 1, 23, 50, 0), 80}, {Time(), 70}};
        s[1].Time = s[0].Time.Add(span);
        return traceTimeLabels(s, off);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(9min, utc), (V{"23:50", "23:59"}));
    EXPECT_EQ(labels(10min, utc), (V{"23:50", "23:55", "00:00"}));
    EXPECT_EQ(labels(24h, utc), (V{"01/03 23:50", "02/03 11:50", "02/03 23:50"}));
    EXPECT_EQ(labels(10min, brasilia), (V{"20:50", "20:55", "21:00"}));
    EXPECT_EQ(labels(1h, [](Time) { return 5 * 3600 + 30 * 60; }), (V{"05:20", "05:50", "06:20"}));
    EXPECT_TRUE(traceTimeLabels(std::vector<Sample>{{Time::FromUnix(100), 1}}, utc).empty());
    EXPECT_EQ(formatTraceTime(Time::FromCivil(2024, 12, 31, 23, 59, 0), true, 3600), "01/01 00:59");
    EXPECT_EQ(formatTraceTime(Time::FromCivil(1969, 12, 31, 22, 5, 0), true, 0), "31/12 22:05");
}

TEST(DetailFormat, DeviceTypeLabels) {
    using battery::DeviceType;
    EXPECT_EQ(deviceTypeLabel(DeviceType::Gamepad, i18n::English), "Controller");
    EXPECT_EQ(deviceTypeLabel(DeviceType::Gamepad, i18n::Portuguese), "Controle");
    EXPECT_EQ(deviceTypeLabel(DeviceType::Earbuds, i18n::Portuguese), "Fones TWS");
    EXPECT_EQ(deviceTypeLabel(DeviceType::Other, i18n::English), "Other");
    EXPECT_EQ(deviceTypeLabel(DeviceType::None, i18n::Portuguese), "Outro");
}

TEST(DetailFormat, StatisticsCells) {
    Time now = Time::FromCivil(2025, 3, 1, 8, 0, 0);
    auto base = [] {
        DeviceBattery d;
        d.ID = "bt:a";
        d.Level = 60;
        d.State = battery::ChargeState::Discharging;
        return d;
    };
    DeviceBattery d = base();
    d.DrainPctPerHr = 0.15;
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[0], "Calibrating…") << "0.15 %/h is not shown";
    d.DrainPctPerHr = 0.16;
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[0], "0.2%/h");
    d.EstMinutes = 90;
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[0], "0.2%/h · ~1.5h");
    d = base();
    d.State = battery::ChargeState::Charging;
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[0], "") << "shown as the dash";
    d = base();
    d.Level = d.LastKnown = -1;
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[0], "");

    d = base();
    d.VoltageMV = 3850;
    d.ConfirmedAt = now.Add(-30s);
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[2], "3.85 V · 30s ago");
    EXPECT_EQ(detailStatValues(d, now, i18n::Portuguese)[2], "3.85 V · Há 30s");
    d.VoltageMV = 0;
    d.ConfirmedAt = Time();
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[2], "");

    // What reading the device cost today, under its protocol; nothing for a device never asked or heard.
    EXPECT_EQ(detailRadioCounts(d, i18n::English), "");
    d.EventsToday = 3;
    EXPECT_EQ(detailRadioCounts(d, i18n::English), "Requests today: 0, events: 3");
    d.RequestsToday = 14;
    EXPECT_EQ(detailRadioCounts(d, i18n::Portuguese), "Pedidos hoje: 14, eventos: 3");

    d.LastChargedAt = now.Add(-3h);
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[1], "Charged 3h ago");

    d.Protocol = "HID++";
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[3], "HID++");
    d.LinkedIDs = {"bt:b"};
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[3], "HID++ · Dual-mode");
    d.Protocol = "";
    EXPECT_EQ(detailStatValues(d, now, i18n::English)[3], "Dual-mode");
}

TEST_F(DetailViewTest, QuickActionLabelsAndAccentFollowTheSettings) {
    DeviceBattery d = device("bt:a", "Desk Mouse", 64);
    auto actions = [&](const config::Store* s, const i18n::Catalogue& cat = i18n::English) {
        std::vector<std::string> out;
        for (const auto& a : detailQuickActions(d, 3, s, cat))
            out.push_back(a.ID + "=" + a.Label + (a.Active ? "*" : "") + (a.Danger ? "!" : ""));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(actions(nullptr), (V{"act:bar:3=Bar*", "act:alert:3=Alert", "act:icon:3=Icon", "act:rename:3=Rename",
                                   "act:link:3=Link", "act:hide:3=Hide!"}));
    ASSERT_TRUE(store->SetShownOnBar(d.ID, false));
    ASSERT_TRUE(store->SetAlertOverride(d.ID, 30));
    d.LinkedIDs = {"bt:b"};
    EXPECT_EQ(actions(store.get()), (V{"act:bar:3=Bar", "act:alert:3=Alert 30%*", "act:icon:3=Icon",
                                       "act:rename:3=Rename", "act:link:3=Unlink*", "act:hide:3=Hide!"}));
    ASSERT_TRUE(store->SetAlertOverride(d.ID, -1));
    EXPECT_EQ(actions(store.get(), i18n::Portuguese),
              (V{"act:bar:3=Barra", "act:alert:3=Silenciado*", "act:icon:3=Ícone", "act:rename:3=Nome",
                 "act:link:3=Desvinc.*", "act:hide:3=Ocultar!"}));
}

TEST(DetailFormat, ActionIDsParseAsAScanWouldAndRefuseOtherShapes) {
    std::string verb;
    EXPECT_EQ(detailids::parseAction("act:bar:12", &verb), 12);
    EXPECT_EQ(verb, "bar");
    EXPECT_EQ(detailids::parseAction("act:hide: +3x"), 3);
    EXPECT_EQ(detailids::parseAction("act:hide:-1"), -1);
    for (const char* bad : {"act:bar", "act:bar:", "act:bar:x", "act:bar:1:2", "act", "act:bar:99999999999"})
        EXPECT_FALSE(detailids::parseAction(bad)) << bad;
}

// Every quick action, carried out on a fresh snapshot through the store.
class DetailActionTest : public DetailFixture {
protected:
    void SetUp() override {
        DetailFixture::SetUp();
        fleet = {device("bt:a", "Desk Mouse", 64), device("bt:b", "Studio Headset", 30, battery::DeviceType::Headset)};
        snap = refresh();
        ASSERT_EQ(snap.size(), 2u);
    }
    std::vector<DeviceBattery> snap;
    int indexOf(const std::string& id) {
        for (size_t i = 0; i < snap.size(); i++)
            if (snap[i].ID == id) return int(i);
        return -1;
    }
    std::string act(const char* verb, const std::string& id) {
        return std::string("act:") + verb + ":" + std::to_string(indexOf(id));
    }
};

TEST_F(DetailActionTest, BarTogglesTheDeviceOnTheTaskbar) {
    int inv = host.invalidations;
    fly->handleDetailAction(act("bar", "bt:a"));
    EXPECT_FALSE(store->IsShownOnBar("bt:a"));
    EXPECT_NE(configText().find("\"bt:a\": true"), std::string::npos);
    EXPECT_EQ(widgetRefreshes, 1);
    EXPECT_GT(host.invalidations, inv);
    fly->handleDetailAction(act("bar", "bt:a"));
    EXPECT_TRUE(store->IsShownOnBar("bt:a"));
}

TEST_F(DetailActionTest, AlertAndIconOpenTheirMenusAndTheChoiceIsStored) {
    host.menuAnswers = {3020, 4002};
    fly->handleDetailAction(act("alert", "bt:a"));
    ASSERT_EQ(host.menusShown.size(), 1u);
    EXPECT_EQ(store->Get().AlertOverrides.at("bt:a"), 20);
    fly->handleDetailAction(act("icon", "bt:a"));
    ASSERT_EQ(host.menusShown.size(), 2u);
    EXPECT_EQ(store->CustomIcon("bt:a"), "headset");
    for (const auto& d : refresh())
        if (d.ID == "bt:a") {
            EXPECT_EQ(d.Type, battery::DeviceType::Headset);
        }
}

TEST_F(DetailActionTest, RenameStartsTheEditorOnTheDevice) {
    fly->handleDetailAction(act("rename", "bt:b"));
    EXPECT_EQ(fly->renamingID, "bt:b");
    EXPECT_EQ(host.timers[kTimerCaretBlink], 530);
}

TEST_F(DetailActionTest, LinkOffersTheOthersAndUnlinkNeedsNoMenu) {
    host.menuAnswers = {5000};
    fly->handleDetailAction(act("link", "bt:a"));
    ASSERT_EQ(host.menusShown.size(), 1u);
    EXPECT_EQ(test::MenuTexts(host.menusShown[0]), std::vector<std::string>{"Studio Headset (Bluetooth)"});
    EXPECT_EQ(store->Get().DeviceLinks, (std::map<std::string, std::string>{{"bt:b", "bt:a"}}));

    snap = refresh();
    ASSERT_EQ(snap.size(), 1u);
    ASSERT_EQ(snap[0].LinkedIDs, std::vector<std::string>{"bt:b"});
    fly->handleDetailAction("act:link:0");
    EXPECT_EQ(host.menusShown.size(), 1u) << "unlinking opens no menu";
    EXPECT_TRUE(store->Get().DeviceLinks.empty());
    EXPECT_EQ(refresh().size(), 2u);
}

TEST_F(DetailActionTest, HideLeavesTheDetailAndTheDeviceGoesAfterTheRefresh) {
    fly->setDetail("bt:a");
    fly->handleDetailAction(act("hide", "bt:a"));
    EXPECT_EQ(fly->expandedID, "");
    EXPECT_EQ(fly->view, Flyout::View::Home);
    EXPECT_TRUE(store->Get().HiddenIDs.count("bt:a"));
    auto after = refresh();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].ID, "bt:b");

    // Hiding another device keeps the open detail.
    fly->setDetail("bt:b");
    snap = after;
    fleet.push_back(device("bt:c", "Pad", 70, battery::DeviceType::Gamepad));
    snap = refresh();
    fly->handleDetailAction(act("hide", "bt:c"));
    EXPECT_EQ(fly->expandedID, "bt:b");
    EXPECT_EQ(fly->view, Flyout::View::Detail);
}

TEST_F(DetailActionTest, AnActionMeansTheDevicePaintedAtItsIndexEvenAfterAReorder) {
    fly->setDetail(snap[0].ID);
    canvas c = blankCanvas(364, 508);
    fly->renderDeviceDetailScreen(c, snap[0], snap, Time::FromUnix(1'700'000'000), flyoutPalette(false));
    const std::string painted = snap[0].ID, other = snap[1].ID;
    mgr->Reorder(0, 1);
    ASSERT_EQ(refresh()[0].ID, other);
    fly->handleDetailAction("act:bar:0");
    EXPECT_FALSE(store->IsShownOnBar(painted));
    EXPECT_TRUE(store->IsShownOnBar(other));
    // An index past the painted list, or a painted device that has gone since, does nothing.
    fly->handleDetailAction("act:bar:2");
    fleet.erase(std::remove_if(fleet.begin(), fleet.end(), [&](auto& d) { return d.ID == painted; }), fleet.end());
    refresh();
    fly->handleDetailAction("act:bar:0");
    EXPECT_FALSE(store->IsShownOnBar(painted));
    EXPECT_TRUE(store->IsShownOnBar(other));
}

TEST_F(DetailActionTest, MalformedOrStaleIDsChangeNothing) {
    std::string before = configText();
    for (const char* id : {"act:bar", "act:bar:x", "act:bar:2", "act:bar:-1", "act:bar:0:1", "act:zap:0", "act::0"}) {
        fly->handleDetailAction(id);
        EXPECT_EQ(configText(), before) << id;
    }
    EXPECT_TRUE(host.menusShown.empty());
    EXPECT_EQ(fly->renamingID, "");
    EXPECT_EQ(widgetRefreshes, 0);
}

}  // namespace
}  // namespace bexo::ui
