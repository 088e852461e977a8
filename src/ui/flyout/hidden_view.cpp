#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/unicode.h"
#include "ui/draw/icons.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/hidden_ids.h"
#include "ui/flyout/settings_paint.h"

namespace bexo::ui {

std::string hiddenids::unhideOne(int index) {
    return Sprintf("%s%d", kUnhideOnePrefix, index);
}

std::optional<int> hiddenids::parseUnhideOne(std::string_view id) {
    return settingsrules::numberAfter(id, kUnhideOnePrefix);
}

// The list of devices the user hid, each with a button that shows it again. It scrolls between a
// fixed header (44) and footer (42); nothing outside that band is drawn or clickable.
void Flyout::renderHiddenDevicesToCanvas(canvas& c, const std::vector<battery::HiddenDeviceInfo>& hidden,
                                         const Palette& pal) {
    settingspaint::Painter pt(c, *this, pal);
    const auto& t = pt.t;
    const float W = pt.W, H = pt.H;
    const float bandTop = 44, bandBottom = H - 42;
    auto inBand = [&](float top, float h) { return top + h >= bandTop && top <= bandBottom; };
    const int count = int(hidden.size());

    const float y0 = 56 - scrollY / pt.s;
    auto off = [&](float top, float h) { return uint16_t(inBand(top, h) ? 0 : kAccOffscreen); };
    if (count >= 2)
        pt.node(AccRole::Button, hiddenids::kUnhideAll, t.RestoreAll, uint16_t(kAccFocusable | off(y0 - 3, 24)), 0,
                W - 124, y0 - 3, 110, 24, AccSection::Rows, hiddenids::kUnhideAll);
    if (inBand(y0 - 3, 24)) {
        pt.text(t.HiddenByYou, 18, y0, W - 146, 18, 11, 600, pal.TextMuted);
        if (count >= 2) {
            const bool hot = pt.hovered(hiddenids::kUnhideAll);
            pt.hit(hiddenids::kUnhideAll, W - 124, y0 - 3, 110, 24);
            if (hot) pt.fillRR(W - 124, y0 - 3, 110, 24, 6, pal.Hover);
            pt.text(t.RestoreAll, W - 124, y0 - 3, 108, 24, 11, 600, pal.Accent, 2);
        }
    }

    const float t0 = y0 + 22;
    const float cardH = float(std::max(count, 1)) * 54;
    const int list = pt.node(AccRole::List, "hidden:list", t.HiddenByYou, off(t0, cardH), 0, 16, t0, W - 32, cardH);
    if (inBand(t0, cardH)) {
        pt.fillRR(16, t0, W - 32, cardH, 14, pal.Surface);
        pt.strokeRR(16, t0, W - 32, cardH, 14, 1, pal.Border);
    }
    for (int i = 0; i < count; ++i) {
        const float top = t0 + 54 * float(i);
        const auto& d = hidden[size_t(i)];
        // The connection is shown as the source gave it; one made only of blanks is left out.
        const std::string sub = unicode::TrimSpace(d.Connection).empty()
                                    ? std::string(t.HiddenBadge)
                                    : d.Connection + " \u00b7 " + std::string(t.HiddenBadge);
        const std::string id = hiddenids::unhideOne(i);
        const int row = pt.node(AccRole::ListItem, d.ID, d.Name, off(top, 54), list, 16, top, W - 32, 54);
        pt.last().Value = sub;
        pt.node(AccRole::Button, "show:" + d.ID, t.ShowButton, uint16_t(kAccFocusable | off(top, 54)), row, W - 84,
                top + 14.5f, 56, 25, AccSection::Rows, id);
        if (!inBand(top, 54)) continue;
        pt.fillRR(28, top + 11, 32, 32, 9, pal.IconTile);
        DrawDeviceIcon(c, d.Type, 35 * pt.s, (top + 18) * pt.s, 18 * pt.s, pal.ChipInk);

        const bool hot = pt.hovered(id);
        pt.hit(id, W - 84, top + 14.5f, 56, 25);
        pt.fillRR(W - 84, top + 14.5f, 56, 25, 7,
                  hot ? settingspaint::Painter::withAlpha(pal.Accent, 52) : pt.tintFill);
        pt.strokeRR(W - 84, top + 14.5f, 56, 25, 7, 1, pt.tintLine);
        pt.text(t.ShowButton, W - 84, top + 14.5f, 56, 25, 11, 600, pal.Accent, 1);

        pt.text(d.Name, 70, top + 10, W - 162, 18, 12, 600, pal.Text);
        pt.text(sub, 70, top + 28, W - 162, 16, 10.3f, 400, pal.TextMuted);
        if (i + 1 < count) pt.hairline(28, top + 54, W - 56, pal.Divider);
    }
    if (count == 0) {
        pt.node(AccRole::Text, "hidden:none", t.NoHiddenDevices, off(t0, 54), list, 28, t0, W - 56, 54);
        if (inBand(t0, 54)) pt.text(t.NoHiddenDevices, 28, t0, W - 56, 54, 11.8f, 400, pal.TextMuted, 1);
    }

    const float noteY = t0 + cardH + 12;
    pt.node(AccRole::Text, "note", t.HiddenRestoreNote, off(noteY, 54), 0, 16, noteY, W - 32, 54);
    if (inBand(noteY, 54)) {
        pt.fillRR(16, noteY, W - 32, 54, 11, pal.Surface);
        pt.strokeRR(16, noteY, W - 32, 54, 11, 1, pal.Border);
        pt.wrap(t.HiddenRestoreNote, 28, noteY + 10, W - 56, 40, 10.5f, 400, pal.TextMuted);
    }

    drawScrollThumb(c, scrollThumb(bandTop * pt.s, bandBottom * pt.s, W * pt.s, scrollY, maxScrollY, pt.s), pal);
    // Header and footer go over whatever scrolled under them.
    pt.clearRect(0, 0, W, 44, pal.Bg);
    const bool backHot = pt.hovered(hiddenids::kBack);
    pt.hit(hiddenids::kBack, 10, 8, 210, 28);
    pt.node(AccRole::Button, hiddenids::kBack, t.Back, kAccFocusable, 0, 10, 8, 210, 28, AccSection::Header,
            hiddenids::kBack);
    if (backHot) pt.fillRR(10, 8, 210, 28, 7, pal.Hover);
    pt.backChevron(backHot);
    pt.text(t.RowHiddenDevices, 32, 0, 200, 44, 13.5f, 600, pal.Text);
    const std::string countText = count == 0   ? std::string(t.NoneLabel)
                                  : count == 1 ? std::string(t.ItemsCountOne)
                                               : Sprintf(t.ItemsCountN, count);
    pt.text(countText, W - 92, 0, 76, 44, 10.8f, 500, pal.TextMuted, 2);
    pt.node(AccRole::Text, "hidden:count", std::string(t.RowHiddenDevices) + ", " + countText, 0, 0, 32, 0, W - 48, 44,
            AccSection::Header);
    c.FillRect(0, 44 * pt.s - 1, W * pt.s, 1, pal.Divider);

    pt.footerBand();
    pt.text(t.HiddenBreadcrumb, 16, H - 42, 180, 42, 10.8f, 400, pal.TextFaint);
    pt.hit(hiddenids::kBack, W - 70, H - 36, 60, 30);
    pt.node(AccRole::Button, "cfg:hiddenback:footer", t.Back, kAccFocusable, 0, W - 70, H - 36, 60, 30,
            AccSection::Footer, hiddenids::kBack);
    if (pt.hovered(hiddenids::kBack)) pt.fillRR(W - 70, H - 36, 60, 30, 6, pal.Hover);
    pt.text(t.Back, W - 70, H - 36, 54, 30, 11.5f, 600, pal.Text, 2);
}

}  // namespace bexo::ui
