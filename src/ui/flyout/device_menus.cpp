#include <algorithm>

#include "base/format.h"
#include "base/unicode.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "ui/flyout/device_detail.h"
#include "ui/flyout/flyout.h"

namespace bexo::ui {

using battery::DeviceBattery;

std::vector<battery::BrandInfo> sortedBrandsList() {
    auto brands = battery::AllBrands();
    std::stable_sort(brands.begin(), brands.end(), [](const auto& a, const auto& b) {
        return unicode::ToLower(a.Label) < unicode::ToLower(b.Label);
    });
    return brands;
}

namespace {

// What the menus are built from: the settings as they stand when the menu opens, and the lists the
// numbered items refer to, so a choice made after the fleet changed still means what was shown.
struct menuContext {
    config::Config cfg;
    std::vector<DeviceBattery> candidates;
    std::vector<battery::BrandInfo> brands;
};

std::vector<MenuItem> alertItems(const DeviceBattery& d, const menuContext& m) {
    const i18n::Catalogue& cat = i18n::T();
    auto it = m.cfg.AlertOverrides.find(d.ID);
    std::optional<int64_t> v;
    if (it != m.cfg.AlertOverrides.end()) v = it->second;
    std::vector<MenuItem> items;
    items.push_back(MenuItem::Command(
        kCmdThresholdDefault, Sprintf("%s (%d%%)", cat.MenuThresholdDefault, m.cfg.LowBatteryPercent), !v.has_value()));
    for (int pct : kThresholdChoices)
        items.push_back(MenuItem::Command(kCmdThresholdDefault + uint32_t(pct), Sprintf("%d%%", pct), v && *v == pct));
    items.push_back(MenuItem::Separator());
    items.push_back(MenuItem::Command(kCmdMuteAlerts, std::string(cat.MenuMuteAlerts), v && *v < 0));
    return items;
}

std::vector<MenuItem> iconItems(const DeviceBattery& d, const menuContext& m) {
    const i18n::Catalogue& cat = i18n::T();
    std::string icon;
    if (auto it = m.cfg.CustomIcons.find(d.ID); it != m.cfg.CustomIcons.end()) icon = it->second;
    const std::optional<battery::DeviceType> chosen = battery::ParseDeviceType(icon);
    std::vector<MenuItem> items;
    items.push_back(MenuItem::Command(kCmdIconAutomatic, std::string(cat.MenuIconAutomatic), icon.empty()));
    items.push_back(MenuItem::Separator());
    auto types = battery::AllDeviceTypes();
    for (size_t k = 0; k < types.size(); k++)
        items.push_back(MenuItem::Command(kCmdIconAutomatic + 1 + uint32_t(k),
                                          std::string(deviceTypeLabel(types[k], cat)), chosen == types[k]));
    return items;
}

std::vector<MenuItem> brandItems(const DeviceBattery& d, const menuContext& m) {
    const i18n::Catalogue& cat = i18n::T();
    std::string custom;
    if (auto it = m.cfg.CustomBrands.find(d.ID); it != m.cfg.CustomBrands.end())
        custom = unicode::ToLower(unicode::TrimSpace(it->second));
    std::vector<MenuItem> items;
    items.push_back(MenuItem::Command(kCmdBrandAutomatic, std::string(cat.MenuBrandAutomatic), custom.empty()));
    items.push_back(MenuItem::Command(kCmdNoBrand, std::string(cat.MenuNoBrand), custom == "none"));
    items.push_back(MenuItem::Separator());
    for (size_t i = 0; i < m.brands.size(); i++)
        items.push_back(MenuItem::Command(kCmdBrandFirst + uint32_t(i), m.brands[i].Label, custom == m.brands[i].ID));
    return items;
}

std::vector<MenuItem> linkItems(const menuContext& m) {
    std::vector<MenuItem> items;
    for (size_t i = 0; i < m.candidates.size(); i++)
        items.push_back(MenuItem::Command(kCmdLinkFirst + uint32_t(i),
                                          Sprintf("%s (%s)", m.candidates[i].Name, m.candidates[i].Connection)));
    return items;
}

// The devices of the list other than d, in list order.
std::vector<DeviceBattery> linkCandidates(const std::vector<DeviceBattery>& list, const DeviceBattery& d) {
    std::vector<DeviceBattery> out;
    for (const auto& x : list)
        if (x.ID != d.ID) out.push_back(x);
    return out;
}

bool offers(const std::vector<MenuItem>& items, uint32_t cmd) {
    for (const auto& it : items) {
        if (it.kind == MenuItem::Kind::Command && it.id == cmd) return true;
        if (it.kind == MenuItem::Kind::Submenu && offers(it.items, cmd)) return true;
    }
    return false;
}

}  // namespace

// Carries out a menu choice that changes a setting; the row menu's own commands (rename, hide) are
// handled by it. Returns false for a command this function does not know.
static bool applySettingCommand(Flyout& f, const DeviceBattery& d, uint32_t cmd, const menuContext& m) {
    config::Store* cfg = f.cfg;
    auto refresh = [&] {
        if (f.mgr) f.mgr->TriggerRefresh();
    };
    if (cmd == kCmdShowOnBar) {
        if (cfg) (void)cfg->SetShownOnBar(d.ID, !cfg->IsShownOnBar(d.ID));
        if (f.cb.onWidgetRefresh) f.cb.onWidgetRefresh();
    } else if (cmd == kCmdUnlink) {
        if (cfg) (void)cfg->UnlinkDevice(d.ID);
        refresh();
    } else if (cmd == kCmdThresholdDefault) {
        if (cfg) (void)cfg->SetAlertOverride(d.ID, 0);
    } else if (cmd == kCmdMuteAlerts) {
        if (cfg) (void)cfg->SetAlertOverride(d.ID, -1);
    } else if (cmd > kCmdThresholdDefault && cmd < kCmdMuteAlerts) {
        if (cfg) (void)cfg->SetAlertOverride(d.ID, int64_t(cmd - kCmdThresholdDefault));
    } else if (cmd == kCmdIconAutomatic) {
        if (cfg) (void)cfg->SetCustomIcon(d.ID, "");
        refresh();
    } else if (cmd > kCmdIconAutomatic && cmd <= kCmdIconAutomatic + battery::AllDeviceTypes().size()) {
        const battery::DeviceType type = battery::AllDeviceTypes()[cmd - kCmdIconAutomatic - 1];
        if (cfg) (void)cfg->SetCustomIcon(d.ID, std::string(battery::DeviceTypeText(type)));
        refresh();
    } else if (cmd >= kCmdLinkFirst && cmd < kCmdLinkFirst + m.candidates.size()) {
        if (cfg) (void)cfg->LinkDevice(m.candidates[cmd - kCmdLinkFirst].ID, d.ID);
        refresh();
    } else if (cmd == kCmdBrandAutomatic) {
        if (cfg) (void)cfg->SetCustomBrand(d.ID, "");
    } else if (cmd == kCmdNoBrand) {
        if (cfg) (void)cfg->SetCustomBrand(d.ID, "none");
    } else if (cmd >= kCmdBrandFirst && cmd < kCmdBrandFirst + m.brands.size()) {
        if (cfg) (void)cfg->SetCustomBrand(d.ID, m.brands[cmd - kCmdBrandFirst].ID);
    } else {
        return false;
    }
    return true;
}

static menuContext contextFor(const Flyout& f) {
    menuContext m;
    if (f.cfg) m.cfg = f.cfg->Get();
    return m;
}

// Shows a menu with the panel kept open while the menu has the focus, and answers the choice (0 when
// dismissed or when the answer is not one of the menu's own items).
static uint32_t track(Flyout& f, const Menu& menu) {
    f.suppressHide = true;
    uint32_t cmd = f.host().TrackMenu(menu);
    f.suppressHide = false;
    return offers(menu.items, cmd) ? cmd : 0;
}

static void showSingleMenu(Flyout& f, const DeviceBattery& d, menuContext m, std::vector<MenuItem> items) {
    Menu menu{std::move(items)};
    if (uint32_t cmd = track(f, menu)) applySettingCommand(f, d, cmd, m);
    f.host().Invalidate();
}

void Flyout::showAlertThresholdMenu(const DeviceBattery& d) {
    menuContext m = contextFor(*this);
    showSingleMenu(*this, d, m, alertItems(d, m));
}

void Flyout::showIconPickerMenu(const DeviceBattery& d) {
    menuContext m = contextFor(*this);
    showSingleMenu(*this, d, m, iconItems(d, m));
}

void Flyout::showBrandPickerMenu(const DeviceBattery& d) {
    menuContext m = contextFor(*this);
    m.brands = sortedBrandsList();
    showSingleMenu(*this, d, m, brandItems(d, m));
}

void Flyout::showLinkDeviceMenu(const std::vector<DeviceBattery>& devices, const DeviceBattery& d) {
    menuContext m = contextFor(*this);
    m.candidates = linkCandidates(devices, d);
    if (m.candidates.empty()) return;
    showSingleMenu(*this, d, m, linkItems(m));
}

void Flyout::showDeviceRowMenu(int index) {
    if (!mgr) return;
    auto snap = snapshot().Devices;
    if (index < 0 || size_t(index) >= snap.size()) return;
    const DeviceBattery d = snap[size_t(index)];
    const i18n::Catalogue& cat = i18n::T();
    menuContext m = contextFor(*this);
    m.brands = sortedBrandsList();

    Menu menu;
    bool onBar = cfg ? cfg->IsShownOnBar(d.ID) : true;
    menu.items.push_back(MenuItem::Command(kCmdShowOnBar, std::string(cat.MenuShowOnBar), onBar));
    menu.items.push_back(MenuItem::Submenu(std::string(cat.MenuAlertThreshold), alertItems(d, m)));
    menu.items.push_back(MenuItem::Submenu(std::string(cat.MenuChangeIcon), iconItems(d, m)));
    menu.items.push_back(MenuItem::Submenu(std::string(cat.MenuChangeBrand), brandItems(d, m)));
    if (!d.LinkedIDs.empty()) {
        menu.items.push_back(MenuItem::Command(kCmdUnlink, std::string(cat.MenuUnlinkDualMode)));
    } else if (snap.size() >= 2) {
        m.candidates = linkCandidates(snap, d);
        if (!m.candidates.empty()) menu.items.push_back(MenuItem::Submenu(std::string(cat.MenuLinkWith), linkItems(m)));
    }
    menu.items.push_back(MenuItem::Command(kCmdRename, std::string(cat.MenuRename)));
    menu.items.push_back(MenuItem::Separator());
    menu.items.push_back(MenuItem::Command(kCmdHide, std::string(cat.MenuHideDevice)));

    // The panel stays open until the choice has been carried out (rename brings it to the front).
    suppressHide = true;
    uint32_t cmd = host_.TrackMenu(menu);
    if (!offers(menu.items, cmd)) cmd = 0;
    if (cmd == kCmdRename) {
        // The editor is on the device's detail, which opens in place of whatever was showing.
        expandedID = d.ID;
        view = View::Detail;
        repositionAndResize(false);
        startInlineRename(d);
        host_.SetForeground();
    } else if (cmd == kCmdHide) {
        if (expandedID == d.ID) setDetail("");
        if (cfg) (void)cfg->SetHidden(d.ID, true);
        if (mgr) mgr->TriggerRefresh();
    } else if (cmd != 0) {
        applySettingCommand(*this, d, cmd, m);
    }
    suppressHide = false;
    host_.Invalidate();
}

}  // namespace bexo::ui
