#include <gtest/gtest.h>

#include <algorithm>

#include "base/unicode.h"
#include "ui/flyout/detail_fixture.h"
#include "ui/flyout/device_detail.h"

namespace bexo::ui {
namespace {

using V = std::vector<std::string>;

const V kAlertDefault = {"* Default (20%)", "10%", "15%", "20%", "30%", "-", "Mute alerts"};
const V kIconsAuto = {"* Automatic", "-",       "Mouse",  "Headset", "TWS Earbuds", "Keyboard",
                      "Controller",  "Speaker", "Stylus", "Laptop",  "Other"};

class DeviceMenusTest : public DetailFixture {
protected:
    void SetUp() override {
        DetailFixture::SetUp();
        fleet = {device("bt:a", "Desk Mouse", 64)};
        snap = refresh();
    }
    std::vector<battery::DeviceBattery> snap;
    battery::DeviceBattery dev(const std::string& id) {
        for (const auto& d : snap)
            if (d.ID == id) return d;
        ADD_FAILURE() << "no " << id << " in the snapshot";
        return {};
    }
    V lastMenu() { return host.menusShown.empty() ? V{} : test::MenuTexts(host.menusShown.back()); }
    // The part of a menu's texts from the line `from` up to (not including) the line `to`.
    static V slice(const V& all, const std::string& from, const std::string& to) {
        auto a = std::find(all.begin(), all.end(), from), b = std::find(all.begin(), all.end(), to);
        return a == all.end() || b == all.end() || b < a ? V{} : V(a + 1, b);
    }
};

TEST_F(DeviceMenusTest, AlertMenuMarksTheStoredThreshold) {
    host.menuAnswers = {3020};
    fly->showAlertThresholdMenu(dev("bt:a"));
    EXPECT_EQ(lastMenu(), kAlertDefault);
    EXPECT_EQ(store->Get().AlertOverrides.at("bt:a"), 20);
    fly->showAlertThresholdMenu(dev("bt:a"));
    EXPECT_EQ(lastMenu(), (V{"Default (20%)", "10%", "15%", "* 20%", "30%", "-", "Mute alerts"}));

    struct {
        uint32_t cmd;
        std::optional<int64_t> stored;
    } cases[] = {{3099, -1}, {3010, 10}, {3015, 15}, {3030, 30}, {3000, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        host.menuAnswers = {c.cmd};
        fly->showAlertThresholdMenu(dev("bt:a"));
        auto ov = store->Get().AlertOverrides;
        EXPECT_EQ(ov.count("bt:a") ? std::optional<int64_t>(ov.at("bt:a")) : std::nullopt, c.stored);
    }
    // Muted: only "Mute alerts" is marked; the default follows the global percentage.
    ASSERT_TRUE(store->SetAlertOverride("bt:a", -1));
    ASSERT_TRUE(store->SetLowBatteryPercent(25));
    fly->showAlertThresholdMenu(dev("bt:a"));
    EXPECT_EQ(lastMenu(), (V{"Default (25%)", "10%", "15%", "20%", "30%", "-", "* Mute alerts"}));
}

TEST_F(DeviceMenusTest, IconMenuMarksOnlyAnExactTypeAndRefreshesWithTheNewIcon) {
    fly->showIconPickerMenu(dev("bt:a"));
    EXPECT_EQ(lastMenu(), kIconsAuto);
    ASSERT_TRUE(store->SetCustomIcon("bt:a", "Mouse"));
    fly->showIconPickerMenu(dev("bt:a"));
    V texts = lastMenu();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](auto& s) { return s[0] == '*'; }), 0)
        << "a capitalised type marks nothing";
    host.menuAnswers = {4005};  // the fifth type: gamepad
    fly->showIconPickerMenu(dev("bt:a"));
    EXPECT_EQ(store->CustomIcon("bt:a"), "gamepad");
    EXPECT_EQ(refresh().at(0).Type, battery::DeviceType::Gamepad);
    fly->showIconPickerMenu(dev("bt:a"));
    EXPECT_EQ(lastMenu()[6], "* Controller");
    host.menuAnswers = {4000};
    fly->showIconPickerMenu(dev("bt:a"));
    EXPECT_EQ(store->CustomIcon("bt:a"), "");
}

TEST_F(DeviceMenusTest, BrandMenuListsBrandsByLabelAndMatchesATrimmedLowerCaseChoice) {
    auto brands = sortedBrandsList();
    ASSERT_GT(brands.size(), 5u);
    EXPECT_TRUE(std::is_sorted(brands.begin(), brands.end(),
                               [](auto& a, auto& b) { return unicode::ToLower(a.Label) < unicode::ToLower(b.Label); }));
    fly->showBrandPickerMenu(dev("bt:a"));
    V texts = lastMenu();
    ASSERT_EQ(texts.size(), brands.size() + 3);
    EXPECT_EQ(V(texts.begin(), texts.begin() + 3), (V{"* Automatic", "No brand", "-"}));
    for (size_t i = 0; i < brands.size(); i++)
        EXPECT_EQ(texts[i + 3], brands[i].Label);

    ASSERT_TRUE(store->SetCustomBrand("bt:a", "  LoGiTeCh "));
    fly->showBrandPickerMenu(dev("bt:a"));
    texts = lastMenu();
    auto marked = std::find_if(texts.begin(), texts.end(), [](auto& s) { return s[0] == '*'; });
    ASSERT_NE(marked, texts.end());
    EXPECT_EQ(*marked, "* Logitech");
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](auto& s) { return s[0] == '*'; }), 1);

    size_t razer = 0;
    while (brands[razer].ID != "razer")
        razer++;
    host.menuAnswers = {uint32_t(6010 + razer), 6001, 6000};
    fly->showBrandPickerMenu(dev("bt:a"));
    EXPECT_EQ(store->CustomBrand("bt:a"), "razer");
    fly->showBrandPickerMenu(dev("bt:a"));
    EXPECT_EQ(store->CustomBrand("bt:a"), "none");
    fly->showBrandPickerMenu(dev("bt:a"));
    EXPECT_EQ(lastMenu()[1], "* No brand");
    EXPECT_EQ(store->CustomBrand("bt:a"), "");
}

TEST_F(DeviceMenusTest, RowMenuLayoutFollowsTheFleet) {
    // One device: no linking at all.
    fly->showDeviceRowMenu(0);
    V one = lastMenu();
    EXPECT_EQ(one.front(), "* Show on Taskbar");
    EXPECT_EQ(slice(one, "Alert threshold >", "Change icon >"), kAlertDefault);
    EXPECT_EQ(slice(one, "Change icon >", "Change brand >"), kIconsAuto);
    EXPECT_EQ(V(one.end() - 3, one.end()), (V{"Rename…", "-", "Hide device"}));
    for (const auto& s : one)
        EXPECT_TRUE(s.find("ink") == std::string::npos) << s;

    // Two devices: a "Link with…" submenu with the other one, named with its connection.
    fleet.push_back(device("bt:b", "Studio Headset", 40, battery::DeviceType::Headset));
    fleet.back().Connection = "USB";
    snap = refresh();
    ASSERT_TRUE(store->SetShownOnBar("bt:a", false));
    int a = snap[0].ID == "bt:a" ? 0 : 1;
    fly->showDeviceRowMenu(a);
    V two = lastMenu();
    EXPECT_EQ(two.front(), "Show on Taskbar");
    EXPECT_EQ(slice(two, "Link with… >", "Rename…"), V{"Studio Headset (USB)"});

    // Linked: "Unlink dual-mode" instead.
    ASSERT_TRUE(store->LinkDevice("bt:b", "bt:a"));
    snap = refresh();
    ASSERT_EQ(snap.size(), 1u);
    fly->showDeviceRowMenu(0);
    V linked = lastMenu();
    EXPECT_NE(std::find(linked.begin(), linked.end(), "Unlink dual-mode"), linked.end());
    EXPECT_EQ(std::find(linked.begin(), linked.end(), "Link with… >"), linked.end());
    host.menuAnswers = {kCmdUnlink};
    fly->showDeviceRowMenu(0);
    EXPECT_TRUE(store->Get().DeviceLinks.empty());

    // Outside the snapshot: no menu.
    size_t shown = host.menusShown.size();
    fly->showDeviceRowMenu(5);
    fly->showDeviceRowMenu(-1);
    EXPECT_EQ(host.menusShown.size(), shown);
}

TEST_F(DeviceMenusTest, RowMenuTextsInPortuguese) {
    i18n::Apply("pt");
    fly->showDeviceRowMenu(0);
    V texts = lastMenu();
    EXPECT_EQ(texts.front(), "* Mostrar na Barra");
    EXPECT_EQ(texts[1], "Limite de alerta >");
    EXPECT_EQ(texts[2], "* Padrão (20%)");
    EXPECT_EQ(slice(texts, "Alterar ícone >", "Alterar marca >")[0], "* Automático");
    EXPECT_EQ(slice(texts, "Alterar marca >", "Renomear…")[1], "Sem marca");
    EXPECT_EQ(V(texts.end() - 3, texts.end()), (V{"Renomear…", "-", "Ocultar dispositivo"}));
}

TEST_F(DeviceMenusTest, RowMenuCommandsChangeTheStoreAtOnce) {
    fleet.push_back(device("bt:b", "Studio Headset", 40, battery::DeviceType::Headset));
    snap = refresh();
    int a = snap[0].ID == "bt:a" ? 0 : 1;

    host.menuAnswers = {kCmdShowOnBar};
    fly->showDeviceRowMenu(a);
    EXPECT_FALSE(store->IsShownOnBar("bt:a"));
    EXPECT_EQ(widgetRefreshes, 1);

    host.menuAnswers = {3015, 4002, kCmdBrandFirst};
    fly->showDeviceRowMenu(a);
    fly->showDeviceRowMenu(a);
    fly->showDeviceRowMenu(a);
    auto cfg = store->Get();
    EXPECT_EQ(cfg.AlertOverrides.at("bt:a"), 15);
    EXPECT_EQ(cfg.CustomIcons.at("bt:a"), "headset");
    EXPECT_EQ(cfg.CustomBrands.at("bt:a"), sortedBrandsList()[0].ID);

    host.menuAnswers = {kCmdLinkFirst};
    fly->showDeviceRowMenu(a);
    EXPECT_EQ(store->Get().DeviceLinks, (std::map<std::string, std::string>{{"bt:b", "bt:a"}}));
    ASSERT_TRUE(store->UnlinkDevice("bt:a"));
    snap = refresh();
    a = snap[0].ID == "bt:a" ? 0 : 1;

    // Rename opens the device's detail with the editor, out of the settings, in front.
    fly->view = Flyout::View::Settings;
    host.menuAnswers = {kCmdRename};
    fly->showDeviceRowMenu(a);
    EXPECT_EQ(fly->expandedID, "bt:a");
    EXPECT_EQ(fly->view, Flyout::View::Detail);
    EXPECT_EQ(fly->renamingID, "bt:a");
    EXPECT_EQ(host.foregroundCalls, 1);
    fly->cancelInlineRename();

    // Hide closes the detail of that device and the next pass leaves it out.
    host.menuAnswers = {kCmdHide};
    fly->showDeviceRowMenu(a);
    EXPECT_EQ(fly->expandedID, "");
    EXPECT_TRUE(store->Get().HiddenIDs.count("bt:a"));
    auto after = refresh();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].ID, "bt:b");
}

TEST_F(DeviceMenusTest, DismissedOrForeignAnswersChangeNothingButRepaint) {
    fleet.push_back(device("bt:b", "Studio Headset", 40));
    snap = refresh();
    ASSERT_TRUE(store->SetAlertOverride("bt:a", 10));
    std::string before = configText();
    // 0 is Escape; the others are commands the menu did not offer (a candidate or brand index past the
    // lists, another menu's range).
    for (uint32_t answer :
         {0u, 5001u, 5999u, uint32_t(kCmdBrandFirst + sortedBrandsList().size()), 4010u, 3012u, 2002u, 7000u}) {
        SCOPED_TRACE(answer);
        int inv = host.invalidations;
        host.menuAnswers = {answer};
        fly->showDeviceRowMenu(0);
        EXPECT_EQ(configText(), before);
        EXPECT_GT(host.invalidations, inv);
        for (auto show : {&Flyout::showAlertThresholdMenu, &Flyout::showIconPickerMenu, &Flyout::showBrandPickerMenu}) {
            host.menuAnswers = {answer == 0 ? 0u : 2001u};
            (fly.get()->*show)(dev("bt:a"));
            EXPECT_EQ(configText(), before);
        }
    }
    EXPECT_EQ(widgetRefreshes, 0);
    EXPECT_EQ(fly->renamingID, "");
}

TEST_F(DeviceMenusTest, ThePanelStaysOpenWhileAMenuIsUp) {
    std::vector<bool> during;
    host.onTrackMenu = [&](const Menu&) { during.push_back(fly->suppressHide); };
    fly->showDeviceRowMenu(0);
    fly->showAlertThresholdMenu(dev("bt:a"));
    fly->showIconPickerMenu(dev("bt:a"));
    fly->showBrandPickerMenu(dev("bt:a"));
    EXPECT_EQ(during, (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(fly->suppressHide);
}

TEST_F(DeviceMenusTest, LinkChoiceMeansTheCandidateThatWasShown) {
    fleet.push_back(device("bt:b", "Studio Headset", 40));
    fleet.push_back(device("bt:c", "Pad", 70));
    snap = refresh();
    // While the menu is up the fleet changes: bt:b leaves, and a new pass runs.
    host.onTrackMenu = [&](const Menu&) {
        fleet.erase(fleet.begin() + 1);
        refresh();
    };
    V shown;
    host.menuAnswers = {kCmdLinkFirst + 1};
    fly->showLinkDeviceMenu(snap, dev("bt:a"));
    shown = lastMenu();
    ASSERT_EQ(shown.size(), 2u);
    std::string second = shown[1];
    std::string wantID = second.rfind("Pad", 0) == 0 ? "bt:c" : "bt:b";
    EXPECT_EQ(store->Get().DeviceLinks, (std::map<std::string, std::string>{{wantID, "bt:a"}}));

    // With nothing to link to, no menu appears.
    host.onTrackMenu = nullptr;
    size_t count = host.menusShown.size();
    fly->showLinkDeviceMenu({dev("bt:a")}, dev("bt:a"));
    EXPECT_EQ(host.menusShown.size(), count);
}

}  // namespace
}  // namespace bexo::ui
