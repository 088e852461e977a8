#include "ui/taskbar/taskbar_tooltip.h"

#include <algorithm>

#include "base/format.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/store.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"

namespace bexo::ui {

using battery::DeviceBattery;

namespace {

std::string percentText(const DeviceBattery& d) {
    const int64_t l = d.EffectiveLevel();
    return l < 0 ? std::string("\u2014") : Sprintf("%d%%", int(l));
}

float positive(float s) {
    return s <= 0 ? 1.0f : s;
}

}  // namespace

battery::BrandInfo tooltipResolveBrand(const DeviceBattery& d, const config::Store* cfg) {
    return battery::ResolveBrand(cfg ? cfg->CustomBrand(d.ID) : std::string(), d);
}

std::string tooltipStatusLine(const DeviceBattery& d, const i18n::Catalogue& cat) {
    std::string_view state = cat.StateActive;
    if (d.State == battery::ChargeState::Charging)
        state = cat.StateCharging;
    else if (d.State == battery::ChargeState::Full)
        state = cat.StateFull;
    else if (d.State == battery::ChargeState::Sleeping)
        state = cat.StateStandby;
    else if (d.State == battery::ChargeState::Offline)
        state = cat.StateDisconnected;
    else if (d.State == battery::ChargeState::Unknown)
        state = cat.StateNoTelemetry;
    std::string out(state);
    const std::string_view conn = unicode::TrimSpace(d.Connection);
    if (!conn.empty()) {
        out += " \u00b7 ";
        out += conn;
    }
    return out;
}

float tooltipMeasureWidth(float s, const DeviceBattery& d, const config::Store* cfg) {
    s = positive(s);
    const std::string pct = percentText(d);
    const std::string status = tooltipStatusLine(d, i18n::T());
    float nameW, statusW, pctW;
    if (auto c = newCanvas(nullptr, 4, 4)) {
        nameW = c->MeasureUIText(d.Name, 11.8f * s, 600);
        statusW = c->MeasureUIText(status, 10.2f * s, 400);
        pctW = c->MeasureUIText(pct, 15 * s, 700);
    } else {
        nameW = float(utf::CountRunes(d.Name)) * 7 * s;
        statusW = float(utf::CountRunes(status)) * 5.8f * s;
        pctW = 36 * s;
    }
    float brand = 0;
    const auto b = tooltipResolveBrand(d, cfg);
    if (!b.ID.empty()) {
        const BoxSize box = brandLogoBox(b.ID, 24 * s, 11 * s);
        if (box.W > 0) brand = 6 * s + box.W;
    }
    const float w = std::max(176 * s, std::max(statusW, brand + nameW) + 73 * s + pctW);
    return std::min(w, 276 * s);
}

void renderTooltipToCanvas(canvas& c, bool light, const DeviceBattery& d, float s, const config::Store* cfg) {
    renderTooltipToCanvas(c, flyoutPalette(light), d, s, cfg);
}

void renderTooltipToCanvas(canvas& c, const Palette& p, const DeviceBattery& d, float s, const config::Store* cfg) {
    s = positive(s);
    const float W = float(c.w), H = float(c.h);
    c.Clear(p.Surface);
    c.StrokeRoundedRect(0.5f, 0.5f, W - 1, H - 1, 8 * s, s, p.Border);

    const float t = (H - 30 * s) / 2;
    c.FillRoundedRect(10 * s, t, 30 * s, 30 * s, 8 * s, p.IconTile);

    const int64_t L = d.EffectiveLevel();
    Color icon, pctCol;
    if (d.State == battery::ChargeState::Charging) {
        icon = pctCol = p.Accent;
    } else if (d.State == battery::ChargeState::Full) {
        icon = pctCol = p.Good;
    } else if (d.State == battery::ChargeState::Discharging && L >= 0 && L <= 15) {
        icon = pctCol = p.Danger;
    } else if (d.Level < 0) {
        icon = pctCol = p.TextMuted;
    } else {
        pctCol = p.Text;
        icon = d.State == battery::ChargeState::Discharging && L >= 0 && L <= 30 ? p.Warn : p.Text;
    }
    DrawFluentDeviceIcon(c, d.Type, 14 * s, t + 4 * s, 22 * s, 14 * s, icon);

    const std::string pct = percentText(d);
    const float pw = c.MeasureUIText(pct, 15 * s, 700);
    const float px = W - 12 * s - (4 * s + pw);
    c.DrawUIText(pct, px, 0, 4 * s + pw, H, 15 * s, 700, pctCol, 2);

    const float left = 49 * s;
    const float A = std::max(40 * s, px - left - 8 * s);
    const float k = H / 2 - 15.5f * s;

    float nameW = A;
    const auto b = tooltipResolveBrand(d, cfg);
    if (!b.ID.empty()) {
        const BoxSize box = brandLogoBox(b.ID, 24 * s, 11 * s);
        if (box.W > 0) {
            // The mark follows the name; it is dropped rather than squeezing the name below 36 dp.
            const float n = std::min(c.MeasureUIText(d.Name, 11.8f * s, 600), A - box.W - 6 * s);
            if (n >= 36 * s) {
                DrawBrandIcon(c, b.ID, left + n + 5 * s, k + (17 * s - box.H) / 2, box.W, box.H, p.TextMuted);
                nameW = n + 2 * s;
            }
        }
    }
    c.DrawUIText(d.Name, left, k, nameW, 17 * s, 11.8f * s, 600, p.Text, 0);
    c.DrawUIText(tooltipStatusLine(d, i18n::T()), left, H / 2 + 1.5f * s, A, 15 * s, 10.2f * s, 400, p.TextMuted, 0);
}

RectI placeTooltip(int ax, int ay, int w, int h, int m, const RectI& work) {
    int x = ax - w / 2;
    x = std::max(x, work.Left + m);
    if (x + w > work.Right - m) x = work.Right - m - w;
    int y = ay - h - m;
    if (y < work.Top + m) y = work.Top + m;
    return {x, y, x + w, y + h};
}

TaskbarTooltip::TaskbarTooltip(TooltipHost& host, config::Store* store, reg::UserRegistry& registry)
    : cfg(store), host_(host), registry_(registry) {
    host_.ApplyStyling(light());
}

bool TaskbarTooltip::light() const {
    return isEffectiveAppsLightTheme(cfg, registry_);
}

void TaskbarTooltip::ShowForDevice(int ax, int ay, MonitorRef monitor, float s, const DeviceBattery& d) {
    s = positive(s);
    scale = s;
    dev = d;
    host_.ApplyStyling(light());
    const int W = int(tooltipMeasureWidth(s, d, cfg));
    const int H = int(50 * s);
    const int m = int(8 * s);
    std::optional<RectI> work;
    if (monitor) work = host_.MonitorWorkArea(monitor);
    if (!work) work = host_.PrimaryWorkArea();
    placed_ = placeTooltip(ax, ay, W, H, m, *work);
    visible = true;
    host_.SetPos(placed_.Left, placed_.Top, W, H, kPosNoActivate | kPosShowWindow);
    host_.Repaint();
}

void TaskbarTooltip::Hide() {
    if (!visible) return;
    visible = false;
    host_.HideWindow();
}

void TaskbarTooltip::RefreshTheme() {
    host_.ApplyStyling(light());
    if (visible) host_.Repaint();
}

void TaskbarTooltip::PaintTo(canvas& c) {
    renderTooltipToCanvas(c, panelPalette(light(), look ? *look : PlatformLook()), dev, scale, cfg);
}

}  // namespace bexo::ui
