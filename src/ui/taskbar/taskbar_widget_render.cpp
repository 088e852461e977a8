// The widget's image and its hit testing: portable, over the canvas.
#include <algorithm>

#include "base/format.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"
#include "ui/draw/text.h"
#include "ui/taskbar/taskbar_tooltip.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace bexo::ui {

using battery::DeviceBattery;

namespace {

constexpr size_t kMaxShown = 4;
// Item geometry in dp: the logo column, then one 58 dp item per device with 8 dp between items.
constexpr float kFirstItem = 36, kItemW = 58, kItemGap = 8, kIconBox = 15;

float positive(float s) {
    return s <= 0 ? 1.0f : s;
}

std::string percent(int64_t l) {
    return Sprintf("%d%%", int(l));
}

}  // namespace

std::vector<DeviceBattery> taskbarDevicesToShow(const std::vector<DeviceBattery>& devices, const config::Store* cfg) {
    std::vector<DeviceBattery> out;
    for (const auto& d : devices) {
        if (out.size() >= kMaxShown) break;
        if (cfg && !cfg->IsShownOnBar(d.ID)) continue;
        if (d.EffectiveLevel() < 0) continue;
        out.push_back(d);
    }
    return out;
}

CompactLevel compactLevel(const std::vector<DeviceBattery>& shown, const Palette& p) {
    // The lowest level, coloured by that device's own state: another device charging does not make it
    // look as if the lowest one were.
    const DeviceBattery* low = nullptr;
    for (const auto& d : shown) {
        const int64_t L = d.EffectiveLevel();
        if (L >= 0 && (!low || L < low->EffectiveLevel())) low = &d;
    }
    if (!low) return {"\u2014", p.TextMuted};
    const int64_t L = low->EffectiveLevel();
    Color col = p.Text;
    if (low->State == battery::ChargeState::Charging)
        col = p.Accent;
    else if (low->State == battery::ChargeState::Discharging && L <= 15)
        col = p.Danger;
    else if (low->Level < 0)
        col = p.TextMuted;
    return {percent(L), col};
}

float stateMarkX(canvas& c, std::string_view levelText, float itemX, float s) {
    s = positive(s);
    // The mark's own place at the item's right end, unless the level text reaches it ("100%"): then it
    // follows the text with a gap, into the space between the items.
    const float textEnd = itemX + (kIconBox + 4) * s + c.MeasureUIText(levelText, 12.5f * s, 600);
    return std::max(itemX + (kItemW - 9) * s, textEnd + 2 * s);
}

SizeI computeSizeForScale(const std::vector<DeviceBattery>& shown, bool compact, float s) {
    s = positive(s);
    const float n = float(shown.size());
    float w;
    if (compact)
        w = 72;
    else if (shown.empty())
        w = 56;
    else
        w = kFirstItem + kItemW * n + kItemGap * (n - 1) + 6;
    return {int(w * s), int(30 * s)};
}

void renderToCanvasEx(canvas& c, const std::vector<DeviceBattery>& shown, bool light, bool compact, float s,
                      bool /*hovered: the image is the same*/) {
    renderToCanvasEx(c, shown, flyoutPalette(light), compact, s);
}

void renderToCanvasEx(canvas& c, const std::vector<DeviceBattery>& shown, const Palette& p, bool compact, float s) {
    s = positive(s);
    const bool light = p.Light;
    const float H = float(c.h);

    // A layered window takes the mouse only where its pixels are not fully transparent: an alpha of
    // 1 over the whole window makes every pixel of it clickable without being seen.
    c.Clear({0, 0, 0, 0});
    const Color veil = light ? Color{0, 0, 0, 1} : Color{255, 255, 255, 1};
    c.FillRect(0, 0, float(c.w), H, veil);

    // In high contrast the logo is in the window text colour, like everything else.
    const Color logo = p.HighContrast ? p.Text : light ? Color{24, 24, 24, 255} : Color{255, 255, 255, 255};
    DrawBexoLogo(c, 6 * s, (H - 20 * s) / 2, 20 * s, logo, logo);

    if (compact) {
        const CompactLevel lv = compactLevel(shown, p);
        c.DrawTextAlpha(kSystemFace, lv.Text, 32 * s, -0.8f * s, 36 * s, H, 12.5f * s, 600, 0, lv.Ink);
        return;
    }

    if (shown.empty()) {
        c.DrawTextAlpha(kSystemFace, "\u2014", kFirstItem * s, -0.8f * s, 18 * s, H, 12.5f * s, 600, 1, p.TextMuted);
        return;
    }

    float x = kFirstItem * s;
    for (const auto& d : shown) {
        const int64_t L = d.EffectiveLevel();
        const bool discharging = d.State == battery::ChargeState::Discharging;
        Color icon = p.Text;
        if (d.State == battery::ChargeState::Charging)
            icon = p.Accent;
        else if (d.State == battery::ChargeState::Full)
            icon = p.Good;
        else if (discharging && L <= 15)
            icon = p.Danger;
        else if (discharging && L <= 30)
            icon = p.Warn;
        else if (d.Level < 0)
            icon = p.TextMuted;
        DrawFluentDeviceIcon(c, d.Type, x, 0.1f * s + (H - kIconBox * s) / 2, kIconBox * s, 13.5f * s, icon);

        Color textCol = p.Text;
        if (discharging && L <= 15)
            textCol = p.Danger;
        else if (d.Level < 0)
            textCol = p.TextMuted;
        c.DrawTextAlpha(kSystemFace, percent(L), x + kIconBox * s + 4 * s, -0.8f * s, kItemW * s - kIconBox * s - 4 * s,
                        H, 12.5f * s, 600, 0, textCol);

        if (d.State == battery::ChargeState::Full || d.State == battery::ChargeState::Charging) {
            const float mx = stateMarkX(c, percent(L), x, s), my = (H - 10 * s) / 2 + 0.3f * s;
            const bool full = d.State == battery::ChargeState::Full;
            const Color ink = full ? p.Good : p.Accent;
            if (!c.DrawFluentGlyph(full ? "\uE73E" : "\uE945", mx, my, 10 * s, 10 * s, 9.5f * s, ink)) {
                if (full)
                    DrawCheckIcon(c, mx + 1 * s, (H - 9 * s) / 2 + 0.3f * s, 9 * s, ink);
                else
                    DrawBoltIcon(c, mx + 1 * s, (H - 9 * s) / 2 + 0.3f * s, 9 * s, ink);
            }
        }
        x += kItemW * s + kItemGap * s;
    }
}

DeviceHit hitTestDeviceItem(const std::vector<DeviceBattery>& shown, bool compact, float x, float s) {
    s = positive(s);
    if (compact || shown.empty()) return {};
    if (x < kFirstItem * s - 4 * s) return {};
    for (size_t k = 0; k < shown.size(); ++k) {
        const float d = kFirstItem * s + float(k) * (kItemW + kItemGap) * s;
        if (d - 4 * s <= x && x <= d + 62 * s) return {true, shown[k], d + 29 * s};
    }
    return {};
}

void taskbarAccessTree(AccessTree& tree, const std::vector<DeviceBattery>& shown, bool compact, float s, int w, int h) {
    s = positive(s);
    tree.Begin("Bexo", {0, 0, float(w), float(h)});
    const auto& t = i18n::T();
    if (compact) {
        auto [lowest, charging] = battery::LowestEffectiveLevel(shown);
        (void)charging;
        if (!shown.empty() && lowest >= 0)
            tree.Add(AccRole::Text, "bar:lowest", percent(lowest), {0, 0, float(w), float(h)});
    } else {
        for (size_t k = 0; k < shown.size(); ++k) {
            const DeviceBattery& d = shown[k];
            // The item's hit range: from 4 dp before it to 62 dp into it.
            const float x = kFirstItem * s + float(k) * (kItemW + kItemGap) * s - 4 * s;
            const int i = tree.Add(AccRole::Button, d.ID, d.Name, {x, 0, 66 * s, float(h)});
            tree.Nodes[size_t(i)].Value = percent(d.EffectiveLevel()) + ", " + tooltipStatusLine(d, t);
        }
    }
    tree.Finish();
}

std::string hitTestDeviceAt(const std::vector<DeviceBattery>& shown, bool compact, float x, float s) {
    auto hit = hitTestDeviceItem(shown, compact, x, s);
    return hit.Found ? hit.Device.ID : std::string();
}

}  // namespace bexo::ui
