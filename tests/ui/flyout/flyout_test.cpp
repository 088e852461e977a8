#include "ui/flyout/flyout.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_clock.h"
#include "support/fake_flyout_host.h"
#include "support/list_manager.h"
#include "support/process.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/palette.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/hidden_ids.h"
#include "ui/flyout/home_ids.h"
#include "ui/flyout/panel_ids.h"
#include "ui/flyout/settings_ids.h"

namespace bexo::ui {
namespace {

using namespace std::chrono_literals;
using battery::DeviceBattery;

// Mouse number i of a fleet. The manager sorts equal ranks by name: the numbered names keep the order.
DeviceBattery dev(int i, int64_t level, battery::ChargeState state = battery::ChargeState::Discharging) {
    return {.ID = Sprintf("hid:%04X:0001", i),
            .Name = Sprintf("Dev %02d", i),
            .Type = battery::DeviceType::Mouse,
            .Level = level,
            .LastKnown = level,
            .State = state};
}

std::vector<DeviceBattery> fleet(int n) {
    std::vector<DeviceBattery> out;
    for (int i = 0; i < n; i++)
        out.push_back(dev(i, 90 - i));  // the last one is the lowest
    return out;
}

// A flyout over a recording host and a manager whose only source answers the test's devices.
class FlyoutTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    std::vector<DeviceBattery> devices;
    std::unique_ptr<battery::Manager> mgr;
    test::FakeFlyoutHost host;
    int quits = 0, widgetRefreshes = 0, hides = 0;
    std::unique_ptr<Flyout> fly;

    void SetUp() override {
        i18n::Apply("en");
        host.primaryWork = {0, 0, 1920, 1040};
    }

    void load(std::vector<DeviceBattery> list) {
        devices = std::move(list);
        mgr = test::ManagerOverList(store.get(), clock, tmp.file("run/status.json"), devices);
        mgr->Refresh();
        fly = std::make_unique<Flyout>(host, mgr.get(), store.get(),
                                       Flyout::Callbacks{[this] { quits++; }, {}, [this] { widgetRefreshes++; }});
        fly->onHide = [this] { hides++; };
    }

    // Opens the panel, runs the animation out and paints one frame of the window's size.
    void openAndPaint() {
        fly->Show();
        host.Advance(200ms);
        fly->OnTimer(kTimerOpenAnimation);
        paint();
    }
    void paint() {
        auto c = blankCanvas(host.ClientWidth(), host.ClientHeight());
        fly->PaintTo(c);
    }
    std::vector<std::string> hitIDs() const {
        std::vector<std::string> ids;
        for (const auto& a : fly->hitAreas)
            ids.push_back(a.ID);
        return ids;
    }
    const hitArea* area(const std::string& id) const {
        for (const auto& a : fly->hitAreas)
            if (a.ID == id) return &a;
        return nullptr;
    }
    void click(const std::string& id) {
        const hitArea* a = area(id);
        ASSERT_NE(a, nullptr) << id;
        float x = a->R.X + a->R.W / 2, y = a->R.Y + a->R.H / 2;
        fly->OnMouseMove(x, y);
        fly->OnLButtonDown(x, y);
        fly->OnLButtonUp(x, y);
    }
};

TEST(FlyoutHeight, FollowsTheDeviceCountUpToTheLimit) {
    struct Case {
        int n;
        bool expanded;
        float h, overflow;
    } cases[] = {
        {0, false, 182, 0}, {1, false, 188, 0}, {2, false, 308, 0}, {3, false, 308, 0},
        {4, false, 428, 0}, {5, false, 428, 0}, {6, false, 540, 8}, {30, false, 540, 1448},
        {5, true, 508, 0},  {0, true, 182, 0},  {30, true, 508, 0},
    };
    for (const auto& c : cases) {
        DesiredHeight d = flyoutDesiredHeightEx(c.n, c.expanded);
        EXPECT_EQ(d.H, c.h) << c.n << " " << c.expanded;
        EXPECT_EQ(d.Overflow, c.overflow) << c.n << " " << c.expanded;
    }
}

TEST_F(FlyoutTest, SitsInTheBottomRightCornerOfTheWorkAreaAtEveryScale) {
    load(fleet(5));  // 428 dp tall
    struct Case {
        int dpi;
        int w, h, margin;
    } cases[] = {{96, 364, 428, 12}, {120, 455, 535, 15}, {144, 546, 642, 18}, {72, 364, 428, 12}};
    for (const auto& c : cases) {
        host.dpi = c.dpi;
        int x = 0, y = 0;
        fly->repositionAndResize(true, &x, &y);
        ASSERT_TRUE(host.lastPos);
        EXPECT_EQ(host.lastPos->w, c.w) << c.dpi;
        EXPECT_EQ(host.lastPos->h, c.h) << c.dpi;
        EXPECT_EQ(x, 1920 - c.w - c.margin) << c.dpi;
        EXPECT_EQ(y, 1040 - c.h - c.margin) << c.dpi;
        EXPECT_EQ(host.lastPos->flags, kPosShowWindow);
    }
    // Without a DPI from the system the panel keeps scale 1.
    host.dpi = 0;
    fly->repositionAndResize(false);
    EXPECT_EQ(fly->scale, 1.0f);
    EXPECT_EQ(host.lastPos->flags, kPosNoActivate);

    // The anchor monitor's work area when it has one; the primary one when its info fails.
    host.dpi = 96;
    int mon = 0;
    host.monitorWork[&mon] = {1920, 0, 3840, 1080};
    fly->anchorMonitorH = &mon;
    fly->repositionAndResize(false);
    EXPECT_EQ(host.lastPos->x, 3840 - 364 - 12);
    EXPECT_EQ(host.lastPos->y, 1080 - 428 - 12);
    int gone = 0;
    fly->anchorMonitorH = &gone;
    fly->repositionAndResize(false);
    EXPECT_EQ(host.lastPos->x, 1920 - 364 - 12);

    // A work area smaller than the panel keeps it 12 dp inside the top-left corner.
    host.primaryWork = {100, 50, 300, 200};
    fly->anchorMonitorH = nullptr;
    fly->repositionAndResize(false);
    EXPECT_EQ(host.lastPos->x, 112);
    EXPECT_EQ(host.lastPos->y, 62);
}

TEST_F(FlyoutTest, LayoutOfTheHomeViewForFleetsOfEverySize) {
    struct Case {
        int n;
        std::vector<std::string> ids;  // hit areas in the order they are added
    } cases[] = {
        {0, {"refresh", "config", "exit"}},
        {1, {"row:0", "refresh", "config", "exit"}},
        {5, {"row:4", "row:0", "row:1", "row:2", "row:3", "refresh", "config", "exit"}},
    };
    for (const auto& c : cases) {
        load(fleet(c.n));
        openAndPaint();
        SCOPED_TRACE(c.n);
        const float W = 364;
        EXPECT_EQ(hitIDs(), c.ids);
        EXPECT_EQ(fly->tileRects.size(), size_t(c.n));
        EXPECT_EQ(area("config")->R, (rectF{W - 14 - 28, 10, 28, 28}));
        EXPECT_EQ(area("refresh")->R, (rectF{W - 14 - 28 - 6 - 28, 10, 28, 28}));
        float H = float(host.ClientHeight());
        EXPECT_EQ(area("exit")->R, (rectF{W - 14 - 44, H - 38 + 5, 44, 28}));
        if (c.n == 0) continue;
        // The hero is the lowest device (the last one) and spans the content width.
        int hero = c.n - 1;
        EXPECT_EQ(fly->tileRects[hero], (rectF{14, 52, W - 28, 90}));
        if (c.n == 5) {
            const float half = (W - 28 - 10) / 2;
            EXPECT_EQ(fly->tileRects[0], (rectF{14, 152, half, 110}));
            EXPECT_EQ(fly->tileRects[1], (rectF{14 + half + 10, 152, half, 110}));
            EXPECT_EQ(fly->tileRects[2], (rectF{14, 272, half, 110}));
            EXPECT_EQ(fly->tileRects[3], (rectF{14 + half + 10, 272, half, 110}));
            EXPECT_EQ(fly->maxScrollY, 0);
        }
    }
    // Four devices: a lone last device gets the full width.
    load(fleet(4));
    openAndPaint();
    EXPECT_EQ(fly->tileRects[2], (rectF{14, 272, 364 - 28, 110}));
}

TEST_F(FlyoutTest, ALongFleetScrollsAndOnlyTheCardsInTheBandAreClickable) {
    load(fleet(30));
    host.dpi = 144;
    openAndPaint();
    const float s = 1.5f;
    // 14 rows under the hero: 90 + 10 + 15 * 110 + 14 * 10 + 98 dp, of which 540 show.
    EXPECT_FLOAT_EQ(fly->maxScrollY, (90 + 10 + 15 * 110 + 14 * 10 + 98 - 540) * s);
    EXPECT_EQ(host.ClientHeight(), 810);
    EXPECT_EQ(fly->tileRects.size(), 30u);
    auto rows = [&] {
        int n = 0;
        for (const auto& a : fly->hitAreas)
            n += a.ID.rfind("row:", 0) == 0;
        return n;
    };
    // The hero and the first three rows are in the band; the rest only have their rectangles.
    EXPECT_EQ(rows(), 1 + 2 * 3);
    EXPECT_TRUE(area("row:29"));
    EXPECT_FALSE(area("row:28"));

    // Scrolled to the end: the last row sits 8 dp above the footer, the hero is gone.
    for (int i = 0; i < 100; i++)
        fly->OnMouseWheel(-120);
    EXPECT_FLOAT_EQ(fly->scrollY, fly->maxScrollY);
    paint();
    EXPECT_FALSE(area("row:29"));
    ASSERT_TRUE(area("row:28"));
    const hitArea* last = area("row:28");
    EXPECT_NEAR(last->R.Y + last->R.H, float(host.ClientHeight()) - 38 * s - 8 * s, 0.01);
    // The header and footer are added last and win over cards beneath them.
    EXPECT_EQ(hitIDs().back(), "exit");
    EXPECT_EQ(fly->hitTest(area("config")->R.X + 1, area("config")->R.Y + 1), "config");
}

TEST(HitIDs, EachMakerWritesTheTextItsParserReads) {
    EXPECT_EQ(homeids::row(3), "row:3");
    EXPECT_EQ(homeids::parseRow(homeids::row(-7)), -7);
    EXPECT_EQ(detailids::action(detailids::kHide, 12), "act:hide:12");
    std::string verb;
    EXPECT_EQ(detailids::parseAction(detailids::action(detailids::kRename, 4), &verb), 4);
    EXPECT_EQ(verb, detailids::kRename);
    EXPECT_EQ(hiddenids::unhideOne(5), "cfg:unhideone:5");
    EXPECT_EQ(hiddenids::parseUnhideOne(hiddenids::unhideOne(5)), 5);
    EXPECT_FALSE(hiddenids::parseUnhideOne(homeids::row(5)));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(settingsids::parseTab(settingsids::tab(i)), i);
    EXPECT_EQ(settingsids::tab(2), "cfg:tab:2");
    for (const char* bad : {"cfg:tab:3", "cfg:tab:-1", "cfg:tab:", "cfg:tab:1 ", "row:1"})
        EXPECT_FALSE(settingsids::parseTab(bad)) << bad;
}

TEST_F(FlyoutTest, OverlappingHitAreasGoToTheOneAddedLast) {
    load({});
    fly->hitAreas = {{"row:0", {0, 0, 100, 100}}, {"config", {50, 50, 20, 20}}};
    EXPECT_EQ(fly->hitTest(60, 60), "config");
    EXPECT_EQ(fly->hitTest(70, 70), "config");  // edges count as inside
    EXPECT_EQ(fly->hitTest(10, 10), "row:0");
    EXPECT_EQ(fly->hitTest(100, 100), "row:0");
    EXPECT_EQ(fly->hitTest(100.5f, 10), "");
}

TEST_F(FlyoutTest, TheHeroIsTheDeviceMostInNeedOfCharging) {
    load({});
    auto none = [](int i) {
        auto d = dev(i, -1, battery::ChargeState::Unknown);
        d.LastKnown = -1;
        return d;
    };
    struct Case {
        std::vector<DeviceBattery> list;
        int hero;
    } cases[] = {
        {{}, -1},
        {{dev(0, 40), dev(1, 40)}, 0},
        {{none(0), dev(1, 80), none(2)}, 1},
        {{none(0), none(1)}, 0},
        {{dev(0, 50), dev(1, 20, battery::ChargeState::Charging), dev(2, 30)}, 1},
        {{dev(0, 50), dev(1, 0, battery::ChargeState::Offline)}, 1},
    };
    for (const auto& c : cases) {
        auto [i, open] = fly->pickHeroIndex(c.list);
        EXPECT_EQ(i, c.hero);
        EXPECT_FALSE(open);
    }
    fly->setDetail(dev(2, 0).ID);
    EXPECT_EQ(fly->pickHeroIndex({dev(0, 10), dev(1, 50), dev(2, 90)}), (std::pair<int, bool>{2, true}));
}

TEST(HomeViewRules, BadgesStatusLinesAndColours) {
    i18n::Apply("en");
    Palette p = flyoutPalette(false);
    using namespace battery;
    using enum ChargeState;
    struct Case {
        DeviceBattery dev;
        std::string badge;
        Color badgeColor, levelColor, barColor;
        std::string sub;
    } cases[] = {
        {{.Level = 12, .LastKnown = 12, .State = Discharging}, "Active", p.Danger, p.Danger, p.Danger, "Active"},
        {{.Connection = "USB", .Level = 12, .LastKnown = 12, .State = Charging},
         "Charging",
         p.Accent,
         p.Text,
         p.Accent,
         "Charging · USB"},
        {{.Connection = "Bluetooth", .Level = 30, .LastKnown = 30, .State = Discharging},
         "Active",
         p.TextMuted,
         p.Text,
         p.Warn,
         "Bluetooth"},
        {{.Level = 31, .LastKnown = 31, .State = Discharging}, "Active", p.TextMuted, p.Text, p.LevelInk, "Active"},
        {{.Level = -1, .LastKnown = 55, .State = Discharging},
         "Active",
         p.TextMuted,
         p.TextMuted,
         p.Inactive,
         "Active"},
        {{.Level = -1, .LastKnown = -1, .State = Unknown},
         "No telemetry",
         p.TextMuted,
         p.TextMuted,
         p.Inactive,
         "Active"},
        {{.Level = 100, .LastKnown = 100, .State = Full}, "Full", p.Good, p.Text, p.Good, "Full charge"},
        {{.Level = -1, .LastKnown = 40, .State = Offline},
         "Disconnected",
         p.TextMuted,
         p.TextMuted,
         p.Inactive,
         "Disconnected"},
        {{.Level = 60, .LastKnown = 60, .State = Sleeping}, "Standby", p.TextMuted, p.TextMuted, p.Inactive, "Standby"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badge + " " + c.sub + " " + std::to_string(c.dev.Level));
        auto [label, colour] = bentoTileBadge(c.dev, p);
        EXPECT_EQ(label, c.badge);
        EXPECT_EQ(colour, c.badgeColor);
        EXPECT_EQ(tileLevelTextColor(c.dev, p), c.levelColor);
        EXPECT_EQ(tileLevelBarColor(c.dev, p), c.barColor);
        EXPECT_EQ(bentoTileSub(c.dev), c.sub);
    }
    // The status line falls back to the protocol; earbuds get the TWS badge whatever their state.
    const DeviceBattery proto{.Level = 50, .LastKnown = 50, .State = Discharging, .Protocol = "HID++"};
    EXPECT_EQ(bentoTileSub(proto), "HID++");
    const DeviceBattery buds{.Level = 80,
                             .LastKnown = 80,
                             .SubBatteries = {{"Left", 80, false}, {"Right", 75, false}, {"Case", 40, true}},
                             .State = Charging};
    EXPECT_EQ(bentoTileBadge(buds, p), (std::pair<std::string, Color>{"TWS", p.Good}));
    // The hero's bar turns from Warn to Mint above 35 %; its chart is red at 15 % and below.
    EXPECT_EQ(heroLevelBarColor(DeviceBattery{.Level = 35, .LastKnown = 35, .State = Discharging}, p), p.Warn);
    EXPECT_EQ(heroLevelBarColor(DeviceBattery{.Level = 36, .LastKnown = 36, .State = Discharging}, p), p.Mint);
    EXPECT_EQ(heroChartColor(DeviceBattery{.Level = 15, .LastKnown = 15, .State = Discharging}, p), p.Danger);
    EXPECT_EQ(heroChartColor(DeviceBattery{.Level = -1, .LastKnown = -1, .State = Unknown}, p), p.Mint);
    // Full reads "Cheio" in Portuguese.
    i18n::Apply("pt");
    EXPECT_EQ(bentoTileBadge(DeviceBattery{.Level = 100, .LastKnown = 100, .State = Full}, p).first, "Cheio");
    i18n::Apply("en");
}

TEST(HomeViewRules, ALongHeroNameIsCutAndItsLevelKeptWhole) {
    auto c = blankCanvas(546, 300);
    const float s = 1.5f, tw = 200 * s;
    HeroNameLayout shortName = heroNameLayout(c, "MX Master", 42, tw, s);
    EXPECT_EQ(shortName.Name, "MX Master · 42%");
    EXPECT_TRUE(shortName.Suffix.empty());

    std::string name = "Logitech G Pro X Superlight 2 Lightspeed Wireless Gaming Mouse";
    HeroNameLayout cut = heroNameLayout(c, name, 7, tw, s);
    EXPECT_EQ(cut.Suffix, " · 7%");
    float suffixW = c.MeasureUIText(cut.Suffix, 14.5f * s, 700);
    // The name is cut with "…" and the suffix follows what is drawn of it, not the room it had.
    ASSERT_TRUE(cut.Name.ends_with("…"));
    EXPECT_TRUE(name.starts_with(cut.Name.substr(0, cut.Name.size() - std::string("…").size())));
    const float drawn = c.MeasureUIText(cut.Name, 14.5f * s, 700);
    EXPECT_GE(cut.NameW, drawn);
    EXPECT_LE(cut.NameW, drawn + 1 * s);
    EXPECT_FLOAT_EQ(cut.SuffixX, cut.NameW);
    EXPECT_GE(cut.SuffixW, suffixW);                   // the suffix has all the room it needs
    EXPECT_LE(cut.SuffixX + cut.SuffixW, tw + 0.01f);  // and stays inside the text column

    // A column too narrow for both keeps at most 40 dp of name; without a level the name is alone.
    EXPECT_LE(heroNameLayout(c, name, 100, 60 * s, s).NameW, 40 * s);
    HeroNameLayout noLevel = heroNameLayout(c, name, -1, tw, s);
    EXPECT_EQ(noLevel.Name, name);
    EXPECT_TRUE(noLevel.Suffix.empty());
}

TEST_F(FlyoutTest, OpensWithAFadeAndRiseThroughTheAnimationTimer) {
    load(fleet(1));
    fly->Show();
    ASSERT_TRUE(host.visible);
    int targetY = 1040 - 188 - 12;
    EXPECT_EQ(host.lastPos->y, targetY + 14);
    EXPECT_EQ(host.lastPos->flags, kPosNoSize | kPosNoActivate);
    EXPECT_EQ(host.alpha, 0);
    EXPECT_TRUE(host.layered);
    EXPECT_EQ(host.timers[kTimerOpenAnimation], 15);
    EXPECT_EQ(host.foregroundCalls, 1);
    EXPECT_EQ(host.updates, 1);

    host.Advance(60ms);
    fly->OnTimer(kTimerOpenAnimation);
    EXPECT_GT(*host.alpha, 12);
    EXPECT_LT(*host.alpha, 255);
    EXPECT_GT(host.lastPos->y, targetY);
    EXPECT_LT(host.lastPos->y, targetY + 14);

    host.Advance(60ms);
    fly->OnTimer(kTimerOpenAnimation);
    EXPECT_FALSE(fly->animActive);
    EXPECT_FALSE(host.TimerRunning(kTimerOpenAnimation));
    EXPECT_EQ(host.alpha, 255);
    EXPECT_FALSE(host.layered);
    EXPECT_EQ(host.lastPos->y, targetY);

    // Hidden halfway through an opening: the timer stops with it.
    fly->Hide();
    host.Advance(1s);
    fly->Show();
    fly->Hide();
    EXPECT_FALSE(host.TimerRunning(kTimerOpenAnimation));
    EXPECT_FALSE(host.layered);
    EXPECT_FALSE(host.visible);
}

// With the system's animations switched off the panel is simply there: no fade, no timer, opaque.
TEST_F(FlyoutTest, WithoutTheSystemsAnimationsThePanelOpensAtOnce) {
    load(fleet(2));
    host.animations = false;
    fly->Show();
    EXPECT_TRUE(host.visible);
    EXPECT_FALSE(host.TimerRunning(kTimerOpenAnimation));
    EXPECT_FALSE(host.layered);
    EXPECT_TRUE(host.alphaCalls.empty());
    EXPECT_FALSE(fly->animActive);
    ASSERT_TRUE(host.lastPos);
    EXPECT_EQ(host.lastPos->y + host.lastPos->h, 1040 - 12) << "in its place from the start";
}

// A list that scrolls shows a thin thumb at the right edge, as long as the band is to the content and
// moving with the scroll; a list that fits shows none.
TEST(ScrollIndicator, ThumbFollowsTheScroll) {
    EXPECT_FALSE(scrollThumb(48, 502, 364, 0, 0, 1));
    auto top = scrollThumb(48, 502, 364, 0, 200, 1), bottom = scrollThumb(48, 502, 364, 200, 200, 1);
    ASSERT_TRUE(top && bottom);
    EXPECT_FLOAT_EQ(top->Y, 51);
    EXPECT_FLOAT_EQ(bottom->Y + bottom->H, 499);
    EXPECT_NEAR(top->H, 448 * 454 / 654.0f, 0.01f);
    EXPECT_FLOAT_EQ(top->X, 359);
    EXPECT_FLOAT_EQ(top->W, 3);
    // A very long list keeps a thumb big enough to see.
    EXPECT_FLOAT_EQ(scrollThumb(48, 502, 364, 0, 100000, 1)->H, 24);
    EXPECT_FLOAT_EQ(scrollThumb(72, 753, 546, 0, 100000, 1.5f)->H, 36);
}

TEST_F(FlyoutTest, AScrollingHomeViewDrawsItsThumb) {
    load(fleet(12));
    openAndPaint();
    ASSERT_GT(fly->maxScrollY, 0);
    auto c = blankCanvas(host.ClientWidth(), host.ClientHeight());
    auto inkAtEdge = [&] {
        fly->PaintTo(c);
        // The column of the thumb: rows where it is drawn differ from the panel's background.
        const Palette p = flyoutPalette(fly->lightTheme());
        std::vector<int> rows;
        const int x = c.w - int(3.5f * fly->scale);
        for (int y = 0; y < c.h; y++) {
            const uint8_t* px = &c.pixels[size_t(y * c.w + x) * 4];
            if (std::abs(px[2] - p.Bg.R) > 12) rows.push_back(y);
        }
        return rows;
    };
    auto first = inkAtEdge();
    ASSERT_FALSE(first.empty());
    fly->OnMouseWheel(-120 * 20);
    auto later = inkAtEdge();
    ASSERT_FALSE(later.empty());
    EXPECT_GT(later.front(), first.front());
}

// The footer's hint is about the cards: with none it is not shown.
TEST_F(FlyoutTest, TheEmptyPanelHasNoHintToClickACard) {
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        load(fleet(n));
        openAndPaint();
        auto c = blankCanvas(host.ClientWidth(), host.ClientHeight());
        fly->PaintTo(c);
        const Palette p = flyoutPalette(fly->lightTheme());
        int ink = 0;
        for (int y = c.h - 38; y < c.h; y++)
            for (int x = 0; x < c.w - 70; x++) {
                const uint8_t* px = &c.pixels[size_t(y * c.w + x) * 4];
                if (px[0] != p.Bg.B || px[1] != p.Bg.G || px[2] != p.Bg.R) ink++;
            }
        if (n == 0)
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 20);
        fly->Hide();
    }
}

TEST_F(FlyoutTest, AToggleRightAfterAHideLeavesThePanelClosed) {
    load(fleet(2));
    fly->Toggle();
    EXPECT_TRUE(host.visible);
    // The click on the tray icon first deactivates the panel, which hides it...
    fly->OnActivate(false);
    EXPECT_FALSE(host.visible);
    EXPECT_EQ(hides, 1);
    // ...and the toggle of that same click, within 220 ms, does not reopen it.
    host.Advance(219ms);
    fly->Toggle();
    EXPECT_FALSE(host.visible);
    host.Advance(1ms);
    fly->Toggle();
    EXPECT_TRUE(host.visible);
    // A toggle while open hides; a hide of a hidden panel does not call onHide again.
    fly->Toggle();
    EXPECT_FALSE(host.visible);
    fly->Hide();
    EXPECT_EQ(hides, 2);
    // While suppressHide is set, losing activation keeps the panel.
    host.Advance(1s);
    fly->Toggle();
    fly->suppressHide = true;
    fly->OnActivate(false);
    EXPECT_TRUE(host.visible);
}

TEST_F(FlyoutTest, ShowDeviceOnMonitorOpensSwitchesOrClosesTheDetail) {
    load(fleet(3));
    const std::string a = devices[0].ID, b = devices[1].ID;
    fly->ShowDeviceOnMonitor(nullptr, a);
    EXPECT_TRUE(host.visible);
    EXPECT_EQ(fly->expandedID, a);
    EXPECT_EQ(host.ClientHeight(), 508);
    EXPECT_TRUE(fly->animActive);
    fly->OnTimer(kTimerOpenAnimation);
    host.Advance(200ms);
    fly->OnTimer(kTimerOpenAnimation);

    // Another device switches the open panel without an animation.
    size_t timersBefore = host.timerSets.size();
    fly->ShowDeviceOnMonitor(nullptr, b);
    EXPECT_EQ(fly->expandedID, b);
    EXPECT_EQ(host.lastPos->flags, kPosShowWindow);
    EXPECT_EQ(host.timerSets.size(), timersBefore);
    // The same device again closes it, and keeps the detail for next time.
    fly->ShowDeviceOnMonitor(nullptr, b);
    EXPECT_FALSE(host.visible);
    EXPECT_EQ(fly->expandedID, b);
    // Show always comes back to the home view.
    host.Advance(1s);
    fly->Show();
    EXPECT_EQ(fly->expandedID, "");
    EXPECT_EQ(host.ClientHeight(), 308);
}

TEST_F(FlyoutTest, ShowSettingsOpensTheFirstTabAndKeepsTheDetailBehindIt) {
    load(fleet(3));
    fly->settingsTab = 2;
    fly->setDetail(devices[0].ID);
    fly->ShowSettings();
    EXPECT_TRUE(host.visible);
    EXPECT_TRUE(fly->animActive);
    EXPECT_EQ(fly->view, Flyout::View::Settings);
    EXPECT_EQ(fly->settingsTab, 0);
    EXPECT_EQ(fly->expandedID, devices[0].ID);
    // Leaving the settings comes back to that detail.
    fly->handleClick(settingsids::kBack);
    EXPECT_EQ(fly->view, Flyout::View::Detail);
    EXPECT_EQ(host.ClientHeight(), 508);
}

TEST_F(FlyoutTest, UpdateStateAndProgressRepaintOnlyTheOpenSettings) {
    load({});
    fly->SetUpdateState(true, false, std::nullopt);
    EXPECT_EQ(fly->updatePhase, "checking");
    EXPECT_EQ(host.invalidations, 0);  // hidden: nothing to repaint
    fly->SetUpdateState(false, true, std::nullopt);
    EXPECT_EQ(fly->updatePhase, "");
    EXPECT_TRUE(fly->updateChecked);
    fly->ShowSettings();
    int before = host.invalidations;
    fly->SetUpdateState(true, true, std::nullopt);
    fly->SetUpdateProgress("downloading", 40);
    EXPECT_FALSE(fly->updateChecking);  // any phase but "checking" ends the check
    EXPECT_EQ(fly->updateProgress, 40);
    EXPECT_EQ(host.invalidations, before + 2);
    fly->SetUpdateState(false, true, std::nullopt);
    EXPECT_EQ(fly->updatePhase, "downloading");  // only a check's own phase is cleared
    fly->view = Flyout::View::Home;
    fly->SetUpdateProgress("installing", 100);
    EXPECT_EQ(host.invalidations, before + 3);
}

TEST_F(FlyoutTest, ArrowsMoveOverTheCardGridByRowAndColumn) {
    load(fleet(4));  // the hero (the lowest, device 3), a row of devices 0 and 1, device 2 alone below
    openAndPaint();
    auto focus = [&] { return fly->access.FocusKey; };
    const std::string hero = homeids::cardKey(devices[3].ID), a = homeids::cardKey(devices[0].ID),
                      b = homeids::cardKey(devices[1].ID), c = homeids::cardKey(devices[2].ID);
    EXPECT_FALSE(fly->focusCues);
    fly->OnKeyDown(40);  // Down with no focus: the first card
    EXPECT_EQ(focus(), hero);
    EXPECT_TRUE(fly->focusCues);  // the keyboard was used: the ring shows
    fly->OnKeyDown(40);           // from the wide hero to the row below, its left card
    EXPECT_EQ(focus(), a);
    fly->OnKeyDown(39);
    EXPECT_EQ(focus(), b);
    fly->OnKeyDown(39);  // the end of the row: no wrap into the next one
    EXPECT_EQ(focus(), b);
    fly->OnKeyDown(40);  // the lone card below spans both columns
    EXPECT_EQ(focus(), c);
    fly->OnKeyDown(40);
    EXPECT_EQ(focus(), c);
    fly->OnKeyDown(38);
    EXPECT_EQ(focus(), a);  // nearest column of the row above: the left one wins a tie
    fly->OnKeyDown(38);
    EXPECT_EQ(focus(), hero);
    fly->access.FocusKey.clear();
    fly->OnKeyDown(37);  // Left with no focus: the last card
    EXPECT_EQ(focus(), c);

    // A refresh pass that reorders the list keeps the focus on the same device.
    paint();
    EXPECT_EQ(focus(), c);
}

TEST_F(FlyoutTest, TabWalksEveryControlAndEnterEscapeGoInAndOut) {
    load(fleet(3));
    openAndPaint();
    const std::string hero = homeids::cardKey(devices[2].ID);
    std::vector<std::string> order;
    for (int i = 0; i < 6; i++) {
        fly->OnKeyDown(9);
        order.push_back(fly->access.FocusKey);
    }
    // Reading order: the cards, the header buttons, the footer; then round again.
    EXPECT_EQ(order, (std::vector<std::string>{hero, homeids::cardKey(devices[0].ID), homeids::cardKey(devices[1].ID),
                                               homeids::kRefresh, homeids::kConfig, panelids::kExit}));
    fly->OnKeyDown(9);
    EXPECT_EQ(fly->access.FocusKey, hero);
    fly->OnKeyDown(9, true);  // Shift+Tab
    EXPECT_EQ(fly->access.FocusKey, panelids::kExit);
    fly->OnKeyDown(9, true);
    EXPECT_EQ(fly->access.FocusKey, homeids::kConfig);

    // Enter on a card opens its detail; the focus moves to the detail's first control.
    fly->OnKeyDown(9, true);
    fly->OnKeyDown(9, true);
    ASSERT_EQ(fly->access.FocusKey, homeids::cardKey(devices[1].ID));
    EXPECT_TRUE(fly->OnKeyDown(13));
    EXPECT_EQ(fly->expandedID, devices[1].ID);
    EXPECT_EQ(host.ClientHeight(), 508);
    paint();
    EXPECT_EQ(fly->access.FocusKey, detailids::kBack);
    // The quick actions are a grid too.
    fly->OnKeyDown(40);
    EXPECT_EQ(fly->access.FocusKey, "det:act:0");
    fly->OnKeyDown(40);
    EXPECT_EQ(fly->access.FocusKey, "det:act:3");
    fly->OnKeyDown(39);
    EXPECT_EQ(fly->access.FocusKey, "det:act:4");
    // Escape goes back to the cards, onto the card it came from; a second Escape hides the panel.
    fly->OnKeyDown(27);
    EXPECT_EQ(fly->expandedID, "");
    EXPECT_EQ(host.ClientHeight(), 308);
    paint();
    EXPECT_EQ(fly->access.FocusKey, homeids::cardKey(devices[1].ID));
    EXPECT_TRUE(host.visible);
    fly->OnKeyDown(27);
    EXPECT_FALSE(host.visible);
    EXPECT_FALSE(fly->focusCues);

    // Into the settings with the gear, then along the tab strip and into a row.
    host.Advance(1s);
    openAndPaint();
    EXPECT_FALSE(fly->focusCues);  // opened with the mouse: no ring yet
    for (int i = 0; i < 5; i++)
        fly->OnKeyDown(9);
    ASSERT_EQ(fly->access.FocusKey, homeids::kConfig);
    fly->OnKeyDown(32);  // Space presses it, as Enter does
    EXPECT_EQ(fly->view, Flyout::View::Settings);
    paint();
    EXPECT_EQ(fly->access.FocusKey, settingsids::kBack);
    fly->OnKeyDown(9);
    EXPECT_EQ(fly->access.FocusKey, settingsids::tab(0));  // the strip is one stop, on its selected tab
    fly->OnKeyDown(39);                                    // Right selects the next tab
    EXPECT_EQ(fly->settingsTab, 1);
    paint();
    EXPECT_EQ(fly->access.FocusKey, settingsids::tab(1));
    fly->OnKeyDown(9);
    EXPECT_EQ(fly->access.FocusKey, settingsids::kLowAlert);
    const bool before = store->Get().LowBatteryAlert;
    fly->OnKeyDown(32);
    EXPECT_EQ(store->Get().LowBatteryAlert, !before);
    paint();
    EXPECT_EQ(fly->access.FocusKey, settingsids::kLowAlert);  // the row stays focused
    // Escape leaves the settings and puts the focus back on the gear.
    fly->OnKeyDown(27);
    EXPECT_EQ(fly->view, Flyout::View::Home);
    paint();
    EXPECT_EQ(fly->access.FocusKey, homeids::kConfig);

    // Escape in settings with a detail behind it closes only the detail; Left and Right with nothing
    // that takes arrows switch tabs.
    fly->handleClick(homeids::kConfig);
    fly->setDetail(devices[1].ID);
    fly->OnKeyDown(27);
    EXPECT_EQ(fly->view, Flyout::View::Settings);
    EXPECT_EQ(fly->expandedID, "");
    fly->access.FocusKey.clear();
    fly->OnKeyDown(39);
    fly->OnKeyDown(39);
    fly->OnKeyDown(39);
    EXPECT_EQ(fly->settingsTab, 1);
    fly->OnKeyDown(37);
    EXPECT_EQ(fly->settingsTab, 0);

    // F5 asks for a pass and lights the refresh glyph until the pass is done.
    EXPECT_TRUE(fly->OnKeyDown(116));
    EXPECT_TRUE(fly->refreshing);
    fly->RefreshUI();
    EXPECT_FALSE(fly->refreshing);
    EXPECT_FALSE(fly->OnKeyDown('A'));
}

TEST_F(FlyoutTest, FocusScrollsTheFocusedCardIntoView) {
    load(fleet(30));
    openAndPaint();
    ASSERT_GT(fly->maxScrollY, 0);
    fly->OnKeyDown(38);  // Up with no focus: the last card, at the bottom of the list
    EXPECT_EQ(fly->access.FocusKey, homeids::cardKey(devices[28].ID));
    EXPECT_FLOAT_EQ(fly->scrollY, fly->maxScrollY);
    paint();
    const hitArea* a = area("row:28");
    ASSERT_TRUE(a);
    EXPECT_LE(a->R.Y + a->R.H, float(host.ClientHeight()) - 38);
    // The header does not scroll, and the list stays where it is.
    fly->OnKeyDown(9);
    EXPECT_EQ(fly->access.FocusKey, homeids::kRefresh);
    EXPECT_FLOAT_EQ(fly->scrollY, fly->maxScrollY);
    fly->OnKeyDown(9, true);
    // Up row by row, without painting in between, to the hero at the top.
    for (int i = 0; i < 15; i++)
        fly->OnKeyDown(38);
    EXPECT_EQ(fly->access.FocusKey, homeids::cardKey(devices[29].ID));
    EXPECT_EQ(fly->scrollY, 0);
    paint();
    a = area("row:0");
    ASSERT_TRUE(a);
    EXPECT_GE(a->R.Y, 48);
}

TEST_F(FlyoutTest, TheWheelScrollsOnlyALongList) {
    load(fleet(5));
    openAndPaint();
    fly->OnMouseWheel(-120);
    EXPECT_EQ(fly->scrollY, 0);
    load(fleet(8));
    host.dpi = 120;
    openAndPaint();
    ASSERT_GT(fly->maxScrollY, 60);
    fly->OnMouseWheel(-120);
    EXPECT_FLOAT_EQ(fly->scrollY, 42 * 1.25f);
    fly->OnMouseWheel(240);
    EXPECT_EQ(fly->scrollY, 0);
}

TEST_F(FlyoutTest, DraggingACardOntoAnotherReordersOnce) {
    load(fleet(5));
    openAndPaint();
    EXPECT_EQ(mgr->Snapshot().Devices[0].ID, devices[0].ID);
    const rectF from = fly->tileRects[0], to = fly->tileRects[3];
    fly->OnMouseMove(from.X + 10, from.Y + 10);
    fly->OnLButtonDown(from.X + 10, from.Y + 10);
    EXPECT_TRUE(host.captured);
    fly->OnMouseMove(from.X + 14, from.Y + 14);  // within 7 dp: still a click
    EXPECT_FALSE(fly->dragMoved);
    fly->OnMouseMove(to.X + 20, to.Y + 20);
    EXPECT_TRUE(fly->dragMoved);
    EXPECT_EQ(fly->dragTarget, 3);
    // Past the last card the nearest card is the target.
    fly->OnMouseMove(to.X + to.W + 3, to.Y + to.H + 40);
    EXPECT_EQ(fly->dragTarget, 3);
    fly->OnLButtonUp(to.X + 20, to.Y + 20);
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(fly->dragRow, -1);
    EXPECT_EQ(widgetRefreshes, 1);
    EXPECT_EQ(fly->expandedID, "");  // a drop is not a click
    auto order = store->Get().DeviceOrder;
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[3], devices[0].ID);
    EXPECT_EQ(mgr->Snapshot().Devices[3].ID, devices[0].ID);
}

TEST_F(FlyoutTest, ADragThatStaysOnItsCardIsAClick) {
    load(fleet(3));
    openAndPaint();
    const rectF r = fly->tileRects[1];
    // Moved well past the threshold but released on its own card: a click, no reorder.
    fly->OnLButtonDown(r.X + 10, r.Y + 10);
    fly->OnMouseMove(r.X + 10, r.Y + 10);
    fly->OnLButtonUp(r.X + 12, r.Y + 12);
    EXPECT_EQ(fly->expandedID, devices[1].ID);
    fly->setDetail("");
    fly->repositionAndResize(false);
    paint();
    fly->OnLButtonDown(r.X + 10, r.Y + 10);
    fly->OnMouseMove(r.X + 60, r.Y + 60);
    fly->OnLButtonUp(r.X + 60, r.Y + 60);
    EXPECT_EQ(widgetRefreshes, 0);
    EXPECT_EQ(fly->expandedID, "");
    EXPECT_EQ(store->Get().DeviceOrder.size(), 0u);
}

// A drag whose button-up never reaches the panel (Escape, the panel hidden, another window taking
// the mouse) must leave nothing behind: after it, hover works and a click is a click, not a drop.
TEST_F(FlyoutTest, ADragCutShortLeavesNoDropBehind) {
    struct Case {
        const char* name;
        std::function<void(Flyout&)> cut;
    };
    const Case cases[] = {
        {"escape", [](Flyout& f) { f.OnKeyDown(27); }},
        {"hidden", [](Flyout& f) { f.Hide(); }},
        // The system took the capture away before it tells the window.
        {"capture lost",
         [this](Flyout& f) {
             host.captured = false;
             f.OnCaptureLost();
         }},
        {"cancel mode", [](Flyout& f) { f.OnCancelMode(); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        load(fleet(5));
        openAndPaint();
        const rectF from = fly->tileRects[0], to = fly->tileRects[3];
        fly->OnLButtonDown(from.X + 10, from.Y + 10);
        fly->OnMouseMove(to.X + 20, to.Y + 20);
        ASSERT_TRUE(fly->dragMoved);
        tc.cut(*fly);
        EXPECT_FALSE(host.captured);
        EXPECT_EQ(fly->dragRow, -1);
        EXPECT_FALSE(fly->dragMoved);
        // The release lands elsewhere; the panel is (re)opened and used as usual.
        if (!host.visible) openAndPaint();
        paint();
        const hitArea* gear = area("config");
        ASSERT_TRUE(gear);
        fly->OnMouseMove(gear->R.X + 5, gear->R.Y + 5);
        EXPECT_EQ(fly->hoverID, "config");
        fly->OnLButtonDown(gear->R.X + 5, gear->R.Y + 5);
        fly->OnLButtonUp(gear->R.X + 5, gear->R.Y + 5);
        EXPECT_EQ(fly->view, Flyout::View::Settings);
        EXPECT_EQ(widgetRefreshes, 0);
        EXPECT_TRUE(store->Get().DeviceOrder.empty());
        fly->Hide();
    }
}

TEST_F(FlyoutTest, ClicksDispatchOnTheirID) {
    load(fleet(2));
    openAndPaint();
    click("refresh");
    EXPECT_TRUE(fly->refreshing);
    click("row:1");
    EXPECT_EQ(fly->expandedID, devices[1].ID);
    fly->handleClick("row:1");
    EXPECT_EQ(fly->expandedID, "");
    for (const char* id : {"row:9", "row:-1", "row:x", "row:", "ro", "", "nothing"})
        fly->handleClick(id);
    EXPECT_EQ(fly->expandedID, "");
    EXPECT_TRUE(host.visible);
    fly->handleClick("row: 0");  // read the way scanf reads a number
    EXPECT_EQ(fly->expandedID, devices[0].ID);
    fly->handleClick("det:back");
    EXPECT_EQ(fly->expandedID, "");
    click("config");
    EXPECT_EQ(fly->view, Flyout::View::Settings);
    fly->view = Flyout::View::Home;
    paint();
    click("exit");
    EXPECT_FALSE(host.visible);
    EXPECT_EQ(quits, 1);
}

TEST_F(FlyoutTest, HoverRepaintsOnlyWhenTheAreaChanges) {
    load(fleet(2));
    openAndPaint();
    const hitArea* r = area("row:0");
    ASSERT_TRUE(r);
    int before = host.invalidations;
    fly->OnMouseMove(r->R.X + 5, r->R.Y + 5);
    fly->OnMouseMove(r->R.X + 6, r->R.Y + 6);
    EXPECT_EQ(fly->hoverID, "row:0");
    EXPECT_TRUE(fly->WantsHandCursor());
    EXPECT_EQ(host.invalidations, before + 1);
    EXPECT_EQ(host.mouseLeaveRequests, 1);
    fly->OnMouseLeave();
    EXPECT_EQ(fly->hoverID, "");
    EXPECT_EQ(host.invalidations, before + 2);
    fly->OnMouseMove(1, 1);
    EXPECT_EQ(host.mouseLeaveRequests, 2);
}

}  // namespace
}  // namespace bexo::ui
