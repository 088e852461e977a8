#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/utf.h"
#include "battery/brands.h"
#include "battery/history.h"
#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/device_detail.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/panel_ids.h"

namespace bexo::ui {

using battery::DeviceBattery;
using namespace std::chrono_literals;

std::string formatTraceDuration(Duration d) {
    if (d < 1min) return "";
    int64_t m = d / 1min;
    if (m < 60) return Sprintf("%dm", m);
    int64_t h = m / 60;
    if (h < 24) {
        if (m % 60 > 0 && h < 10) return Sprintf("%dh %dm", h, m % 60);
        return Sprintf("%dh", h);
    }
    int64_t days = h / 24;
    if (h % 24 > 0) return Sprintf("%dd %dh", days, h % 24);
    return Sprintf("%dd", days);
}

std::string formatConfirmedAge(Time confirmed, Time now, const i18n::Catalogue& cat) {
    if (confirmed.IsZero()) return "";
    Duration age = now.Sub(confirmed);
    if (age < 0s) age = 0s;
    if (age < 10s) return std::string(cat.AgeJustNow);
    if (age < 60s) return Sprintf(cat.AgeSecondsAgo, int64_t(age / 1s));
    if (age < 1h) return Sprintf(cat.AgeMinutesAgo, int64_t(age / 1min));
    return Sprintf(cat.AgeHoursAgo, int64_t(age / 1h));
}

std::string_view deviceTypeLabel(battery::DeviceType type, const i18n::Catalogue& cat) {
    if (type == battery::DeviceType::Mouse) return cat.TypeMouse;
    if (type == battery::DeviceType::Headset) return cat.TypeHeadset;
    if (type == battery::DeviceType::Earbuds) return cat.TypeEarbuds;
    if (type == battery::DeviceType::Keyboard) return cat.TypeKeyboard;
    if (type == battery::DeviceType::Gamepad) return cat.TypeController;
    if (type == battery::DeviceType::Speaker) return cat.TypeSpeaker;
    if (type == battery::DeviceType::Stylus) return cat.TypeStylus;
    if (type == battery::DeviceType::Laptop) return cat.TypeLaptop;
    return cat.TypeOther;
}

std::string formatTraceTime(Time t, bool withDate, int utcOffsetSeconds) {
    int64_t secs = t.Unix() + utcOffsetSeconds;
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t sod = secs - days * 86400;
    int hh = int(sod / 3600), mm = int(sod % 3600 / 60);
    std::string hm = Sprintf("%02d:%02d", hh, mm);
    if (!withDate) return hm;
    // Day and month of the civil date (days counted from 1970-01-01).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = int(doy - (153 * mp + 2) / 5 + 1);
    int month = int(mp < 10 ? mp + 3 : mp - 9);
    return Sprintf("%02d/%02d ", day, month) + hm;
}

std::string detailids::action(std::string_view verb, int index) {
    return Sprintf("%s%s:%d", kActionPrefix, verb, index);
}

std::optional<int> detailids::parseAction(std::string_view id, std::string* verb) {
    size_t a = id.find(':');
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = id.find(':', a + 1);
    if (b == std::string_view::npos || id.find(':', b + 1) != std::string_view::npos) return std::nullopt;
    std::string_view num = id.substr(b + 1);
    // As a "%d" scan reads it: leading white space, an optional sign, then digits; the rest is ignored.
    size_t p = 0;
    while (p < num.size() && (num[p] == ' ' || (num[p] >= '\t' && num[p] <= '\r')))
        p++;
    if (p < num.size() && num[p] == '+') p++;
    long long v = 0;
    auto [end, ec] = std::from_chars(num.data() + p, num.data() + num.size(), v);
    if (ec != std::errc() || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    (void)end;
    if (verb) *verb = std::string(id.substr(a + 1, b - a - 1));
    return int(v);
}

namespace {

std::string joinDot(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& s : parts) {
        if (s.empty()) continue;
        if (!out.empty()) out += " · ";
        out += s;
    }
    return out;
}

}  // namespace

std::array<std::string, 4> detailStatValues(const DeviceBattery& d, Time now, const i18n::Catalogue& cat) {
    std::vector<std::string> drain;
    if (d.DrainPctPerHr > 0.15) drain.push_back(Sprintf(cat.DrainRateFormat, d.DrainPctPerHr));
    drain.push_back(battery::FormatETA(d.EstMinutes));
    std::string drainText = joinDot(drain);
    if (drainText.empty() && d.State == battery::ChargeState::Discharging && d.EffectiveLevel() >= 0)
        drainText = std::string(cat.Calibrating);
    std::vector<std::string> volt;
    if (d.VoltageMV != 0) volt.push_back(Sprintf("%.2f V", double(d.VoltageMV) / 1000));
    volt.push_back(formatConfirmedAge(d.ConfirmedAt, now, cat));
    std::string protocol = d.Protocol;
    if (!d.LinkedIDs.empty())
        protocol =
            protocol.empty() ? std::string(cat.DualModeBadge) : protocol + " · " + std::string(cat.DualModeBadge);
    return {drainText, battery::FormatSinceCharge(d.LastChargedAt, now), joinDot(volt), protocol};
}

std::string detailRadioCounts(const DeviceBattery& d, const i18n::Catalogue& cat) {
    if (d.RequestsToday == 0 && d.EventsToday == 0) return {};
    return Sprintf(cat.RadioCountsFormat, d.RequestsToday, d.EventsToday);
}

std::vector<std::string> traceTimeLabels(std::span<const battery::Sample> trace, int (*offset)(Time)) {
    if (trace.size() < 2) return {};
    Time first = trace.front().Time, last = trace.back().Time;
    Duration span = last.Sub(first);
    const bool withDate = span >= 24h;
    auto label = [&](Time t) { return formatTraceTime(t, withDate, offset(t)); };
    std::vector<std::string> out{label(first)};
    if (span >= 10min) out.push_back(label(first.Add(span / 2)));
    out.push_back(label(last));
    return out;
}

std::vector<quickAction> detailQuickActions(const DeviceBattery& d, int index, const config::Store* store,
                                            const i18n::Catalogue& cat) {
    // Without a store the device counts as shown on the bar and the alert button has its plain label.
    const bool onBar = store ? store->IsShownOnBar(d.ID) : true;
    const bool muted = store && store->IsAlertMuted(d.ID);
    int64_t threshold = 0;
    if (store) {
        auto overrides = store->Get().AlertOverrides;
        if (auto it = overrides.find(d.ID); it != overrides.end()) threshold = it->second;
    }
    std::string alert = muted           ? std::string(cat.MenuThresholdMuted)
                        : threshold > 0 ? Sprintf("%s %d%%", cat.ActionAlert, threshold)
                                        : std::string(cat.ActionAlert);
    const bool linked = !d.LinkedIDs.empty();
    auto id = [&](std::string_view verb) { return detailids::action(verb, index); };
    return {
        {id(detailids::kBar), std::string(cat.ActionBar), onBar, false},
        {id(detailids::kAlert), alert, muted || threshold > 0, false},
        {id(detailids::kIcon), std::string(cat.ActionIcon), false, false},
        {id(detailids::kRename), std::string(cat.ActionRename), false, false},
        {id(detailids::kLink), std::string(linked ? cat.ActionUnlink : cat.ActionLink), linked, false},
        {id(detailids::kHide), std::string(cat.ActionHide), false, true},
    };
}

namespace {

Color withAlpha(Color c, uint8_t a) {
    c.A = a;
    return c;
}

// Drawing in dp: every coordinate and size is multiplied by the window's scale on the way to the canvas.
struct dpPen {
    canvas& c;
    float s;
    rectF r(float x, float y, float w, float h) const { return {x * s, y * s, w * s, h * s}; }
    void fill(float x, float y, float w, float h, float radius, Color col) {
        c.FillRoundedRect(x * s, y * s, w * s, h * s, radius * s, col);
    }
    void stroke(float x, float y, float w, float h, float radius, float sw, Color col) {
        c.StrokeRoundedRect(x * s, y * s, w * s, h * s, radius * s, sw * s, col);
    }
    void rect(float x, float y, float w, float h, Color col) { c.FillRect(x * s, y * s, w * s, h * s, col); }
    void line(float x0, float y0, float x1, float y1, float width, Color col) {
        c.DrawLine(x0 * s, y0 * s, x1 * s, y1 * s, width * s, col);
    }
    void text(std::string_view t, float x, float y, float w, float h, float size, int weight, Color col, int align) {
        c.DrawUIText(t, x * s, y * s, w * s, h * s, size * s, weight, col, align);
    }
    float measure(std::string_view t, float size, int weight) { return c.MeasureUIText(t, size * s, weight) / s; }
};

constexpr int kLeft = 0, kCentre = 1, kRight = 2;

// The accessible keys of the statistics cells and of the quick actions, by place.
constexpr const char* kStatKeys[] = {"det:stat:0", "det:stat:1", "det:stat:2", "det:stat:3"};
constexpr const char* kActionKeys[] = {"det:act:0", "det:act:1", "det:act:2", "det:act:3", "det:act:4", "det:act:5"};

}  // namespace

// Text drawn shifted left by offset and clipped to the box (x, y, w, h), all in canvas pixels: through a
// scratch canvas holding what lies beneath, so the glyphs blend as they would in place.
static void drawClippedText(canvas& c, std::string_view text, float x, float y, float w, float h, float offset,
                            float size, int weight, Color col) {
    const int x0 = std::max(0, int(std::floor(x))), y0 = std::max(0, int(std::floor(y)));
    const int x1 = std::min(c.w, int(std::ceil(x + w))), y1 = std::min(c.h, int(std::ceil(y + h)));
    if (x1 <= x0 || y1 <= y0) return;
    auto scratch = newCanvas(c.hdc, x1 - x0, y1 - y0);
    if (!scratch) return;
    auto copyRows = [&](canvas& from, int fx, int fy, canvas& to, int tx, int ty) {
        for (int r = 0; r < y1 - y0; r++)
            std::copy_n(&from.pixels[(size_t(fy + r) * size_t(from.w) + size_t(fx)) * 4], size_t(x1 - x0) * 4,
                        &to.pixels[(size_t(ty + r) * size_t(to.w) + size_t(tx)) * 4]);
    };
    copyRows(c, x0, y0, *scratch, 0, 0);
    const float full = c.MeasureUIText(text, size, weight) + 4;
    scratch->DrawUIText(text, x - float(x0) - offset, y - float(y0), std::max(full, w), h, size, weight, col, 0);
    copyRows(*scratch, 0, 0, c, x0, y0);
    scratch->Close();
}

// The rename editor in the summary card (the level, name and badge lines give way to it): the field
// scrolls to keep the caret in sight, shows the selection, and near the limit counts the characters
// (in the warning colour once a key found it full).
static void drawRenameEditor(Flyout& f, dpPen& pen, float iw, const std::pair<std::string, Color>& badge,
                             const Palette& p, const Palette& onCard, int summary) {
    const float cx = 28 + iw - 24, sx = cx - 5 - 24;
    f.hitAreas.push_back({detailids::kRenameSave, pen.r(sx, 66, 24, 24)});
    f.hitAreas.push_back({detailids::kRenameCancel, pen.r(cx, 66, 24, 24)});

    const float fw = sx - 77 - 6;
    const i18n::Catalogue& cat = i18n::T();
    std::string typed;
    for (char32_t r : f.renameBuf)
        utf::Append(typed, r);
    // The editor takes every key while it is open, so its buttons are no Tab stops.
    const int field = f.access.Add(AccRole::Edit, detailids::kRenameField, cat.ActionRename, pen.r(77, 65, fw, 26),
                                   kAccFocusable | kAccEditable, summary);
    f.access.Nodes[size_t(field)].Value = typed;
    f.access.AddControl(AccRole::Button, detailids::kRenameSave, cat.Save, pen.r(sx, 66, 24, 24), 0, summary);
    f.access.AddControl(AccRole::Button, detailids::kRenameCancel, cat.Cancel, pen.r(cx, 66, 24, 24), 0, summary);
    pen.fill(77, 65, fw, 26, 7, Color{0, 0, 0, 72});
    pen.stroke(77, 65, fw, 26, 7, 1.3f, onCard.Accent);
    auto text = [&](size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to && i < f.renameBuf.size(); i++)
            utf::Append(out, f.renameBuf[i]);
        return out;
    };
    const size_t n = f.renameBuf.size();
    float textW = fw - 14;
    const bool counting = n + 8 >= kRenameMaxRunes || f.renameAtLimit;
    if (counting) {
        const std::string count = Sprintf("%d/%d", int(n), int(kRenameMaxRunes));
        const float cw = pen.measure(count, 9.5f, 600);
        pen.text(count, 77 + fw - 7 - cw, 65, cw, 26, 9.5f, 600, f.renameAtLimit ? onCard.Warn : p.HeroSubtext, kRight);
        textW -= cw + 5;
    }
    const int caret = std::clamp(f.renameCursor, 0, int(n));
    const float caretX = pen.measure(text(0, size_t(caret)), 12.5f, 600);
    // Scrolled just enough that the caret stays inside the field, and never past the text's start.
    float& scroll = f.renameScrollX;
    if (caretX - scroll > textW - 2) scroll = caretX - textW + 2;
    if (caretX - scroll < 0) scroll = caretX;
    scroll = std::max(0.0f, scroll);

    auto [selA, selB] = f.renameSelection();
    if (selA != selB) {
        const float ax = pen.measure(text(0, size_t(selA)), 12.5f, 600) - scroll;
        const float bx = pen.measure(text(0, size_t(selB)), 12.5f, 600) - scroll;
        const float l = std::max(0.0f, ax), r = std::min(textW, bx);
        if (r > l) pen.fill(84 + l, 70, r - l, 16, 2, withAlpha(onCard.Accent, 110));
    }
    drawClippedText(pen.c, text(0, n), 84 * pen.s, 65 * pen.s, textW * pen.s, 26 * pen.s, scroll * pen.s, 12.5f * pen.s,
                    600, p.HeroText);
    if (f.renameBlink) {
        float x = std::min(84 + caretX - scroll + 1, 84 + textW);
        pen.rect(x, 70, 1.4f, 16, onCard.Accent);
    }

    Color save = onCard.Accent;
    if (f.hoverID == detailids::kRenameSave) save = blendRGB(onCard.Accent, Color{255, 255, 255, 255}, 0.16);
    save.A = 255;
    pen.fill(sx, 66, 24, 24, 7, save);
    DrawCheckIcon(pen.c, (sx + 6) * pen.s, 72 * pen.s, 12 * pen.s, onCard.OnAccent);

    pen.fill(cx, 66, 24, 24, 7, f.hoverID == detailids::kRenameCancel ? onCard.DangerTint : p.HeroFill);
    const float mx = cx + 12, my = 78;
    pen.line(mx - 3.6f, my - 3.6f, mx + 3.6f, my + 3.6f, 1.4f, p.HeroText);
    pen.line(mx - 3.6f, my + 3.6f, mx + 3.6f, my - 3.6f, 1.4f, p.HeroText);

    pen.text(badge.first, 77, 93, iw - 52, 15, 10.5f, 600, badge.second, kLeft);
}

void Flyout::renderDeviceDetailScreen(canvas& c, const DeviceBattery& d, const std::vector<DeviceBattery>& devices,
                                      Time now, const Palette& p) {
    beginFrame(c);
    tileRects.clear();
    c.Clear(p.Bg);
    if (now.IsZero()) now = host_.Now();
    const i18n::Catalogue& cat = i18n::T();
    dpPen pen{c, scale > 0 ? scale : 1.0f};
    const float W = float(c.w) / pen.s, H = float(c.h) / pen.s;
    const int64_t L = d.EffectiveLevel();
    // The snapshot index names the device in the action IDs.
    int index = -1;
    detailPaintedIDs.clear();
    for (size_t i = 0; i < devices.size(); i++) {
        detailPaintedIDs.push_back(devices[i].ID);
        if (index < 0 && devices[i].ID == d.ID) index = int(i);
    }
    auto hovered = [&](std::string_view id) { return hoverID == id; };

    // Header: back button, connection pill, brand control.
    hitAreas.push_back({detailids::kBack, pen.r(10, 10, 112, 28)});
    access.AddControl(AccRole::Button, detailids::kBack, cat.Back, pen.r(10, 10, 112, 28), kAccFocusable, 0,
                      AccSection::Header);
    bool backHover = hovered(detailids::kBack);
    if (backHover) pen.fill(10, 10, 112, 28, 7, p.Hover);
    Color backInk = backHover ? p.Text : p.TextMuted;
    if (!c.DrawFluentGlyph("\uE72B", 14 * pen.s, 10 * pen.s, 16 * pen.s, 28 * pen.s, 12.5f * pen.s, backInk)) {
        pen.line(23, 20, 19, 24, 1.4f, backInk);
        pen.line(19, 24, 23, 28, 1.4f, backInk);
    }
    pen.text(cat.Back, 36, 0, 96, 48, 13.5f, 600, p.Text, kLeft);

    float r = W - 14;
    if (!d.Connection.empty()) {
        float px = W - 14 - 74;
        pen.fill(px, 13.5f, 74, 21, 10.5f, p.Chip);
        pen.text(d.Connection, px + 4, 13.5f, 66, 21, 10, 600, p.TextMuted, kCentre);
        access.Add(AccRole::Text, "det:connection", d.Connection, pen.r(px, 13.5f, 74, 21), 0, 0, AccSection::Header);
        r = px - 6;
    }
    const float room = r - 118;
    battery::BrandInfo brand = resolveDeviceBrand(d);
    bool brandHover = hovered(detailids::kBrand);
    if (!brand.ID.empty()) {
        float sealW =
            MeasureBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, 21 * pen.s, pen.s, true) / pen.s;
        if (sealW > 0 && sealW <= room) {
            hitAreas.push_back({detailids::kBrand, pen.r(r - sealW, 13.5f, sealW, 21)});
            access.AddControl(AccRole::Button, detailids::kBrand, brand.Label, pen.r(r - sealW, 13.5f, sealW, 21),
                              kAccFocusable, 0, AccSection::Header);
            DrawBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, (r - sealW) * pen.s, 13.5f * pen.s,
                          21 * pen.s, pen.s, true, brandHover ? p.Hover : p.Chip, brandHover ? p.Accent : p.Border,
                          p.ChipInk);
        }
    } else {
        std::string label = "+ " + std::string(cat.BrandLabel);
        float pw = pen.measure(label, 9.8f, 600) + 14;
        if (pw <= room) {
            float bx = r - pw;
            hitAreas.push_back({detailids::kBrand, pen.r(bx, 13.5f, pw, 21)});
            access.AddControl(AccRole::Button, detailids::kBrand, cat.BrandLabel, pen.r(bx, 13.5f, pw, 21),
                              kAccFocusable, 0, AccSection::Header);
            pen.fill(bx, 13.5f, pw, 21, 6, brandHover ? p.Hover : p.Chip);
            pen.stroke(bx, 13.5f, pw, 21, 6, 0.9f, brandHover ? p.Accent : p.Border);
            pen.text(label, bx, 13.5f, pw, 21, 9.8f, 600, brandHover ? p.Text : p.TextMuted, kCentre);
        }
    }

    // Summary card. It is dark in both themes: the marks of state on it (badge, charging chips, level
    // bar, the rename editor's accent) take the dark palette's colours, which are made for dark ground.
    const Palette onCard = flyoutPalette(false);
    pen.fill(14, 52, W - 28, 92, 16, p.HeroBg);
    pen.stroke(14, 52, W - 28, 92, 16, 1, p.HeroBorder);
    const float iw = W - 56;
    const int summaryNode =
        access.Add(AccRole::Text, "det:summary", d.Name + ", " + cardAccessValue(d), pen.r(14, 52, W - 28, 92));
    pen.fill(28, 66, 38, 38, 11, p.HighContrast ? p.HeroFill : Color{255, 255, 255, 22});
    DrawFluentDeviceIcon(c, d.Type, 33 * pen.s, 71 * pen.s, 28 * pen.s, 18 * pen.s, p.HeroText);
    auto badge = bentoTileBadge(d, onCard);
    if (!renamingID.empty() && renamingID == d.ID) {
        drawRenameEditor(*this, pen, iw, badge, p, onCard, summaryNode);
    } else {
        // A level the device reports only as a step (critical, low, good, full) is shown as approximate,
        // its sign widening the level's box.
        const std::string level = L < 0 ? std::string("—") : Sprintf(d.Approximate ? "≈%d%%" : "%d%%", L);
        const float lw = d.Approximate ? std::max(66.0f, pen.measure(level, 22, 700) + 2) : 66.0f;
        const float rx = 28 + iw - lw;
        pen.text(level, rx, 66, lw, 28, 22, 700, p.HeroText, kRight);
        pen.text(d.Name, 77, 66, rx - 6 - 77, 20, 14, 700, p.HeroText, kLeft);
        pen.text(badge.first, 77, 86, rx - 6 - 77, 16, 11, 600, badge.second, kLeft);
    }
    if (!d.SubBatteries.empty()) {
        size_t k = std::min<size_t>(d.SubBatteries.size(), 3);
        float chipW = (iw - float(k - 1) * 6) / float(k);
        for (size_t i = 0; i < k; i++) {
            const auto& sb = d.SubBatteries[i];
            float x = 28 + float(i) * (chipW + 6);
            const Color idle = p.HighContrast ? p.HeroFill : Color{255, 255, 255, 24};
            pen.fill(x, 119, chipW, 17, 6, sb.Charging ? withAlpha(onCard.Accent, 52) : idle);
            pen.text(Sprintf("%s %d%%", sb.Label, sb.Level), x, 119, chipW, 17, 9.8f, 600,
                     sb.Charging ? onCard.Accent : p.HeroText, kCentre);
        }
    } else {
        pen.fill(28, 128, iw, 6, 3, p.HeroTrack);
        if (L > 0) pen.fill(28, 128, std::max(6.0f, iw * float(L) / 100), 6, 3, heroLevelBarColor(d, onCard));
    }

    // Discharge curve.
    pen.fill(14, 154, W - 28, 92, 14, p.Surface);
    pen.stroke(14, 154, W - 28, 92, 14, 1, p.Border);
    const float cw = W - 52;
    pen.text(cat.DischargeCurve, 26, 162, cw - 132, 15, 10.5f, 600, p.TextMuted, kLeft);
    const auto& trace = d.DischargeTrace;
    std::string curve(cat.CollectingCurve);
    if (trace.size() < 2) {
        pen.text(cat.CollectingCurve, 26, 188, cw, 42, 11, 400, p.TextFaint, kCentre);
    } else {
        const auto& first = trace.front();
        const auto& last = trace.back();
        Duration span = last.Time.Sub(first.Time);
        std::string summary = Sprintf("%d%% → %d%%", first.Level, last.Level);
        std::string dur = formatTraceDuration(span);
        if (!dur.empty()) summary += " · " + dur;
        pen.text(summary, 26 + cw - 148, 162, 148, 15, 10, 600, p.Text, kRight);
        // Read aloud, the arrow of the drawn summary is only a pause.
        curve = Sprintf("%d%%, %d%%", first.Level, last.Level) + (dur.empty() ? "" : ", " + dur);
        c.DrawSparkline(26 * pen.s, 181 * pen.s, cw * pen.s, 40 * pen.s, trace, p.Mint, 2 * pen.s, p.Divider);
        auto labels = traceTimeLabels(trace, LocalUTCOffset);
        pen.text(labels.front(), 26, 225, 76, 14, 9.5f, 500, p.TextFaint, kLeft);
        if (labels.size() == 3) pen.text(labels[1], 26 + (cw - 76) / 2, 225, 76, 14, 9.5f, 500, p.TextFaint, kCentre);
        pen.text(labels.back(), 26 + cw - 76, 225, 76, 14, 9.5f, 500, p.TextFaint, kRight);
    }

    access.Add(AccRole::Text, "det:curve", std::string(cat.DischargeCurve) + ": " + curve, pen.r(14, 154, W - 28, 92));

    // Statistics.
    auto values = detailStatValues(d, now, cat);
    const std::string_view labels[4] = {cat.DrainLabel, cat.LastChargeLabel, cat.VoltageReadLabel, cat.ProtocolLabel};
    const float cwid = (W - 36) / 2;
    const std::string counts = detailRadioCounts(d, cat);
    for (int i = 0; i < 4; i++) {
        float x = i % 2 ? 14 + cwid + 8 : 14, y = i < 2 ? 256 : 316;
        pen.fill(x, y, cwid, 52, 12, p.Surface);
        pen.stroke(x, y, cwid, 52, 12, 1, p.Border);
        pen.text(labels[i], x + 11, y + 8, cwid - 22, 14, 9.8f, 600, p.TextMuted, kLeft);
        const std::string value = values[size_t(i)].empty() ? std::string("—") : values[size_t(i)];
        // The protocol's tile tells, under the protocol, what reading the device cost today.
        if (i == 3 && !counts.empty()) {
            pen.text(value, x + 11, y + 21, cwid - 22, 16, 11.2f, 700, p.Text, kLeft);
            pen.text(counts, x + 11, y + 36, cwid - 22, 13, 9.2f, 500, p.TextMuted, kLeft);
        } else {
            pen.text(value, x + 11, y + 25, cwid - 22, 19, 12.2f, 700, p.Text, kLeft);
        }
        std::string name(labels[i]);
        if (!values[size_t(i)].empty()) name += ": " + values[size_t(i)];
        if (i == 3 && !counts.empty()) name += ". " + counts;
        access.Add(AccRole::Text, kStatKeys[i], name, pen.r(x, y, cwid, 52));
    }

    // Quick actions.
    pen.text(cat.QuickActions, 16, 380, W - 28, 15, 10.5f, 600, p.TextMuted, kLeft);
    auto buttons = detailQuickActions(d, index, cfg, cat);
    const float bw = (W - 28 - 14) / 3;
    const int actions = access.Add(AccRole::Group, "det:actions", cat.QuickActions, pen.r(14, 398, W - 28, 71));
    for (int i = 0; i < int(buttons.size()); i++) {
        const auto& b = buttons[size_t(i)];
        float x = 14 + float(i % 3) * (bw + 7), y = 398 + float(i / 3) * 39;
        hitAreas.push_back({b.ID, pen.r(x, y, bw, 32)});
        // The Bar action stays pressed while the device is on the bar; the others act once.
        const bool bar = i == 0;
        // Its key is the button's place: the index in its ID may change.
        const int n =
            access.Add(bar ? AccRole::ToggleButton : AccRole::Button, kActionKeys[i], b.Label, pen.r(x, y, bw, 32),
                       uint16_t(kAccFocusable | (bar && b.Active ? kAccOn : 0)), actions);
        access.Nodes[size_t(n)].HitID = b.ID;
        Color fill = b.Active ? withAlpha(p.Accent, 28) : p.Surface;
        Color outline = b.Active ? withAlpha(p.Accent, 100) : p.Border;
        Color ink = b.Active ? p.Accent : p.Text;
        if (hovered(b.ID)) {
            if (b.Danger) {
                fill = p.DangerTint;
                outline = ink = p.Danger;
            } else {
                fill = p.Hover;
            }
        }
        pen.fill(x, y, bw, 32, 10, fill);
        pen.stroke(x, y, bw, 32, 10, 1, outline);
        pen.text(b.Label, x + 3, y, bw - 6, 32, 11, 600, ink, kCentre);
    }

    // Footer.
    c.ClearRect(0, (H - 38) * pen.s, float(c.w), 38 * pen.s, p.Bg);
    hitAreas.push_back({panelids::kExit, pen.r(W - 58, H - 33, 44, 28)});
    access.AddControl(AccRole::Button, panelids::kExit, cat.TabQuit, pen.r(W - 58, H - 33, 44, 28), kAccFocusable, 0,
                      AccSection::Footer);
    bool exitHover = hovered(panelids::kExit);
    if (exitHover) pen.fill(W - 58, H - 33, 44, 28, 6, p.DangerTint);
    pen.text(cat.TabQuit, W - 58, H - 33, 40, 28, 11, 600, exitHover ? p.Danger : p.TextMuted, kRight);
}

void Flyout::handleDetailAction(const std::string& id) {
    std::string verb;
    auto index = detailids::parseAction(id, &verb);
    if (!index || !mgr) return;
    auto snap = snapshot().Devices;
    if (*index < 0) return;
    // The index is that of the painted snapshot; a pass may have moved the device since (a device going
    // offline sorts lower), so it is looked up by the ID it had there. A device gone since is left alone.
    const DeviceBattery* found = nullptr;
    if (!detailPaintedIDs.empty()) {
        if (size_t(*index) >= detailPaintedIDs.size()) return;
        for (const auto& x : snap)
            if (x.ID == detailPaintedIDs[size_t(*index)]) found = &x;
    } else if (size_t(*index) < snap.size()) {
        found = &snap[size_t(*index)];
    }
    if (!found) return;
    const DeviceBattery d = *found;
    if (verb == detailids::kBar) {
        if (cfg) (void)cfg->SetShownOnBar(d.ID, !cfg->IsShownOnBar(d.ID));
        if (cb.onWidgetRefresh) cb.onWidgetRefresh();
        host_.Invalidate();
    } else if (verb == detailids::kAlert) {
        showAlertThresholdMenu(d);
    } else if (verb == detailids::kIcon) {
        showIconPickerMenu(d);
    } else if (verb == detailids::kRename) {
        startInlineRename(d);
    } else if (verb == detailids::kLink) {
        if (!d.LinkedIDs.empty()) {
            if (cfg) (void)cfg->UnlinkDevice(d.ID);
            mgr->TriggerRefresh();
        } else {
            showLinkDeviceMenu(snap, d);
        }
    } else if (verb == detailids::kHide) {
        if (expandedID == d.ID) setDetail("");
        if (cfg) (void)cfg->SetHidden(d.ID, true);
        mgr->TriggerRefresh();
    }
}

}  // namespace bexo::ui
