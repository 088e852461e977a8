#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json_in.h"
#include "base/unicode.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/settings_ids.h"
#include "ui/flyout/settings_paint.h"
#include "updater/updater.h"

namespace bexo::ui {

std::string settingsids::tab(int index) {
    return Sprintf("cfg:tab:%d", index);
}

std::optional<int> settingsids::parseTab(std::string_view id) {
    for (int i = 0; i < 3; ++i)
        if (id == tab(i)) return i;
    return std::nullopt;
}

DesiredHeight settingsDesiredHeight(int tab, bool hiddenView, int hiddenCount) {
    if (hiddenView) {
        // header 44, gap 12, title 22, the rows, gap 12, note 54, footer 42 and 14 of slack
        const float h = float(std::max(hiddenCount, 1)) * 54 + 200;
        if (h > 520) return {520, h - 520};
        return {h, 0};
    }
    switch (tab) {
        case 1:
            return {452, 0};
        case 2:
            return {578, 0};
        default:
            return {450, 0};
    }
}

namespace settingsrules {

std::string lowerTrim(std::string_view s) {
    return std::string(LowerASCII(unicode::TrimSpace(s)));
}

std::optional<int> numberAfter(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    const std::string rest(text.substr(prefix.size()));
    const char* p = rest.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (*digits < '0' || *digits > '9') return std::nullopt;
    const long v = std::strtol(p, nullptr, 10);
    if (v > (1L << 30) || v < -(1L << 30)) return std::nullopt;
    return int(v);
}

std::optional<int> monitorNumber(std::string_view pref) {
    return numberAfter(pref, "monitor:");
}

UpdateCardState updateCardState(const Flyout& f, const Palette& p) {
    const i18n::Catalogue& t = i18n::T();
    UpdateCardState u;
    u.StatusColor = p.TextMuted;
    const std::string& phase = f.updatePhase;
    if (phase == "checking") {
        u.Button = u.Status = t.UpdateChecking;
    } else if (phase == "downloading") {
        u.Button = Sprintf("%d%%", f.updateProgress);
        u.Status = Sprintf(t.UpdateDownloading, f.updateProgress);
        u.StatusColor = p.Accent;
    } else if (phase == "installing") {
        u.Button = u.Status = t.UpdateInstalling;
        u.StatusColor = p.Accent;
    } else if (phase == "error") {
        u.Button = t.UpdateCheck;
        u.Clickable = true;
        u.Status = t.UpdateFailedRetry;
        u.StatusColor = p.Warn;
    } else if (f.updateChecking) {
        u.Button = u.Status = t.UpdateChecking;
    } else if (f.updateRelease) {
        u.Button = t.UpdateInstallButton;
        u.Clickable = u.Primary = true;
        u.Status = Sprintf(t.UpdateAvailable, f.updateRelease->TagName);
        u.StatusColor = p.Good;
    } else if (!f.updateCheckError.empty()) {
        // The last check failed: saying so (and why) instead of the state before it, so a click that
        // found nothing does not look as if it did nothing.
        u.Button = t.UpdateCheck;
        u.Clickable = true;
        u.Status = Sprintf(t.UpdateCheckFailed, f.updateCheckError);
        u.StatusColor = p.Warn;
    } else if (f.updateChecked) {
        u.Button = t.UpdateCheck;
        u.Clickable = true;
        u.Status = t.UpdateUpToDate;
        u.StatusColor = p.Good;
    } else {
        u.Button = t.UpdateCheck;
        u.Clickable = true;
        u.Status = t.UpdateClickToCheck;
    }
    return u;
}

}  // namespace settingsrules

int settingspaint::Painter::node(AccRole role, std::string_view key, std::string_view name, uint16_t flags, int parent,
                                 float x, float y, float w, float h, AccSection section, std::string_view hitID) {
    const int i = f.access.Add(role, key, name, {x * s, y * s, w * s, h * s}, flags, parent, section);
    if (!hitID.empty()) f.access.Nodes[size_t(i)].HitID = hitID;
    return i;
}

namespace {

using settingspaint::Painter;
namespace ids = settingsids;

constexpr float kBandTop = 90;  // header 44 plus the tab strip 46
constexpr float kUpdateCardH = 76;

struct Option {
    std::string id;
    std::string text;
    std::string name = {};  // what a reader says, when the text is an abbreviation
};

uint16_t offscreen(bool inBand) {
    return inBand ? 0 : kAccOffscreen;
}

struct SettingsScreen : Painter {
    const config::Config& cfg;
    bool autostart;
    float y = 0;          // top of the next block, in dp
    int sectionNode = 0;  // the accessible group of the card being filled
    int sections = 0;

    SettingsScreen(canvas& cv, Flyout& fl, const Palette& pal, const config::Config& config, bool autostartOn)
        : Painter(cv, fl, pal), cfg(config), autostart(autostartOn) {}

    float bandBottom() const { return H - 42; }
    bool inBand(float top, float h) const { return top + h >= kBandTop && top <= bandBottom(); }

    // A section title and its card; rows are then stacked from the returned card top.
    float section(std::string_view title, float cardH) {
        if (inBand(y, 22)) text(title, 18, y, W - 36, 17, 10.8f, 600, p.TextMuted);
        y += 22;
        const float top = y;
        sectionNode = node(AccRole::Group, Sprintf("sec:%d:%d", f.settingsTab, sections++), title,
                           offscreen(inBand(top, cardH)), 0, 16, top, W - 32, cardH);
        if (inBand(top, cardH)) {
            fillRR(16, top, W - 32, cardH, 14, p.Surface);
            strokeRR(16, top, W - 32, cardH, 14, 1, p.Border);
        }
        y += cardH + 12;
        return top;
    }
    void separator(float at) {
        if (inBand(at, 1.0f / s)) hairline(29, at, W - 58, p.Divider);
    }

    void rowLabel(std::string_view label, std::string_view sub, float ry, float rh, float width, bool enabled) {
        const Color main = enabled ? p.Text : p.TextMuted;
        const Color faint = enabled ? p.TextMuted : p.TextFaint;
        if (!sub.empty()) {
            text(label, 29, ry + 7, width, 18, 12, 500, main);
            text(sub, 29, ry + 25, width, 16, 10.3f, 400, faint);
        } else {
            text(label, 29, ry, width, rh, 12, 500, main);
        }
    }

    void toggleRow(const std::string& id, std::string_view label, std::string_view sub, bool on, float ry, float rh) {
        node(AccRole::Switch, id, label, uint16_t(kAccFocusable | (on ? kAccOn : 0) | offscreen(inBand(ry, rh))),
             sectionNode, 19, ry + 2, W - 38, rh - 4, AccSection::Rows, id);
        last().Help = std::string(sub);
        if (!inBand(ry, rh)) return;
        const bool hot = hovered(id);
        hit(id, 19, ry + 2, W - 38, rh - 4);
        if (hot) fillRR(19, ry + 2, W - 38, rh - 4, 9, p.Hover);
        rowLabel(label, sub, ry, rh, W - 106, true);
        drawWin11Switch(on, hot, W - 63, ry + (rh - 18) / 2, 34, 18);
    }

    void drawWin11Switch(bool on, bool hot, float x, float sy, float w, float h) {
        const float r = (h - 7.5f) / 2 + (hot ? 0.5f : 0);
        if (on) {
            fillRR(x, sy, w, h, h / 2, p.Accent);
            c.FillCircle((x + w - r - 3.8f) * s, (sy + h / 2) * s, r * s, p.OnAccent);
        } else {
            if (hot) fillRR(x, sy, w, h, h / 2, p.Neutral);
            strokeRR(x, sy, w, h, h / 2, 1.15f, p.SwitchOff);
            c.FillCircle((x + r + 3.8f) * s, (sy + h / 2) * s, r * s, hot ? p.Text : p.TextMuted);
        }
    }

    void stepperRow(const std::string& decID, const std::string& incID, std::string_view label, bool atMin,
                    std::string_view value, bool atMax, bool disabled, AccRange range, float ry, float rh) {
        const float bx = W - 121, by = ry + (rh - 26) / 2;
        // A spinner with its two buttons: a dead button stays in the tree, disabled, without a hit area.
        const uint16_t band = offscreen(inBand(ry, rh)), off = disabled ? kAccDisabled : 0;
        const int spin = node(AccRole::Spinner, "spin:" + decID, label, uint16_t(kAccFocusable | off | band),
                              sectionNode, bx, by, 92, 26);
        last().Value = std::string(value);
        last().Range = range;
        node(AccRole::Button, decID, t.AccDecrease, uint16_t((disabled || atMin ? kAccDisabled : 0) | band), spin,
             bx + 2, by + 2, 22, 22, AccSection::Rows, decID);
        node(AccRole::Button, incID, t.AccIncrease, uint16_t((disabled || atMax ? kAccDisabled : 0) | band), spin,
             bx + 68, by + 2, 22, 22, AccSection::Rows, incID);
        if (!inBand(ry, rh)) return;
        rowLabel(label, "", ry, rh, W - 158, !disabled);
        fillRR(bx, by, 92, 26, 8, seg.Track);
        strokeRR(bx, by, 92, 26, 8, 1, p.Border);
        auto button = [&](const std::string& id, float x, std::string_view glyph, bool live) {
            if (live) {
                hit(id, x, by + 2, 22, 22);
                fillRR(x, by + 2, 22, 22, 6, hovered(id) ? p.Hover : seg.Selected);
            }
            text(glyph, x, by + 2 - 0.5f, 22, 22, 12.5f, 600, live ? p.Text : p.TextFaint, 1);
        };
        button(decID, bx + 2, "\u2212", !disabled && !atMin);
        button(incID, bx + 68, "+", !disabled && !atMax);
        text(value, bx + 24, by, 44, 26, 11.5f, 600, disabled ? p.TextMuted : p.Text, 1);
    }

    void segmentedRow(std::string_view label, const std::vector<Option>& opts, int selected, bool enabled, float cw,
                      float ry, float rh) {
        const float cx = W - 29 - cw, cy = ry + (rh - 26) / 2;
        {
            // A radio group; its key is what its options' IDs share ("cfg:theme:").
            const uint16_t band = offscreen(inBand(ry, rh)), off = enabled ? 0 : kAccDisabled;
            const std::string& first = opts.front().id;
            const int group = node(AccRole::RadioGroup, first.substr(0, first.rfind(':') + 1), label,
                                   uint16_t(off | band), sectionNode, cx, cy, cw, 26);
            const int n = int(opts.size());
            const float sw = (cw - 5 - 2 * float(n - 1)) / float(n);
            for (int i = 0; i < n; ++i) {
                const Option& o = opts[size_t(i)];
                node(AccRole::Radio, o.id, o.name.empty() ? o.text : o.name,
                     uint16_t(kAccFocusable | (i == selected ? kAccOn : 0) | off | band), group,
                     cx + 2.5f + float(i) * (sw + 2), cy + 2.5f, sw, 21, AccSection::Rows, o.id);
            }
        }
        if (!inBand(ry, rh)) return;
        rowLabel(label, "", ry, rh, cx - 37, enabled);
        fillRR(cx, cy, cw, 26, 8, seg.Track);
        strokeRR(cx, cy, cw, 26, 8, 1, p.Border);
        const int n = int(opts.size());
        const float sw = (cw - 5 - 2 * float(n - 1)) / float(n);
        for (int i = 0; i < n; ++i) {
            const float sx = cx + 2.5f + float(i) * (sw + 2), sy = cy + 2.5f;
            const Option& o = opts[size_t(i)];
            if (enabled) hit(o.id, sx, sy, sw, 21);
            Color col = p.TextMuted;
            int weight = 500;
            if (!enabled) {
                col = p.TextFaint;
            } else if (i == selected) {
                fillRR(sx, sy, sw, 21, 6, seg.Selected);
                if (p.Light) strokeRR(sx, sy, sw, 21, 6, 0.8f, p.Border);
                col = seg.SelectedText;
                weight = 600;
            } else if (hovered(o.id)) {
                fillRR(sx, sy, sw, 21, 6, p.Hover);
                col = p.Text;
            }
            text(o.text, sx, sy, sw, 21, 10.8f, weight, col, 1);
        }
    }

    void buttonRow(const std::string& id, std::string_view label, std::string_view buttonText, bool enabled, float bw,
                   bool accent, bool chevron, float ry, float rh) {
        const float bx = W - 29 - bw, by = ry + (rh - 25) / 2;
        node(AccRole::Button, id, std::string(label) + ": " + std::string(buttonText),
             uint16_t(kAccFocusable | (enabled ? 0 : kAccDisabled) | offscreen(inBand(ry, rh))), sectionNode, bx, by,
             bw, 25, AccSection::Rows, id);
        if (!inBand(ry, rh)) return;
        rowLabel(label, "", ry, rh, bx - 37, true);
        const bool hot = enabled && hovered(id);
        if (enabled) hit(id, bx, by, bw, 25);
        Color fill = p.Neutral, outline = p.Border, ink = p.TextFaint;
        int weight = 500;
        if (enabled && accent) {
            fill = hot ? withAlpha(p.Accent, 50) : tintFill;
            outline = tintLine;
            ink = p.Accent;
            weight = 600;
        } else if (enabled) {
            fill = hot ? p.Hover : p.Neutral;
            ink = p.Text;
        }
        fillRR(bx, by, bw, 25, 7, fill);
        strokeRR(bx, by, bw, 25, 7, 1, outline);
        if (enabled && chevron) {
            text(buttonText, bx + 6, by, bw - 20, 25, 10.8f, weight, ink, 1);
            const float mid = by + 12.5f;
            line(bx + bw - 13, mid - 3.2f, bx + bw - 9.5f, mid, 1.3f, ink);
            line(bx + bw - 9.5f, mid, bx + bw - 13, mid + 3.2f, 1.3f, ink);
        } else {
            text(buttonText, bx, by, bw, 25, 10.8f, weight, ink, 1);
        }
    }

    void generalTab() {
        float top = section(t.SectionTaskbar, 168);
        toggleRow(ids::kBar, t.RowTaskbarWidget, "", cfg.TaskbarWidget, top, 40);
        separator(top + 40);
        toggleRow(ids::kCompact, t.RowCompactMode, t.RowCompactModeSub, cfg.TaskbarCompact, top + 40, 48);
        separator(top + 88);

        const std::string pref = settingsrules::lowerTrim(cfg.TaskbarMonitor);
        const auto number = settingsrules::monitorNumber(pref);
        const int bars = f.settingsPorts.taskbarCount ? f.settingsPorts.taskbarCount() : 1;
        std::vector<Option> mons = {{ids::kMonitorPrimary, std::string(t.MonitorPrimary)},
                                    {ids::kMonitorAll, std::string(t.MonitorAll)}};
        if (bars >= 2 || pref.starts_with("monitor:"))
            mons.push_back({ids::kMonitorNext, number && *number >= 2 ? Sprintf("M%d", *number) : "M2"});
        const int selected = pref == "all" ? 1 : pref.starts_with("monitor:") ? 2 : 0;
        segmentedRow(t.RowMonitor, mons, selected, cfg.TaskbarWidget, mons.size() == 3 ? 160 : 124, top + 88, 40);
        separator(top + 128);
        buttonRow(ids::kResetBar, t.RowBarPosition, t.ResetButton, cfg.TaskbarWidgetX >= 0, 74, false, false, top + 128,
                  40);

        top = section(t.SectionAppearance, 80);
        const std::string theme = settingsrules::lowerTrim(cfg.Theme);
        segmentedRow(t.RowTheme,
                     {{ids::kThemeAuto, std::string(t.ThemeAuto)},
                      {ids::kThemeDark, std::string(t.ThemeDark)},
                      {ids::kThemeLight, std::string(t.ThemeLight)}},
                     theme == "dark"    ? 1
                     : theme == "light" ? 2
                                        : 0,
                     true, 162, top, 40);
        separator(top + 40);
        const std::string lang = settingsrules::lowerTrim(cfg.Language);
        segmentedRow(t.RowLanguage,
                     {{ids::kLanguageAuto, std::string(t.LanguageAuto)},
                      {ids::kLanguagePT, "PT", "Português"},
                      {ids::kLanguageEN, "EN", "English"}},
                     (lang == "pt" || lang == "pt-br")   ? 1
                     : (lang == "en" || lang == "en-us") ? 2
                                                         : 0,
                     true, 134, top + 40, 40);
    }

    void noteBox(std::string_view note) {
        node(AccRole::Text, "note", note, offscreen(inBand(y, 54)), 0, 16, y, W - 32, 54);
        if (inBand(y, 54)) {
            fillRR(16, y, W - 32, 54, 11, p.Surface);
            strokeRR(16, y, W - 32, 54, 11, 1, p.Border);
            wrap(note, 28, y + 10, W - 56, 40, 10.5f, 400, p.TextMuted);
        }
        y += 54;
    }

    void alertsTab() {
        float top = section(t.SectionBatteryNotifications, 136);
        toggleRow(ids::kLowAlert, t.RowLowBatteryAlert, t.RowLowBatteryAlertSub, cfg.LowBatteryAlert, top, 48);
        separator(top + 48);
        stepperRow(ids::kLowDec, ids::kLowInc, t.RowAlertThreshold,
                   cfg.LowBatteryPercent<6, Sprintf("%d%%", cfg.LowBatteryPercent), cfg.LowBatteryPercent> 49,
                   !cfg.LowBatteryAlert, {5, 50, double(cfg.LowBatteryPercent), 5}, top + 48, 40);
        separator(top + 88);
        toggleRow(ids::kFullAlert, t.RowFullChargeAlert, t.RowFullChargeAlertSub, cfg.FullChargeAlert, top + 88, 48);

        top = section(t.SectionFocusGaming, 48);
        toggleRow(ids::kGameMode, t.RowGameMode, t.RowGameModeSub, cfg.GameModeSilence, top, 48);
        noteBox(t.GameModeNote);
    }

    void systemTab() {
        float top = section(t.SectionMonitoring, 160);
        stepperRow(ids::kPollDec, ids::kPollInc, t.RowPollInterval, cfg.PollIntervalSec <= 5,
                   Sprintf("%ds", cfg.PollIntervalSec), cfg.PollIntervalSec >= 60, false,
                   {5, 60, double(cfg.PollIntervalSec), 5}, top, 40);
        separator(top + 40);
        stepperRow(ids::kOfflineDec, ids::kOfflineInc, t.RowHideOffline, cfg.AutoHideOfflineMin <= 0,
                   cfg.AutoHideOfflineMin > 0 ? Sprintf("%dm", cfg.AutoHideOfflineMin) : std::string("Off"),
                   cfg.AutoHideOfflineMin >= 60, false, {0, 60, double(cfg.AutoHideOfflineMin), 5}, top + 40, 40);
        separator(top + 80);
        toggleRow(ids::kSystemBattery, t.RowLaptopBattery, "", cfg.ShowSystemBattery, top + 80, 40);
        separator(top + 120);
        toggleRow(ids::kAutostart, t.RowStartWithWindows, "", autostart, top + 120, 40);

        top = section(t.SectionDevicesUpdates, 128);
        const size_t hiddenCount = f.settingsHiddenCache.size();
        const std::string countText = hiddenCount == 0   ? std::string(t.NoneLabel)
                                      : hiddenCount == 1 ? std::string(t.HiddenCountOne)
                                                         : Sprintf(t.HiddenCountN, hiddenCount);
        buttonRow(ids::kOpenHidden, t.RowHiddenDevices, countText, hiddenCount > 0, 86, true, true, top, 40);
        separator(top + 40);
        // Until the user chooses, the switch shows what the automatic rule decided in the last pass.
        const bool chosen = cfg.ShowUnpairedEarbuds.has_value();
        toggleRow(ids::kUnpairedEarbuds, t.RowUnpairedEarbuds,
                  chosen ? t.RowUnpairedEarbudsChosen : t.RowUnpairedEarbudsAuto, f.unpairedEarbudsShown(cfg), top + 40,
                  48);
        separator(top + 88);
        toggleRow(ids::kAutoUpdate, t.RowCheckUpdates, "", cfg.AutoCheckUpdates, top + 88, 40);

        updateCard();
    }

    // The about card: the version, the update state with its button, the install button and the note
    // on the brand marks.
    void updateCard() {
        const float top = y;
        y += kUpdateCardH;
        const bool shown = inBand(top, kUpdateCardH);
        if (shown) {
            fillRR(16, top, W - 32, kUpdateCardH, 14, p.Surface);
            strokeRR(16, top, W - 32, kUpdateCardH, 14, 1, f.updateRelease ? tintLine : p.Border);
        }

        const settingsrules::UpdateCardState u = settingsrules::updateCardState(f, p);
        const std::string& button = u.Button;
        const bool clickable = u.Clickable, primary = u.Primary;
        // The buttons stand beside the version; the status line below has the card's whole width, so a
        // long one (Portuguese, or the reason a check failed) is not cut short.
        const float bx = W - 103, by = top + 9;
        const std::string version = "Bexo v" + std::string(updater::CurrentVersion);
        const uint16_t band = offscreen(shown);
        const int card = node(AccRole::Group, "upd", version, band, 0, 16, top, W - 32, kUpdateCardH);
        node(AccRole::Text, "upd:status", u.Status, band, card, 29, top + 38, W - 58, 16);
        node(AccRole::Button, ids::kCheckUpdate, button,
             uint16_t(kAccFocusable | (clickable ? 0 : kAccDisabled) | band), card, bx, by, 74, 26, AccSection::Rows,
             ids::kCheckUpdate);
        if (!shown) return;
        const bool hot = clickable && hovered(ids::kCheckUpdate);
        if (clickable) hit(ids::kCheckUpdate, bx, by, 74, 26);
        if (primary) {
            fillRR(bx, by, 74, 26, 7, hot ? blendRGB(p.Accent, {255, 255, 255, 255}, 0.14) : p.Accent);
            text(button, bx, by, 74, 26, 10.8f, 600, p.OnAccent, 1);
        } else {
            fillRR(bx, by, 74, 26, 7, hot ? p.Hover : p.Neutral);
            strokeRR(bx, by, 74, 26, 7, 1, p.Border);
            text(button, bx, by, 74, 26, 10.5f, 500, clickable ? p.Text : p.TextFaint, 1);
        }

        // The install button: uninstall from the installed copy, install (or reinstall) from anywhere else.
        const bool installed = f.settingsPorts.isInstalled && f.settingsPorts.isInstalled();
        const bool fromInstallDir =
            installed && f.settingsPorts.runningFromInstallDir && f.settingsPorts.runningFromInstallDir();
        const std::string installWord = i18n::Current() == "en" ? "Install" : "Instalar";
        std::string installID = ids::kInstall, installText = installWord;
        if (fromInstallDir) {
            installID = ids::kUninstall;
            installText = t.UninstallButton;
        } else if (installed && !primary) {
            installText = t.UpdateInstallButton;
        }
        const float ix = W - 175, iy = top + 9;
        const bool ihot = hovered(installID);
        hit(installID, ix, iy, 66, 26);
        node(AccRole::Button, installID, installText, kAccFocusable, card, ix, iy, 66, 26, AccSection::Rows, installID);
        if (ihot) fillRR(ix, iy, 66, 26, 6, p.Hover);
        text(installText, ix, iy, 66, 26, 10.3f, 500, ihot ? p.Text : p.TextFaint, 1);

        text(version, 29, top + 9, W - 210, 26, 12, 600, p.Text);
        text(u.Status, 29, top + 38, W - 58, 16, 10.2f, 500, u.StatusColor);
        // The brand drawings are free to use; the names and marks they show are their owners'.
        text(t.TrademarksNote, 29, top + 56, W - 58, 14, 9.5f, 400, p.TextMuted);
    }

    void headerAndTabs() {
        clearRect(0, 0, W, kBandTop, p.Bg);
        const bool backHot = hovered(ids::kBack);
        hit(ids::kBack, 10, 8, 168, 28);
        node(AccRole::Button, ids::kBack, t.Back, kAccFocusable, 0, 10, 8, 168, 28, AccSection::Header, ids::kBack);
        if (backHot) fillRR(10, 8, 168, 28, 7, p.Hover);
        backChevron(backHot);
        text(t.SettingsTitle, 32, 0, 170, 44, 13.5f, 600, p.Text);
        text("v" + std::string(updater::CurrentVersion), W - 84, 0, 68, 44, 10.8f, 500, p.TextFaint, 2);

        fillRR(16, 46, W - 32, 32, 10, seg.Track);
        strokeRR(16, 46, W - 32, 32, 10, 1, p.Border);
        const float tw = (W - 42) / 3;
        const std::string_view labels[] = {t.SettingsTabGeneral, t.SettingsTabAlerts, t.SettingsTabSystem};
        const int strip =
            node(AccRole::TabList, "cfg:tabs", t.SettingsTitle, 0, 0, 16, 46, W - 32, 32, AccSection::Tabs);
        for (int i = 0; i < 3; ++i) {
            const float tx = 19 + float(i) * (tw + 2);
            const std::string id = ids::tab(i);
            hit(id, tx, 49, tw, 26);
            node(AccRole::Tab, id, labels[i], uint16_t(kAccFocusable | (i == f.settingsTab ? kAccOn : 0)), strip, tx,
                 49, tw, 26, AccSection::Rows, id);
            Color col = p.TextMuted;
            int weight = 500;
            if (i == f.settingsTab) {
                fillRR(tx, 49, tw, 26, 7, seg.Selected);
                if (p.Light) strokeRR(tx, 49, tw, 26, 7, 0.8f, p.Border);
                col = seg.SelectedText;
                weight = 600;
            } else if (hovered(id)) {
                fillRR(tx, 49, tw, 26, 7, p.Hover);
                col = p.Text;
            }
            text(labels[i], tx, 49, tw, 26, 11.5f, weight, col, 1);
        }
    }

    void footer() {
        footerBand();
        auto footButton = [&](const std::string& id, float x, float w, std::string_view label, bool back) {
            const bool hot = hovered(id);
            hit(id, x, H - 36, w, 30);
            // Two back buttons share the ID; the footer's is a node of its own.
            node(AccRole::Button, back ? std::string_view("cfg:back:footer") : std::string_view(id), label,
                 kAccFocusable, 0, x, H - 36, w, 30, AccSection::Footer, id);
            if (hot) fillRR(x, H - 36, w, 30, 6, p.Hover);
            if (back)
                text(label, x, H - 36, 54, 30, 11.5f, 600, p.Text, 2);
            else
                text(label, x + 6, H - 36, w - 6, 30, 11.5f, 500, hot ? p.Text : p.TextMuted);
        };
        footButton(ids::kOpenJSON, 10, 76, t.OpenJSON, false);
        footButton(ids::kDiagnostics, 90, 84, t.Diagnostics, false);
        footButton(ids::kBack, W - 70, 60, t.Back, true);
    }

    void paint() {
        y = kBandTop - f.scrollY / s;
        switch (f.settingsTab) {
            case 1:
                alertsTab();
                break;
            case 2:
                systemTab();
                break;
            default:
                generalTab();
                break;
        }
        drawScrollThumb(c, scrollThumb(kBandTop * s, bandBottom() * s, W * s, f.scrollY, f.maxScrollY, s), p);
        headerAndTabs();
        footer();
    }
};

}  // namespace

void Flyout::renderSettingsToCanvas(canvas& c, bool autostartEnabled,
                                    const std::vector<battery::HiddenDeviceInfo>& hidden, bool light,
                                    const config::Config& config) {
    beginFrame(c);
    settingsHiddenCache = hidden;
    const Palette p = palette(light);
    c.Clear(p.Bg);
    if (view == View::HiddenList) {
        renderHiddenDevicesToCanvas(c, hidden, p);
    } else {
        SettingsScreen screen(c, *this, p, config, autostartEnabled);
        screen.paint();
    }
    endFrame(c, p);
}

}  // namespace bexo::ui
