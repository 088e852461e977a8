#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.h"
#include "ui/draw/canvas.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"

// The monitor preference as the settings screen reads it.
namespace bexo::ui::settingsrules {
std::string lowerTrim(std::string_view s);
// The number after prefix, read the way sscanf's "%d" reads it (blanks, a sign, digits, and whatever
// follows ignored); none when text does not start with prefix or no number follows.
std::optional<int> numberAfter(std::string_view text, std::string_view prefix);
std::optional<int> monitorNumber(std::string_view pref);  // the N of "monitor:N"

// What the update card shows for the flyout's update fields: the button, whether it can be clicked
// (and in the accent style), and the status line with its colour.
struct UpdateCardState {
    std::string Button, Status;
    bool Clickable = false, Primary = false;
    Color StatusColor;
};
UpdateCardState updateCardState(const Flyout& f, const Palette& p);
}  // namespace bexo::ui::settingsrules

// Drawing helpers shared by the settings screen and the hidden-devices list. Every position and size
// is in dp; the painter multiplies by the window scale, so the layout reads like the design.
namespace bexo::ui::settingspaint {

struct Painter {
    canvas& c;
    Flyout& f;
    const Palette& p;
    const i18n::Catalogue& t;
    float s = 1;  // window scale
    float W = 0;  // canvas width in dp
    float H = 0;  // canvas height in dp
    SegColors seg;
    Color tintLine;  // the accent tint at its outline alpha
    Color tintFill;  // the accent tint at its fill alpha

    Painter(canvas& cv, Flyout& fl, const Palette& pal)
        : c(cv),
          f(fl),
          p(pal),
          t(i18n::T()),
          s(fl.scale > 0 ? fl.scale : 1),
          W(float(cv.w) / s),
          H(float(cv.h) / s),
          seg(settingsSegColors(pal)),
          tintLine(settingsAccentTint(pal)),
          // High contrast blends nothing: the accent buttons are outlined only.
          tintFill(pal.HighContrast ? Color{0, 0, 0, 0} : withAlpha(tintLine, pal.Light ? 28 : 32)) {}

    static Color withAlpha(Color col, uint8_t a) {
        col.A = a;
        return col;
    }
    bool hovered(std::string_view id) const { return !id.empty() && f.hoverID == id; }
    void hit(std::string id, float x, float y, float w, float h) {
        f.hitAreas.push_back({std::move(id), {x * s, y * s, w * s, h * s}});
    }
    // A node of the accessible tree over the box (x, y, w, h) in dp; its index, to be a parent. A control
    // names the hit area it acts through.
    int node(AccRole role, std::string_view key, std::string_view name, uint16_t flags, int parent, float x, float y,
             float w, float h, AccSection section = AccSection::Rows, std::string_view hitID = {});
    AccessNode& last() { return f.access.Nodes.back(); }
    void fillRR(float x, float y, float w, float h, float r, Color col) {
        c.FillRoundedRect(x * s, y * s, w * s, h * s, r * s, col);
    }
    void strokeRR(float x, float y, float w, float h, float r, float sw, Color col) {
        c.StrokeRoundedRect(x * s, y * s, w * s, h * s, r * s, sw * s, col);
    }
    void clearRect(float x, float y, float w, float h, Color col) { c.ClearRect(x * s, y * s, w * s, h * s, col); }
    void fillRect(float x, float y, float w, float h, Color col) { c.FillRect(x * s, y * s, w * s, h * s, col); }
    // A line one physical pixel high, whatever the scale.
    void hairline(float x, float y, float w, Color col) { c.FillRect(x * s, y * s, w * s, 1, col); }
    void line(float x0, float y0, float x1, float y1, float width, Color col) {
        c.DrawLine(x0 * s, y0 * s, x1 * s, y1 * s, width * s, col);
    }
    // align: 0 left, 1 centre, 2 right.
    void text(std::string_view str, float x, float y, float w, float h, float size, int weight, Color col,
              int align = 0) {
        c.DrawUIText(str, x * s, y * s, w * s, h * s, size * s, weight, col, align);
    }
    void wrap(std::string_view str, float x, float y, float w, float h, float size, int weight, Color col) {
        c.DrawUITextWrap(str, x * s, y * s, w * s, h * s, size * s, weight, col, 0);
    }
    // The "<" of the back buttons.
    void backChevron(bool hot) {
        const Color col = hot ? p.Text : p.TextMuted;
        line(22, 17.8f, 18, 22, 1.5f, col);
        line(18, 22, 22, 26.2f, 1.5f, col);
    }
    // The footer band: background, its own fill and a divider along the top.
    void footerBand() {
        clearRect(0, H - 42, W, 42, p.Bg);
        fillRect(0, H - 42, W, 42, p.Footer);
        hairline(0, H - 42, W, p.Divider);
    }
};

}  // namespace bexo::ui::settingspaint
