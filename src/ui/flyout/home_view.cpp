#include <algorithm>
#include <cctype>
#include <climits>

#include "base/format.h"
#include "battery/brands.h"
#include "battery/history.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/home_ids.h"
#include "ui/flyout/panel_ids.h"

namespace bexo::ui {

namespace {

constexpr float kHeaderH = 48, kFooterH = 38, kSide = 14;
constexpr float kHeroH = 90, kTileH = 110, kGap = 10;

// The first character of a text (a whole UTF-8 sequence).
std::string firstChar(std::string_view s) {
    if (s.empty()) return {};
    size_t n = 1;
    while (n < s.size() && (uint8_t(s[n]) & 0xC0) == 0x80)
        n++;
    return std::string(s.substr(0, n));
}

size_t charCount(std::string_view s) {
    size_t n = 0;
    for (char ch : s)
        if ((uint8_t(ch) & 0xC0) != 0x80) n++;
    return n;
}

}  // namespace

namespace homeids {

namespace {
constexpr std::string_view kRowPrefix = "row:";
}

std::string row(int index) {
    return Sprintf("%s%d", kRowPrefix, index);
}

std::optional<int> parseRow(std::string_view id) {
    if (!id.starts_with(kRowPrefix)) return std::nullopt;
    size_t i = kRowPrefix.size();
    while (i < id.size() && std::isspace(static_cast<unsigned char>(id[i])))
        i++;
    bool neg = false;
    if (i < id.size() && (id[i] == '+' || id[i] == '-')) neg = id[i++] == '-';
    if (i >= id.size() || !std::isdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
    long long v = 0;
    for (; i < id.size() && std::isdigit(static_cast<unsigned char>(id[i])); i++) {
        v = v * 10 + (id[i] - '0');
        if (v > INT_MAX + 1LL) return std::nullopt;
    }
    if (neg) v = -v;
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return int(v);
}

}  // namespace homeids

bool isInactiveReading(const battery::DeviceBattery& d) {
    return d.Level < 0 || d.State == battery::ChargeState::Sleeping || d.State == battery::ChargeState::Offline;
}

Color heroLevelBarColor(const battery::DeviceBattery& d, const Palette& p) {
    int64_t L = d.EffectiveLevel();
    if (d.State == battery::ChargeState::Full) return p.Good;
    if (d.State == battery::ChargeState::Charging) return p.Accent;
    if (isInactiveReading(d)) return p.Inactive;
    if (L <= 15) return p.Danger;
    if (L <= 35) return p.Warn;
    return p.Mint;
}

Color heroChartColor(const battery::DeviceBattery& d, const Palette& p) {
    int64_t L = d.EffectiveLevel();
    if (d.State == battery::ChargeState::Charging) return p.Accent;
    if (L >= 0 && L <= 15) return p.Danger;
    return p.Mint;
}

Color tileLevelBarColor(const battery::DeviceBattery& d, const Palette& p) {
    int64_t X = d.EffectiveLevel();
    if (d.State == battery::ChargeState::Full) return p.Good;
    if (d.State == battery::ChargeState::Charging) return p.Accent;
    if (isInactiveReading(d)) return p.Inactive;
    if (X > 30) return p.LevelInk;
    if (X > 15) return p.Warn;
    return p.Danger;
}

Color tileLevelTextColor(const battery::DeviceBattery& d, const Palette& p) {
    int64_t X = d.EffectiveLevel();
    if (isInactiveReading(d)) return p.TextMuted;
    if (X >= 0 && X <= 15 && d.State == battery::ChargeState::Discharging) return p.Danger;
    return p.Text;
}

HeroNameLayout heroNameLayout(canvas& c, const std::string& name, int64_t level, float tw, float scale) {
    HeroNameLayout out;
    out.Name = name;
    out.NameW = tw;
    if (level < 0) return out;
    const float size = 14.5f * scale;
    out.Suffix = Sprintf(" · %d%%", level);
    if (c.MeasureUIText(name + out.Suffix, size, 700) <= tw) {
        out.Name += out.Suffix;
        out.Suffix.clear();
        return out;
    }
    float sw = c.MeasureUIText(out.Suffix, size, 700);
    const float room = std::max(40 * scale, tw - (sw + 2 * scale));
    // The name is cut here rather than by the drawing, so the suffix starts right after the "…" and not
    // at the end of the room the name was given.
    out.Name = c.FitUIText(name, size, 700, room);
    out.NameW = std::min(room, c.MeasureUIText(out.Name, size, 700) + 1 * scale);
    out.SuffixX = out.NameW;
    out.SuffixW = sw + 2 * scale;
    return out;
}

battery::BrandInfo Flyout::resolveDeviceBrand(const battery::DeviceBattery& d) const {
    return battery::ResolveBrand(cfg ? cfg->CustomBrand(d.ID) : std::string(), d);
}

std::pair<int, bool> Flyout::pickHeroIndex(const std::vector<battery::DeviceBattery>& devices) const {
    if (devices.empty()) return {-1, false};
    if (view == View::Detail) {
        for (size_t i = 0; i < devices.size(); i++)
            if (devices[i].ID == expandedID) return {int(i), true};
    }
    int best = -1;
    int64_t bestLevel = 101;
    for (size_t i = 0; i < devices.size(); i++) {
        int64_t L = devices[i].EffectiveLevel();
        if (L >= 0 && L < bestLevel) {
            bestLevel = L;
            best = int(i);
        }
    }
    return {best < 0 ? 0 : best, false};
}

std::pair<std::string, Color> bentoTileBadge(const battery::DeviceBattery& d, const Palette& p) {
    const auto& t = i18n::T();
    if (!d.SubBatteries.empty()) return {"TWS", p.Good};
    if (d.State == battery::ChargeState::Full) return {i18n::Current() == "pt" ? "Cheio" : "Full", p.Good};
    if (d.State == battery::ChargeState::Offline) return {std::string(t.StateDisconnected), p.TextMuted};
    if (d.State == battery::ChargeState::Charging) return {std::string(t.StateCharging), p.Accent};
    if (d.State == battery::ChargeState::Sleeping) return {std::string(t.StateStandby), p.TextMuted};
    int64_t L = d.EffectiveLevel();
    if (L >= 0 && L <= 15) return {std::string(t.StateActive), p.Danger};
    if (d.Level < 0 && d.LastKnown < 0) return {std::string(t.StateNoTelemetry), p.TextMuted};
    return {std::string(t.StateActive), p.TextMuted};
}

std::string bentoTileSub(const battery::DeviceBattery& d) {
    const auto& t = i18n::T();
    if (d.State == battery::ChargeState::Full) return std::string(t.StateFull);
    if (d.State == battery::ChargeState::Offline) return std::string(t.StateDisconnected);
    if (d.State == battery::ChargeState::Charging) {
        std::string s(t.StateCharging);
        if (!d.Connection.empty()) s += " · " + d.Connection;
        return s;
    }
    if (d.State == battery::ChargeState::Sleeping) return std::string(t.StateStandby);
    if (!d.Connection.empty()) return d.Connection;
    if (!d.Protocol.empty()) return d.Protocol;
    return std::string(t.StateActive);
}

std::string cardAccessValue(const battery::DeviceBattery& d) {
    const auto& t = i18n::T();
    std::vector<std::string> parts;
    const int64_t L = d.EffectiveLevel();
    if (L >= 0) parts.push_back(Sprintf("%d%%", L));
    // The badge and the status line say the state: the badge goes when the line already starts with
    // it ("Charging" before "Charging · 2.4 GHz"), and "TWS" says nothing a reader needs.
    const std::string badge = bentoTileBadge(d, Palette{}).first, sub = bentoTileSub(d);
    if (d.SubBatteries.empty() && !sub.starts_with(badge)) parts.push_back(badge);
    parts.push_back(sub);
    for (const auto& sb : d.SubBatteries)
        parts.push_back(Sprintf("%s %d%%", sb.Label, sb.Level));
    std::string eta = battery::FormatETA(d.EstMinutes);
    if (!eta.empty()) {
        if (eta.starts_with("~")) eta.erase(0, 1);
        parts.push_back(Sprintf(t.AccTimeLeft, eta));
    }
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

void Flyout::renderToCanvas(canvas& c, const std::vector<battery::DeviceBattery>& devices, Time scanTime, bool light) {
    beginFrame(c);
    tileRects.clear();
    const Palette p = palette(light);
    const auto& t = i18n::T();
    const float s = scale;
    const float W = float(c.w), H = float(c.h);

    c.Clear(p.Bg);
    Time now = scanTime.IsZero() ? host_.Now() : scanTime;

    if (view == View::Detail) {
        for (const auto& d : devices) {
            if (d.ID == expandedID) {
                renderDeviceDetailScreen(c, d, devices, now, p);
                endFrame(c, p);
                return;
            }
        }
    }

    const float header = kHeaderH * s, footerTop = H - kFooterH * s;
    auto visible = [&](const rectF& r) { return r.Y + r.H >= header && r.Y <= footerTop; };
    // Every card is in the accessible tree, scrolled away or not; its box is its hit area.
    auto cardNode = [&](int i, const rectF& r) {
        const auto& d = devices[size_t(i)];
        const int n = access.Add(AccRole::Button, homeids::cardKey(d.ID), d.Name, r,
                                 uint16_t(kAccFocusable | (visible(r) ? 0 : kAccOffscreen)), 0, AccSection::Cards);
        access.Nodes[size_t(n)].HitID = homeids::row(i);
        access.Nodes[size_t(n)].Value = cardAccessValue(d);
    };

    if (!devices.empty()) {
        int hero = pickHeroIndex(devices).first;
        rectF hr{kSide * s, (4 + kHeaderH) * s - scrollY, W - 2 * kSide * s, kHeroH * s};
        tileRects[hero] = hr;
        cardNode(hero, hr);
        if (visible(hr)) renderHeroCard(c, hero, now, hr.X, hr.Y, hr.W, hr.H, devices[size_t(hero)], p);

        std::vector<int> rest;
        for (int i = 0; i < int(devices.size()); i++)
            if (i != hero) rest.push_back(i);
        const float halfW = (W - 2 * kSide * s - kGap * s) / 2;
        float y = hr.Y + kHeroH * s + kGap * s;
        for (size_t k = 0; k < rest.size(); k += 2, y += (kTileH + kGap) * s) {
            bool pair = k + 1 < rest.size();
            rectF a{kSide * s, y, pair ? halfW : W - 2 * kSide * s, kTileH * s};
            tileRects[rest[k]] = a;
            cardNode(rest[k], a);
            rectF b{};
            if (pair) {
                b = {kSide * s + halfW + kGap * s, y, halfW, kTileH * s};
                tileRects[rest[k + 1]] = b;
                cardNode(rest[k + 1], b);
            }
            if (!visible(a)) continue;
            renderBentoTile(c, rest[k], now, a.X, a.Y, a.W, a.H, devices[size_t(rest[k])], p);
            if (pair) renderBentoTile(c, rest[k + 1], now, b.X, b.Y, b.W, b.H, devices[size_t(rest[k + 1])], p);
        }
    } else {
        float x = kSide * s, y = 56 * s, w = W - 2 * kSide * s, h = 76 * s;
        c.FillRoundedRect(x, y, w, h, 16 * s, p.Surface);
        c.StrokeRoundedRect(x, y, w, h, 16 * s, 1 * s, p.Border);
        c.DrawUIText(t.NoDevices, x, y, w, h, 12.5f * s, 400, p.TextMuted, 1);
        access.Add(AccRole::Text, "nodevices", t.NoDevices, {x, y, w, h}, 0, 0, AccSection::Cards);
    }

    drawScrollThumb(c, scrollThumb(header, footerTop, W, scrollY, maxScrollY, s), p);

    // The header and footer are drawn last, over any card that scrolled beneath them.
    c.ClearRect(0, 0, W, header, p.Bg);
    DrawBexoLogo(c, 16 * s, 15 * s, 18 * s, p.Text, p.Text);
    c.DrawUIText("Bexo", 41 * s, 0, 42 * s, header, 14.5f * s, 700, p.Text, 0);
    if (!devices.empty()) {
        const std::string count = Sprintf(t.ActiveCount, int64_t(devices.size()));
        c.DrawUIText(count, 80 * s, 1 * s, 96 * s, header, 11 * s, 500, p.TextMuted, 0);
        access.Add(AccRole::Text, "count", count, {80 * s, 0, 96 * s, header}, 0, 0, AccSection::Header);
    }

    const float bs = 28 * s, by = (kHeaderH - 28) / 2 * s;
    const float configX = W - kSide * s - bs, refreshX = configX - 6 * s - bs;
    auto button = [&](const char* id, std::string_view name, float bx, const char* glyph, bool accent, auto fallback) {
        bool hot = hoverID == id;
        hitAreas.push_back({id, {bx, by, bs, bs}});
        access.AddControl(AccRole::Button, id, name, {bx, by, bs, bs}, kAccFocusable, 0, AccSection::Header);
        c.FillRoundedRect(bx, by, bs, bs, 8 * s, hot ? p.Hover : p.Surface);
        c.StrokeRoundedRect(bx, by, bs, bs, 8 * s, 1 * s, p.Border);
        Color ink = accent ? p.Accent : (hot ? p.Text : p.TextMuted);
        if (!c.DrawFluentGlyph(glyph, bx, by, bs, bs, 12.5f * s, ink)) fallback(bx + bs / 2, by + bs / 2, ink);
    };
    button(homeids::kRefresh, t.CtxRefreshNow, refreshX, "\uE72C", refreshing,
           [&](float cx, float cy, Color ink) { c.DrawArc(cx, cy, 5 * s, -55, 290, 1.4f * s, ink); });
    button(homeids::kConfig, t.SettingsTitle, configX, "\uE713", false,
           [&](float cx, float cy, Color ink) { DrawGearIcon(c, cx, cy, 5 * s, ink); });

    c.ClearRect(0, footerTop, W, kFooterH * s, p.Bg);
    rectF ex{W - kSide * s - 44 * s, footerTop + 5 * s, 44 * s, 28 * s};
    hitAreas.push_back({panelids::kExit, ex});
    access.AddControl(AccRole::Button, panelids::kExit, t.TabQuit, ex, kAccFocusable, 0, AccSection::Footer);
    // With no card there is nothing to click for actions.
    if (!devices.empty())
        c.DrawUIText(t.ClickCardHint, 16 * s, footerTop, W - 2 * kSide * s - 52 * s, kFooterH * s, 10.5f * s, 400,
                     p.TextMuted, 0);
    bool quitHot = hoverID == panelids::kExit;
    if (quitHot) c.FillRoundedRect(ex.X, ex.Y, ex.W, ex.H, 6 * s, p.DangerTint);
    c.DrawUIText(t.TabQuit, ex.X, ex.Y, ex.W - 4 * s, ex.H, 11 * s, 600, quitHot ? p.Danger : p.TextMuted, 2);
    endFrame(c, p);
}

void Flyout::renderHeroCard(canvas& c, int index, Time, float x, float y, float w, float h,
                            const battery::DeviceBattery& d, const Palette& p) {
    const float s = scale;
    const auto& t = i18n::T();
    const int64_t L = d.EffectiveLevel();
    hitAreas.push_back({homeids::row(index), {x, y, w, h}});

    c.FillRoundedRect(x, y, w, h, 16 * s, p.HeroBg);
    if (dragMoved && dragTarget == index && dragRow != index)
        c.StrokeRoundedRect(x, y, w, h, 16 * s, 2 * s, p.Accent);
    else if (focused(homeids::cardKey(d.ID)))
        c.StrokeRoundedRect(x, y, w, h, 16 * s, 1.1f * s, p.Mint);
    else
        c.StrokeRoundedRect(x, y, w, h, 16 * s, 1.1f * s, p.HeroBorder);

    const float x0 = x + 14 * s, y0 = y + 11 * s;
    const float sx = x + w - 14 * s - 86 * s;
    const float tw = sx - x0 - 8 * s;

    DrawFluentDeviceIcon(c, d.Type, x0 - 1 * s, y0, 14 * s, 11 * s, p.Mint);
    float capW = c.MeasureUIText(t.LowestBattery, 9.5f * s, 700);
    c.DrawUIText(t.LowestBattery, x0 + 17 * s, y0 - 1 * s, capW + 4 * s, 15 * s, 9.5f * s, 700, p.HeroSubtext, 0);

    battery::BrandInfo brand = resolveDeviceBrand(d);
    if (!brand.ID.empty()) {
        float sealX = x0 + 17 * s + capW + 7 * s;
        float room = x0 + tw - sealX;
        float full = MeasureBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, 16 * s, s, true);
        if (full <= room)
            DrawBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, sealX, y0 - 1.5f * s, 16 * s, s,
                          true, p.HeroFill, p.HeroBorder, p.HeroInk);
        else if (room >= 16 * s)
            DrawBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, sealX, y0 - 1.5f * s, 16 * s, s,
                          false, p.HeroFill, p.HeroBorder, p.HeroInk);
    }

    HeroNameLayout nl = heroNameLayout(c, d.Name, L, tw, s);
    c.DrawUIText(nl.Name, x0, y + 28 * s, nl.NameW, 22 * s, 14.5f * s, 700, p.HeroText, 0);
    if (!nl.Suffix.empty())
        c.DrawUIText(nl.Suffix, x0 + nl.SuffixX, y + 28 * s, nl.SuffixW, 22 * s, 14.5f * s, 700, p.HeroText, 0);

    c.DrawUIText(bentoTileSub(d), x0, y + 49 * s, tw, 16 * s, 10.5f * s, 400, p.HeroSubtext, 0);

    bool charging = d.State == battery::ChargeState::Charging;
    // The hero is dark in both themes: its chart and bar take the dark palette's colours of state.
    const Palette onCard = flyoutPalette(false);
    c.DrawHeroSparkline(d.DischargeTrace, int(L), charging, sx, y + 17 * s, 86 * s, 38 * s, 2.2f * s,
                        heroChartColor(d, onCard));

    const float bw = w - 28 * s, bh = 5.5f * s;
    c.FillRoundedRect(x0, y + 71 * s, bw, bh, 2.75f * s, p.HeroTrack);
    if (L > 0)
        c.FillRoundedRect(x0, y + 71 * s, std::max(bh, bw * float(L) / 100), bh, 2.75f * s,
                          heroLevelBarColor(d, onCard));
    (void)h;
}

void Flyout::renderBentoTile(canvas& c, int index, Time, float x, float y, float w, float h,
                             const battery::DeviceBattery& d, const Palette& p) {
    const float s = scale;
    const int64_t X = d.EffectiveLevel();
    const bool inactive = isInactiveReading(d);
    std::string id = homeids::row(index);
    hitAreas.push_back({id, {x, y, w, h}});

    c.FillRoundedRect(x, y, w, h, 15 * s, p.Surface);
    if (hoverID == id) c.FillRoundedRect(x, y, w, h, 15 * s, p.Hover);
    if (dragMoved && dragTarget == index && dragRow != index)
        c.StrokeRoundedRect(x, y, w, h, 15 * s, 2 * s, p.Accent);
    else if (focused(homeids::cardKey(d.ID)))
        c.StrokeRoundedRect(x, y, w, h, 15 * s, 1.4f * s, p.Accent);
    else
        c.StrokeRoundedRect(x, y, w, h, 15 * s, 1 * s, p.Border);

    c.FillRoundedRect(x + 12 * s, y + 11 * s, 32 * s, 32 * s, 10 * s, p.IconTile);
    DrawFluentDeviceIcon(c, d.Type, x + 16 * s, y + 15 * s, 24 * s, 15 * s, inactive ? p.TextMuted : p.Text);

    std::string levelText = X < 0 ? "—" : Sprintf("%d%%", X);
    Color levelColor = tileLevelTextColor(d, p);
    auto [badge, badgeColor] = bentoTileBadge(d, p);

    float right = x + 44 * s;
    battery::BrandInfo brand = resolveDeviceBrand(d);
    if (!brand.ID.empty()) {
        Color ink = inactive ? p.TextMuted : p.ChipInk;
        float sealX = x + 12 * s + 32 * s + 4.5f * s, sealY = y + 11 * s + (32 - 20) / 2.0f * s;
        bool expanded = w > 240 * s;
        float colW = std::max(c.MeasureUIText(levelText, 17 * s, 700), c.MeasureUIText(badge, 9.8f * s, 600));
        float room = (x + w - 12 * s) - (colW + 4 * s) - sealX - 2 * s;
        float sw = MeasureBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, 20 * s, s, expanded);
        if (sw <= room) {
            DrawBrandSeal(c, brand.ID, battery::SealLabel(brand), brand.IsWordmark, sealX, sealY, 20 * s, s, expanded,
                          p.Chip, p.Border, ink);
            right = sealX + sw;
        } else if (room >= 18 * s) {
            c.FillRoundedRect(sealX, sealY, room, 20 * s, 6 * s, p.Chip);
            c.StrokeRoundedRect(sealX, sealY, room, 20 * s, 6 * s, 0.9f * s, p.Border);
            DrawBrandIcon(c, brand.ID, sealX + 3 * s, sealY + 3.5f * s, room - 6 * s, 13 * s, ink);
            right = sealX + room;
        }
    }

    float cx = right + 3 * s, cw = x + w - 12 * s - cx;
    c.DrawUIText(levelText, cx, y + 9 * s, cw, 21 * s, 17 * s, 700, levelColor, 2);
    c.DrawUIText(badge, cx, y + 29 * s, cw, 14 * s, 9.8f * s, 600, badgeColor, 2);

    c.DrawUIText(d.Name, x + 12 * s, y + 51 * s, w - 24 * s, 18 * s, 12.2f * s, 600, p.Text, 0);
    c.DrawUIText(bentoTileSub(d), x + 12 * s, y + 68 * s, w - 24 * s, 15 * s, 10 * s, 400, p.TextMuted, 0);

    if (!d.SubBatteries.empty()) {
        size_t k = std::min<size_t>(d.SubBatteries.size(), 3);
        float chipW = (w - 24 * s - float(k - 1) * 4 * s) / float(k);
        for (size_t i = 0; i < k; i++) {
            const auto& sb = d.SubBatteries[i];
            std::string label = charCount(sb.Label) > 2 ? firstChar(sb.Label) : sb.Label;
            float chipX = x + 12 * s + float(i) * (chipW + 4 * s), chipY = y + h - 23 * s;
            Color fill = p.Chip, ink = p.ChipInk;
            if (sb.Charging) {
                fill = p.Accent;
                fill.A = 34;
                ink = p.Accent;
            }
            c.FillRoundedRect(chipX, chipY, chipW, 16 * s, 5 * s, fill);
            c.DrawUIText(Sprintf("%s %d", label, sb.Level), chipX, chipY, chipW, 16 * s, 9 * s, 600, ink, 1);
        }
    } else {
        const float bw = w - 24 * s, bh = 5.5f * s;
        c.FillRoundedRect(x + 12 * s, y + h - 15 * s, bw, bh, 2.75f * s, p.Track);
        if (X > 0)
            c.FillRoundedRect(x + 12 * s, y + h - 15 * s, std::max(bh, bw * float(X) / 100), bh, 2.75f * s,
                              tileLevelBarColor(d, p));
    }
}

}  // namespace bexo::ui
