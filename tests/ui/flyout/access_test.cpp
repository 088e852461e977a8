// The panel as a screen reader sees it: the provider tree built from each painted frame, read through
// the UI Automation tables, against the hit areas of the same frame.
#include <gtest/gtest.h>

#include <map>

#include "base/format.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_access_platform.h"
#include "support/fake_clock.h"
#include "support/fake_flyout_host.h"
#include "support/list_manager.h"
#include "support/process.h"
#include "ui/access/uia.h"
#include "ui/draw/blank_canvas.h"
#include "ui/draw/palette.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/hidden_ids.h"
#include "ui/flyout/home_ids.h"
#include "ui/flyout/panel_ids.h"
#include "ui/flyout/settings_ids.h"

namespace bexo::ui {
namespace {

using namespace std::chrono_literals;
using namespace test::uiaclient;
using battery::DeviceBattery;
using test::ComRef;

DeviceBattery dev(std::string id, std::string name, battery::DeviceType type, int64_t level,
                  battery::ChargeState state = battery::ChargeState::Discharging) {
    return {.ID = std::move(id),
            .Name = std::move(name),
            .Type = type,
            .Connection = "USB receiver",
            .Level = level,
            .LastKnown = level,
            .State = state};
}

std::vector<DeviceBattery> fleet() {
    auto mouse = dev("hid:046D:0001", "MX Master", battery::DeviceType::Mouse, 62);
    mouse.EstMinutes = 312;
    auto buds = dev("bleadv:apple:1", "AirPods", battery::DeviceType::Earbuds, 40);
    buds.SubBatteries = {{"Left", 40, false}, {"Right", 45, false}, {"Case", 80, true}};
    auto pad = dev("xinput:0", "Controller", battery::DeviceType::Gamepad, 12);
    auto kb = dev("hid:046D:0002", "K380", battery::DeviceType::Keyboard, -1, battery::ChargeState::Offline);
    kb.LastKnown = 70;
    auto headset = dev("hid:1532:0003", "Kraken", battery::DeviceType::Headset, 95, battery::ChargeState::Charging);
    return {mouse, buds, pad, kb, headset};
}

class AccessTreeTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    std::vector<DeviceBattery> devices;
    std::unique_ptr<battery::Manager> mgr;
    test::FakeFlyoutHost host;
    test::FakeLook look;
    test::FakeAccessPlatform platform;
    std::unique_ptr<Flyout> fly;
    std::unique_ptr<uia::Provider> provider;

    void SetUp() override {
        i18n::Apply("en");
        load(fleet());
    }
    void load(std::vector<DeviceBattery> list) {
        provider.reset();
        devices = std::move(list);
        mgr = test::ManagerOverList(store.get(), clock, tmp.file("run/status.json"), devices);
        mgr->Refresh();
        fly = std::make_unique<Flyout>(host, mgr.get(), store.get(), Flyout::Callbacks{});
        fly->look = &look;
        provider = std::make_unique<uia::Provider>(fly->access, platform);
    }
    void open(int dpi) {
        host.dpi = dpi;
        host.Advance(1s);
        fly->Show();
        host.Advance(200ms);
        fly->OnTimer(kTimerOpenAnimation);
        paint();
    }
    canvas paint() {
        auto c = blankCanvas(host.ClientWidth(), host.ClientHeight());
        fly->PaintTo(c);
        return c;
    }
    ComRef element(const std::string& key) { return ComRef(provider->Element(key)); }
    // The snapshot index of a device (the manager sorts the list).
    int row(std::string_view id) {
        auto snap = mgr->Snapshot().Devices;
        for (size_t i = 0; i < snap.size(); i++)
            if (snap[i].ID == id) return int(i);
        return -1;
    }

    // Every element reached from the root through Navigate, by automation ID, with its bounds made
    // relative to the client area again.
    struct Seen {
        std::string name;
        int type = 0;
        rectF r;
        bool offscreen = false;
    };
    std::map<std::string, Seen> walk() {
        std::map<std::string, Seen> out;
        ComRef root(provider->Root());
        auto visit = [&](auto& self, void* el) -> void {
            for (ComRef c = Navigate(el, uia::kNavFirstChild); c; c = Navigate(c.p, uia::kNavNext)) {
                const uia::UiaRect b = Bounds(c.p);
                Seen s{Name(c.p),
                       ControlType(c.p),
                       {float(b.left) - platform.client.X, float(b.top) - platform.client.Y, float(b.width),
                        float(b.height)},
                       Flag(c.p, uia::prop::IsOffscreen)};
                EXPECT_TRUE(out.emplace(AutomationId(c.p), s).second || AutomationId(c.p) == settingsids::kBack ||
                            AutomationId(c.p) == hiddenids::kBack)
                    << "two elements named " << AutomationId(c.p);
                self(self, c.p);
            }
        };
        visit(visit, root.p);
        return out;
    }
    // Every hit area of the frame has an element with exactly its rectangle.
    void expectHitAreasMatch(const std::map<std::string, Seen>& seen, const std::string& where) {
        ASSERT_FALSE(fly->hitAreas.empty()) << where;
        for (const auto& a : fly->hitAreas) {
            bool match = false;
            for (const auto& n : fly->access.Nodes)
                if (n.HitID == a.ID && n.R == a.R && !(n.Flags & kAccOffscreen)) match = true;
            EXPECT_TRUE(match) << where << ": no element over the hit area " << a.ID;
            auto it = seen.find(a.ID);
            if (it == seen.end()) continue;
            EXPECT_FALSE(it->second.offscreen) << where << " " << a.ID;
        }
        for (const auto& [id, s] : seen)
            EXPECT_FALSE(s.name.empty() && s.type != uia::control::Group) << where << ": " << id << " has no name";
    }
};

TEST_F(AccessTreeTest, EveryScreenMatchesItsHitAreasAtEveryScale) {
    for (int dpi : {96, 120, 144}) {
        const std::string at = Sprintf("%d dpi", dpi);
        open(dpi);
        auto seen = walk();
        expectHitAreasMatch(seen, "home " + at);
        // The cards: buttons named by the device, its level and state as the value.
        const auto& mouse = seen.at(homeids::row(row(devices[0].ID)));
        EXPECT_EQ(mouse.name, "MX Master");
        EXPECT_EQ(mouse.type, uia::control::Button);
        ComRef card = element(homeids::cardKey(devices[0].ID));
        ComRef value = Pattern(card.p, uia::pattern::Value);
        ASSERT_TRUE(value) << at;
        char16_t* text = nullptr;
        winrt::Call<HRESULT>(value.p, uia::slot::ValueValue, &text);
        EXPECT_EQ(uia::ReadBstr(text), "62%, Active, USB receiver, about 5.2h left");
        EXPECT_TRUE(Pattern(card.p, uia::pattern::Invoke));
        // The badge is not said twice when the status line starts with it.
        EXPECT_EQ(fly->access.Find(homeids::cardKey(devices[4].ID))->Value, "95%, Charging · USB receiver");
        EXPECT_EQ(seen.at(homeids::kConfig).name, "Settings");
        EXPECT_EQ(seen.at(homeids::kRefresh).name, "Refresh Now");
        EXPECT_EQ(seen.at(panelids::kExit).name, "Quit");

        const int buds = row(devices[1].ID);
        fly->handleClick(homeids::row(buds));
        paint();
        seen = walk();
        expectHitAreasMatch(seen, "detail " + at);
        EXPECT_EQ(seen.at(detailids::kBack).type, uia::control::Button);
        EXPECT_EQ(seen.at("det:summary").name, "AirPods, 40%, USB receiver, Left 40%, Right 45%, Case 80%");
        EXPECT_EQ(seen.at(detailids::action(detailids::kBar, buds)).name, "Bar");
        ComRef bar = element("det:act:0");
        ComRef toggle = Pattern(bar.p, uia::pattern::Toggle);
        ASSERT_TRUE(toggle);
        int state = -1;
        winrt::Call<HRESULT>(toggle.p, uia::slot::ToggleState, &state);
        EXPECT_EQ(state, 1);  // shown on the bar by default

        for (int tab = 0; tab < 3; tab++) {
            fly->handleClick(homeids::kConfig);
            fly->handleClick(settingsids::tab(tab));
            paint();
            seen = walk();
            expectHitAreasMatch(seen, Sprintf("settings tab %d ", tab) + at);
            EXPECT_EQ(seen.at(settingsids::tab(tab)).type, uia::control::TabItem);
            EXPECT_EQ(seen.at("cfg:tabs").type, uia::control::Tab);
        }
        fly->handleClick(settingsids::kBack);
        fly->handleClick(detailids::kBack);
        host.Advance(1s);
        fly->Hide();
    }
}

TEST_F(AccessTreeTest, SettingsRowsCarryTheirPatternsAndStates) {
    open(96);
    fly->handleClick(homeids::kConfig);
    fly->handleClick(settingsids::tab(0));
    paint();
    using winrt::Call;
    ComRef bar = element(settingsids::kBar);
    EXPECT_EQ(Name(bar.p), "Taskbar widget");
    ComRef toggle = Pattern(bar.p, uia::pattern::Toggle);
    ASSERT_TRUE(toggle);
    int state = -1;
    Call<HRESULT>(toggle.p, uia::slot::ToggleState, &state);
    EXPECT_EQ(state, store->Get().TaskbarWidget ? 1 : 0);
    uia::Variant lct = Property(bar.p, uia::prop::LocalizedControlType);
    EXPECT_EQ(uia::ReadBstr(static_cast<char16_t*>(lct.ptr)), "toggle switch");
    ComRef compact = element(settingsids::kCompact);
    uia::Variant help = Property(compact.p, uia::prop::HelpText);
    EXPECT_EQ(uia::ReadBstr(static_cast<char16_t*>(help.ptr)), "Icon and percentage only");

    ComRef theme = element(settingsids::kThemePrefix);
    EXPECT_EQ(Name(theme.p), "Theme");
    ComRef sel = Pattern(theme.p, uia::pattern::Selection);
    ASSERT_TRUE(sel);
    void* arr = nullptr;
    Call<HRESULT>(sel.p, uia::slot::GetSelection, &arr);
    auto* items = static_cast<test::FakeAccessPlatform::UnknownArray*>(arr);
    ASSERT_EQ(items->items.size(), 1u);
    EXPECT_EQ(AutomationId(items->items[0]), settingsids::kThemeAuto);
    EXPECT_EQ(Name(element(settingsids::kLanguagePT).p), "Português");
    // With the bar off, the monitor choice is dimmed and cannot be chosen.
    ComRef monitor = element(settingsids::kMonitorPrimary);
    EXPECT_EQ(Flag(monitor.p, uia::prop::IsEnabled), store->Get().TaskbarWidget);

    fly->handleClick(settingsids::tab(1));
    paint();
    ComRef spin = element(std::string("spin:") + settingsids::kLowDec);
    EXPECT_EQ(ControlType(spin.p), uia::control::Spinner);
    ComRef range = Pattern(spin.p, uia::pattern::RangeValue);
    ASSERT_TRUE(range);
    double v = 0;
    Call<HRESULT>(range.p, uia::slot::RangeValue, &v);
    EXPECT_EQ(v, double(store->Get().LowBatteryPercent));
    EXPECT_EQ(Name(element(settingsids::kLowInc).p), "Increase");
}

TEST_F(AccessTreeTest, ReadersActThroughTheSameHandlersAsClicks) {
    open(96);
    using winrt::Call;
    // A card's Invoke opens its detail, as a click does.
    ComRef card = element(homeids::cardKey(devices[2].ID));
    ComRef invoke = Pattern(card.p, uia::pattern::Invoke);
    ASSERT_TRUE(invoke);
    EXPECT_EQ(Call<HRESULT>(invoke.p, uia::slot::Invoke), 0);
    EXPECT_EQ(fly->expandedID, devices[2].ID);
    paint();
    EXPECT_EQ(Call<HRESULT>(invoke.p, uia::slot::Invoke), uia::kElementNotAvailable)
        << "the card left with the home view";

    fly->handleClick(homeids::kConfig);
    fly->handleClick(settingsids::tab(0));
    paint();
    const bool compact = store->Get().TaskbarCompact;
    ComRef toggle = Pattern(element(settingsids::kCompact).p, uia::pattern::Toggle);
    EXPECT_EQ(Call<HRESULT>(toggle.p, uia::slot::Toggle), 0);
    EXPECT_EQ(store->Get().TaskbarCompact, !compact);
    ComRef dark = Pattern(element(settingsids::kThemeDark).p, uia::pattern::SelectionItem);
    EXPECT_EQ(Call<HRESULT>(dark.p, uia::slot::Select), 0);
    EXPECT_EQ(store->Get().Theme, "dark");
    ComRef system = Pattern(element(settingsids::tab(2)).p, uia::pattern::SelectionItem);
    EXPECT_EQ(Call<HRESULT>(system.p, uia::slot::Select), 0);
    EXPECT_EQ(fly->settingsTab, 2);
    paint();
    // A value set on a stepper lands on its nearest step: 20 s between 15 and 30 is 15.
    ComRef poll = Pattern(element(std::string("spin:") + settingsids::kPollDec).p, uia::pattern::RangeValue);
    EXPECT_EQ(Call<HRESULT>(poll.p, uia::slot::RangeSetValue, 20.0), 0);
    EXPECT_EQ(store->Get().PollIntervalSec, 15);
    fly->handleClick(settingsids::tab(1));
    paint();
    ComRef low = Pattern(element(std::string("spin:") + settingsids::kLowDec).p, uia::pattern::RangeValue);
    EXPECT_EQ(Call<HRESULT>(low.p, uia::slot::RangeSetValue, 33.0), 0);
    EXPECT_EQ(store->Get().LowBatteryPercent, 35);
    EXPECT_EQ(Call<HRESULT>(low.p, uia::slot::RangeSetValue, 80.0), uia::kInvalidArg);

    // SetFocus moves the keyboard focus there (and the next frame reports it).
    ComRef frag = As(element(settingsids::kFullAlert).p, uia::kIIDFragment);
    EXPECT_EQ(Call<HRESULT>(frag.p, uia::slot::SetFocus), 0);
    EXPECT_EQ(fly->access.FocusKey, settingsids::kFullAlert);
    host.accessEvents.clear();
    paint();
    ASSERT_FALSE(host.accessEvents.empty());
    EXPECT_EQ(host.accessEvents.back().Kind, AccEventKind::Focus);
    EXPECT_EQ(host.accessEvents.back().Key, settingsids::kFullAlert);
}

TEST_F(AccessTreeTest, FramesReportWhatChangedForTheEvents) {
    open(96);
    fly->handleClick(homeids::kConfig);
    fly->handleClick(settingsids::tab(1));
    paint();
    host.accessEvents.clear();
    fly->OnKeyDown(9);
    fly->OnKeyDown(9);
    paint();
    fly->OnKeyDown(9);  // the low battery alert's row
    ASSERT_EQ(fly->access.FocusKey, settingsids::kLowAlert);
    fly->OnKeyDown(32);
    paint();
    std::vector<std::pair<AccEventKind, std::string>> got;
    for (const auto& e : host.accessEvents)
        got.emplace_back(e.Kind, e.Key);
    const std::string spin = std::string("spin:") + settingsids::kLowDec;
    EXPECT_NE(std::find(got.begin(), got.end(), std::pair{AccEventKind::Toggle, std::string(settingsids::kLowAlert)}),
              got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), std::pair{AccEventKind::Focus, std::string(settingsids::kLowAlert)}),
              got.end());

    // A changed value: the threshold stepped down with the keyboard on the focused spinner.
    fly->OnKeyDown(32);  // on again
    paint();
    fly->OnKeyDown(9);
    ASSERT_EQ(fly->access.FocusKey, spin);
    const int64_t before = store->Get().LowBatteryPercent;
    host.accessEvents.clear();
    fly->OnKeyDown(37);
    EXPECT_EQ(store->Get().LowBatteryPercent, before - 5);
    paint();
    bool range = false;
    for (const auto& e : host.accessEvents)
        if (e.Kind == AccEventKind::Range && e.Key == spin && e.OldNumber == double(before)) range = true;
    EXPECT_TRUE(range);
}

TEST_F(AccessTreeTest, TheRenameEditorTakesTheFocusAndGivesItBack) {
    open(96);
    fly->OnKeyDown(9);  // the first card
    fly->OnKeyDown(13);
    paint();
    for (int i = 0; i < 6; i++)  // back, brand, then the quick actions: Bar, Alert, Icon, Rename
        if (fly->access.FocusKey != "det:act:3") fly->OnKeyDown(9);
    ASSERT_EQ(fly->access.FocusKey, "det:act:3");
    fly->OnKeyDown(13);
    ASSERT_FALSE(fly->renamingID.empty());
    paint();
    EXPECT_EQ(fly->access.FocusKey, detailids::kRenameField);
    ComRef field = element(detailids::kRenameField);
    EXPECT_EQ(ControlType(field.p), uia::control::Edit);
    ComRef value = Pattern(field.p, uia::pattern::Value);
    ASSERT_TRUE(value);
    EXPECT_EQ(winrt::Call<HRESULT>(value.p, uia::slot::ValueSetValue, u"Desk pad"), 0);
    fly->OnKeyDown(13);  // Enter saves
    EXPECT_EQ(store->Get().CustomNames[fly->expandedID], "Desk pad");
    paint();
    EXPECT_EQ(fly->access.FocusKey, "det:act:3");
}

TEST_F(AccessTreeTest, TheFocusRingShowsOnlyAfterKeyboardUse) {
    open(96);
    const std::string key = homeids::cardKey(devices[0].ID);
    auto ringPixel = [&](canvas& c) {
        const AccessNode* n = fly->access.Find(key);
        // Just outside the card's top edge, in the middle, where the ring's stroke runs: background, or the ring.
        const int x = int(n->R.X + n->R.W / 2), y = int(n->R.Y - 2.5f * fly->scale);
        const uint8_t* px = c.pixels.data() + (size_t(y) * size_t(c.w) + size_t(x)) * 4;
        return Color{px[2], px[1], px[0], px[3]};
    };
    const Palette p = fly->palette(fly->lightTheme());
    fly->access.FocusKey = key;  // focused by a reader, say, without the keyboard
    auto c = paint();
    EXPECT_EQ(ringPixel(c), p.Bg);
    fly->OnKeyDown(9);
    fly->OnKeyDown(9, true);
    EXPECT_EQ(host.focusCueShows, 1);
    c = paint();
    ASSERT_EQ(fly->access.FocusKey, key);
    EXPECT_EQ(ringPixel(c), p.Text);
    // Opening again starts without a ring and lets the system decide from the last input.
    fly->Hide();
    host.Advance(1s);
    const int inits = host.focusCueInits;
    fly->Show();
    EXPECT_FALSE(fly->focusCues);
    EXPECT_EQ(host.focusCueInits, inits + 1);
    fly->OnUIState(false);  // the panel was opened from the keyboard
    EXPECT_TRUE(fly->focusCues);
}

TEST_F(AccessTreeTest, HighContrastPaintsWithTheSystemColours) {
    look.Black();
    open(96);
    const Palette p = fly->palette(true);
    EXPECT_TRUE(p.HighContrast);
    EXPECT_FALSE(p.Light);
    auto c = paint();
    auto at = [&](int x, int y) {
        const uint8_t* px = c.pixels.data() + (size_t(y) * size_t(c.w) + size_t(x)) * 4;
        return Color{px[2], px[1], px[0], 255};
    };
    auto count = [&](Color want) {
        int n = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (at(x, y) == want) n++;
        return n;
    };
    EXPECT_EQ(at(2, 2), (Color{0, 0, 0, 255}));      // the window colour, whatever the theme
    EXPECT_GT(count({255, 255, 255, 255}), 200);     // text and outlines in the window text colour
    EXPECT_GT(count({0x1A, 0xEB, 0xFF, 255}), 100);  // the level bars in the highlight colour
    // None of the theme's own colours is left.
    const Palette dark = flyoutPalette(false);
    for (Color own : {dark.Surface, dark.HeroBg, dark.Accent, dark.Border, dark.Text})
        EXPECT_EQ(count(own), 0) << int(own.R) << "," << int(own.G) << "," << int(own.B);
    look.White();
    EXPECT_TRUE(fly->palette(false).Light);
    c = paint();
    EXPECT_EQ(at(2, 2), (Color{255, 255, 255, 255}));
    look.highContrast = false;
    c = paint();
    EXPECT_EQ(at(2, 2), fly->palette(fly->lightTheme()).Bg);
}

TEST_F(AccessTreeTest, LargerTextGrowsThePanelAsFarAsTheMonitorAllows) {
    look.textScale = 150;
    open(96);
    EXPECT_FLOAT_EQ(fly->scale, 1.5f);
    EXPECT_EQ(host.lastPos->w, 546);
    // 225 % at 144 DPI would be 3.375: the detail screen (508 dp and its margins) must fit 1040 px.
    look.textScale = 225;
    host.Advance(1s);
    fly->Hide();
    open(144);
    EXPECT_FLOAT_EQ(fly->scale, 1040.0f / 532.0f);
    EXPECT_LE(host.lastPos->x + host.lastPos->w, 1920);
    fly->handleClick(homeids::row(0));
    EXPECT_LE(host.lastPos->y + host.lastPos->h, 1040);
    EXPECT_GE(host.lastPos->y, 0);
}

}  // namespace
}  // namespace bexo::ui
