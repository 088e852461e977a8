// The panel for screen readers and the keyboard: each frame's accessible tree, the focus it holds, the
// focus ring, and what Tab, the arrows and Enter do with them.
#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "battery/manager.h"
#include "ui/draw/palette.h"
#include "ui/flyout/detail_ids.h"
#include "ui/flyout/flyout.h"
#include "ui/flyout/hidden_ids.h"
#include "ui/flyout/home_ids.h"
#include "ui/flyout/settings_ids.h"

namespace bexo::ui {

void Flyout::beginFrame(const canvas& c) {
    hitAreas.clear();
    access.Begin("Bexo", {0, 0, float(c.w), float(c.h)});
}

void Flyout::endFrame(canvas& c, const Palette& p) {
    access.Finish();
    paintedScrollY = scrollY;
    // A focus whose node this screen lacks moves: where the keyboard asked it to go, else (after keyboard
    // use) to the first stop.
    if (access.FocusKey.empty() || !access.Find(access.FocusKey)) {
        const bool lost = !access.FocusKey.empty();
        access.FocusKey.clear();
        if (!pendingFocus.empty() && access.Find(pendingFocus)) {
            access.FocusKey = pendingFocus;
        } else if (lost && focusCues) {
            const auto stops = access.TabStops();
            if (!stops.empty()) access.FocusKey = access.Nodes[size_t(stops.front())].Key;
        }
    }
    pendingFocus.clear();

    // The focus ring, after keyboard use only: a ring in the text colour a little outside the element,
    // with a line of the background between them, as thick as the system's focus rectangles ask.
    if (!focusCues || access.FocusKey.empty()) return;
    const AccessNode* n = access.Find(access.FocusKey);
    if (!n || (n->Flags & kAccOffscreen) || n->R.W <= 0 || n->R.H <= 0) return;
    const float s = scale, w = 2 * s * float(std::max(1, look->FocusBorder())), gap = 1.5f * s;
    const float radius = (n->Key.starts_with("dev:") ? 15 : 7) * s;
    const rectF& r = n->R;
    c.StrokeRoundedRect(r.X - gap / 2, r.Y - gap / 2, r.W + gap, r.H + gap, radius + gap / 2, gap, p.Bg);
    const float o = gap + w / 2;
    c.StrokeRoundedRect(r.X - o, r.Y - o, r.W + 2 * o, r.H + 2 * o, radius + o, w, p.Text);
}

void Flyout::showFocusCues() {
    if (focusCues) return;
    focusCues = true;
    host_.ShowFocusCues();
    host_.Invalidate();
}

void Flyout::setFocus(std::string key) {
    access.FocusKey = std::move(key);
    if (const AccessNode* n = access.Find(access.FocusKey)) scrollIntoView(*n);
    host_.Invalidate();
}

void Flyout::scrollIntoView(const AccessNode& n) {
    if (maxScrollY <= 0) return;
    // The header, the tab strip and the footer stay where they are; only cards and rows scroll.
    int top = access.IndexOf(n.Key);
    while (top > 0 && access.Nodes[size_t(top)].Parent > 0)
        top = access.Nodes[size_t(top)].Parent;
    if (top <= 0) return;
    const AccSection section = access.Nodes[size_t(top)].Section;
    if (section != AccSection::Cards && section != AccSection::Rows) return;
    // The band a node is brought into: on the home view the cards' own margins (the hero starts 4 dp
    // under the header, the last row ends 8 dp above the footer), elsewhere between header and footer.
    const float s = scale, H = float(host_.ClientHeight());
    float bandTop = 52 * s, bandBottom = H - 46 * s;
    if (view == View::Settings) {
        bandTop = 90 * s;
        bandBottom = H - 42 * s;
    } else if (view == View::HiddenList) {
        bandTop = 44 * s;
        bandBottom = H - 42 * s;
    }
    // The node's place at the scroll the tree was recorded with, moved to the scroll of now.
    const float y = n.R.Y + paintedScrollY - scrollY;
    if (y < bandTop)
        scrollY -= bandTop - y;
    else if (y + n.R.H > bandBottom)
        scrollY += y + n.R.H - bandBottom;
    scrollY = std::clamp(scrollY, 0.0f, maxScrollY);
}

void Flyout::moveFocus(int dir) {
    showFocusCues();
    const auto stops = access.TabStops();
    if (stops.empty()) return;
    const int n = int(stops.size());
    const int cur = access.FocusKey.empty() ? -1 : access.IndexOf(access.FocusKey);
    int next;
    if (cur < 0) {
        next = dir > 0 ? 0 : n - 1;
    } else {
        // From a node that is no stop (a selector's other segment), the stops after or before its place.
        auto it = std::find(stops.begin(), stops.end(), cur);
        if (it != stops.end()) {
            next = int(it - stops.begin()) + dir;
        } else if (dir > 0) {
            next = int(std::upper_bound(stops.begin(), stops.end(), cur) - stops.begin());
        } else {
            next = int(std::lower_bound(stops.begin(), stops.end(), cur) - stops.begin()) - 1;
        }
        next = (next % n + n) % n;
    }
    setFocus(access.Nodes[size_t(stops[size_t(next)])].Key);
}

bool Flyout::activateFocus() {
    const AccessNode* found = access.FocusKey.empty() ? nullptr : access.Find(access.FocusKey);
    if (!found || (found->Flags & kAccDisabled) || found->HitID.empty()) return false;
    const AccessNode n = *found;
    showFocusCues();
    // Where the keyboard comes back to when the button changes the screen.
    if (n.HitID == detailids::kBack)
        pendingFocus = homeids::cardKey(expandedID);
    else if (n.HitID == hiddenids::kBack || (n.HitID == settingsids::kBack && view == View::HiddenList))
        pendingFocus = settingsids::kOpenHidden;
    else if (n.HitID == settingsids::kBack)
        pendingFocus = homeids::kConfig;
    handleClick(n.HitID);
    return true;
}

namespace {

// The grid neighbour of node `from` among `grid` in the arrow's direction: on the same row for Left and
// Right, on the nearest row above or below (then the nearest column) for Up and Down; -1 at an edge.
int gridNeighbour(const AccessTree& t, const std::vector<int>& grid, int from, bool horizontal, bool back) {
    const rectF& a = t.Nodes[size_t(from)].R;
    const float ax = a.X + a.W / 2, ay = a.Y + a.H / 2;
    int best = -1;
    float bestScore = 0;
    for (int j : grid) {
        if (j == from) continue;
        const rectF& b = t.Nodes[size_t(j)].R;
        const float bx = b.X + b.W / 2, by = b.Y + b.H / 2;
        float score;
        if (horizontal) {
            if (std::abs(by - ay) >= std::min(a.H, b.H) / 2) continue;  // another row
            if (back ? bx >= ax : bx <= ax) continue;
            score = std::abs(bx - ax);
        } else {
            if (back ? b.Y + b.H > a.Y + 0.5f : b.Y < a.Y + a.H - 0.5f) continue;  // not above, not below
            score = std::abs(by - ay) * 1000 + std::abs(bx - ax);
        }
        if (best < 0 || score < bestScore) {
            best = j;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace

bool Flyout::arrowKey(uint32_t vk) {
    constexpr uint32_t kLeft = 37, kUp = 38, kRight = 39;
    const bool back = vk == kLeft || vk == kUp, horizontal = vk == kLeft || vk == kRight;
    const int at = access.FocusKey.empty() ? -1 : access.IndexOf(access.FocusKey);
    const AccessNode* n = at < 0 ? nullptr : &access.Nodes[size_t(at)];

    if (n && (n->Role == AccRole::Radio || n->Role == AccRole::Tab) && horizontal) {
        // A selector moves its selection with the focus, as radio buttons do; it does not wrap.
        showFocusCues();
        int j = back ? access.PrevSibling(at) : access.NextSibling(at);
        while (j >= 0 && (access.Nodes[size_t(j)].Flags & kAccDisabled))
            j = back ? access.PrevSibling(j) : access.NextSibling(j);
        if (j < 0) return true;
        const AccessNode target = access.Nodes[size_t(j)];
        access.FocusKey = target.Key;
        handleClick(target.HitID);
        host_.Invalidate();
        return true;
    }
    if (n && n->Role == AccRole::Spinner) {
        // Left and Down step down, Right and Up step up; a button at its end does nothing.
        showFocusCues();
        const int button = vk == kLeft || vk == 40 ? access.FirstChild(at) : access.LastChild(at);
        if (button >= 0 && !(access.Nodes[size_t(button)].Flags & kAccDisabled))
            handleClick(access.Nodes[size_t(button)].HitID);
        return true;
    }

    // The cards of the home view and the detail's quick actions are grids: by row and column.
    std::vector<int> grid;
    for (int i = 1; i < int(access.Nodes.size()); ++i) {
        const AccessNode& x = access.Nodes[size_t(i)];
        if (view == View::Home ? x.Key.starts_with("dev:")
                               : view == View::Detail && x.HitID.starts_with(detailids::kActionPrefix))
            grid.push_back(i);
    }
    if (grid.empty()) return false;
    showFocusCues();
    int to;
    if (std::find(grid.begin(), grid.end(), at) == grid.end())
        to = back ? grid.back() : grid.front();
    else
        to = gridNeighbour(access, grid, at, horizontal, back);
    if (to >= 0) setFocus(access.Nodes[size_t(to)].Key);
    return true;
}

bool Flyout::accessAct(const AccessNode& n, AccAction a, double value, std::string_view text) {
    switch (a) {
        case AccAction::Focus:
            if (!(n.Flags & kAccFocusable) && n.Role != AccRole::Radio && n.Role != AccRole::Tab) return false;
            setFocus(n.Key);
            return true;
        case AccAction::SetValue: {
            if (n.Role != AccRole::Spinner) return false;
            const int i = access.IndexOf(n.Key), dec = i < 0 ? -1 : access.FirstChild(i);
            return dec >= 0 && setStepperValue(access.Nodes[size_t(dec)].HitID, value);
        }
        case AccAction::SetText: {
            if (n.Key != detailids::kRenameField || renamingID.empty()) return false;
            // What a reader types replaces the editor's text, as far as the editor takes it.
            renameBuf.clear();
            renameCursor = 0;
            std::u32string codes;
            size_t pos = 0;
            while (pos < text.size())
                codes.push_back(utf::Decode(text, pos));
            insertRenameRunes(codes);
            host_.Invalidate();
            return true;
        }
        case AccAction::Invoke:
        case AccAction::Toggle:
        case AccAction::Select:
            if (n.HitID.empty()) return false;
            handleClick(n.HitID);
            return true;
    }
    return false;
}

}  // namespace bexo::ui
