#include "ui/access/access.h"

#include <algorithm>

namespace bexo::ui {

void AccessTree::Begin(std::string_view name, rectF client) {
    // The frame before stays for the comparison of the events (only a finished one: a painter that
    // hands over to another begins the same frame again).
    if (finished_) previous_ = std::move(Nodes);
    finished_ = false;
    Nodes.clear();
    AccessNode w;
    w.Key = "window";
    w.Role = AccRole::Window;
    w.Name = name;
    w.R = client;
    Nodes.push_back(std::move(w));
}

int AccessTree::Add(AccessNode n) {
    if (Nodes.empty()) Begin("", {});
    // A container is always added before what it holds.
    if (n.Parent < 0 || n.Parent >= int(Nodes.size())) n.Parent = 0;
    Nodes.push_back(std::move(n));
    return int(Nodes.size()) - 1;
}

int AccessTree::Add(AccRole role, std::string_view key, std::string_view name, rectF r, uint16_t flags, int parent,
                    AccSection section) {
    AccessNode n;
    n.Key = key;
    n.Role = role;
    n.Flags = flags;
    n.Section = section;
    n.Parent = parent;
    n.Name = name;
    n.R = r;
    return Add(std::move(n));
}

int AccessTree::AddControl(AccRole role, std::string_view hitID, std::string_view name, rectF r, uint16_t flags,
                           int parent, AccSection section) {
    const int i = Add(role, hitID, name, r, flags, parent, section);
    Nodes[size_t(i)].HitID = hitID;
    return i;
}

void AccessTree::Finish() {
    finished_ = fresh_ = true;
    const int n = int(Nodes.size());
    if (n < 2) return;
    std::vector<std::vector<int>> kids(static_cast<size_t>(n));
    for (int i = 1; i < n; ++i)
        kids[size_t(Nodes[size_t(i)].Parent)].push_back(i);
    std::vector<int> order, newIndex(size_t(n), 0);
    order.reserve(size_t(n));
    auto walk = [&](auto& self, int i) -> void {
        newIndex[size_t(i)] = int(order.size());
        order.push_back(i);
        for (int c : kids[size_t(i)])
            self(self, c);
    };
    // The window, then its children section by section, each in the order it was added.
    newIndex[0] = 0;
    order.push_back(0);
    for (int section = 0; section <= int(AccSection::Footer); ++section)
        for (int c : kids[0])
            if (int(Nodes[size_t(c)].Section) == section) walk(walk, c);
    std::vector<AccessNode> out;
    out.reserve(size_t(n));
    for (int i : order) {
        AccessNode node = std::move(Nodes[size_t(i)]);
        if (node.Parent >= 0) node.Parent = newIndex[size_t(node.Parent)];
        out.push_back(std::move(node));
    }
    Nodes = std::move(out);
}

int AccessTree::IndexOf(std::string_view key) const {
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Nodes[i].Key == key) return int(i);
    return -1;
}

const AccessNode* AccessTree::Find(std::string_view key) const {
    const int i = IndexOf(key);
    return i < 0 ? nullptr : &Nodes[size_t(i)];
}

// The nodes are in tree order (each node before its descendants), so a node's children follow it.
int AccessTree::FirstChild(int i) const {
    if (i < 0 || i + 1 >= int(Nodes.size())) return -1;
    return Nodes[size_t(i + 1)].Parent == i ? i + 1 : -1;
}

int AccessTree::LastChild(int i) const {
    int last = -1;
    for (int c = FirstChild(i); c >= 0; c = NextSibling(c))
        last = c;
    return last;
}

int AccessTree::NextSibling(int i) const {
    if (i <= 0 || i >= int(Nodes.size())) return -1;
    const int parent = Nodes[size_t(i)].Parent;
    for (int j = i + 1; j < int(Nodes.size()); ++j) {
        const int p = Nodes[size_t(j)].Parent;
        if (p == parent) return j;
        if (p < i) return -1;  // left the parent's subtree
    }
    return -1;
}

int AccessTree::PrevSibling(int i) const {
    if (i <= 0 || i >= int(Nodes.size())) return -1;
    const int parent = Nodes[size_t(i)].Parent;
    for (int j = i - 1; j > parent; --j)
        if (Nodes[size_t(j)].Parent == parent) return j;
    return -1;
}

std::vector<int> AccessTree::TabStops() const {
    std::vector<int> out;
    for (int i = 1; i < int(Nodes.size()); ++i) {
        const AccessNode& n = Nodes[size_t(i)];
        if (!(n.Flags & kAccFocusable) || (n.Flags & kAccDisabled)) continue;
        if (n.Role == AccRole::Radio || n.Role == AccRole::Tab) {
            // One stop per group: the selected item, or the first when none is.
            bool anyOn = false;
            int first = -1;
            for (int c = FirstChild(n.Parent); c >= 0; c = NextSibling(c)) {
                if (first < 0) first = c;
                if (Nodes[size_t(c)].Flags & kAccOn) anyOn = true;
            }
            if (anyOn ? !(n.Flags & kAccOn) : i != first) continue;
        }
        out.push_back(i);
    }
    return out;
}

int AccessTree::NodeAt(float x, float y) const {
    if (Nodes.empty()) return -1;
    auto inside = [&](const rectF& r) { return x >= r.X && x <= r.X + r.W && y >= r.Y && y <= r.Y + r.H; };
    if (HitTest) {
        const std::string id = HitTest(x, y);
        if (!id.empty())
            for (size_t i = 1; i < Nodes.size(); ++i)
                if (Nodes[i].HitID == id && !(Nodes[i].Flags & kAccOffscreen)) return int(i);
    }
    int best = -1;
    float bestArea = 0;
    for (size_t i = 1; i < Nodes.size(); ++i) {
        const AccessNode& n = Nodes[i];
        if ((n.Flags & kAccOffscreen) || !inside(n.R)) continue;
        const float area = n.R.W * n.R.H;
        if (best < 0 || area < bestArea) {
            best = int(i);
            bestArea = area;
        }
    }
    if (best >= 0) return best;
    return inside(Nodes[0].R) ? 0 : -1;
}

std::vector<AccEvent> AccessTree::TakeEvents() {
    std::vector<AccEvent> out;
    if (!fresh_) return out;  // this frame's events are taken already
    fresh_ = false;
    if (hadFrame_) {
        bool sameKeys = previous_.size() == Nodes.size();
        for (size_t i = 0; sameKeys && i < Nodes.size(); ++i)
            sameKeys = previous_[i].Key == Nodes[i].Key;
        if (!sameKeys) out.push_back({AccEventKind::Structure, Nodes.empty() ? "" : Nodes[0].Key, {}});
        for (const AccessNode& n : Nodes) {
            auto old =
                std::find_if(previous_.begin(), previous_.end(), [&](const AccessNode& p) { return p.Key == n.Key; });
            if (old == previous_.end()) continue;
            if (old->Name != n.Name) out.push_back({AccEventKind::Name, n.Key, old->Name});
            if (old->Value != n.Value) out.push_back({AccEventKind::Value, n.Key, old->Value});
            if (n.Role == AccRole::Spinner && old->Range.Value != n.Range.Value)
                out.push_back({AccEventKind::Range, n.Key, {}, old->Range.Value});
            const bool wasOn = (old->Flags & kAccOn) != 0, on = (n.Flags & kAccOn) != 0;
            if (wasOn != on) {
                if (n.Role == AccRole::Switch || n.Role == AccRole::ToggleButton)
                    out.push_back({AccEventKind::Toggle, n.Key, {}, 0, wasOn});
                else if (on && (n.Role == AccRole::Radio || n.Role == AccRole::Tab))
                    out.push_back({AccEventKind::Selected, n.Key, {}});
            }
        }
    }
    if (!FocusKey.empty() && (FocusKey != previousFocus_ || !hadFrame_) && Find(FocusKey))
        out.push_back({AccEventKind::Focus, FocusKey, {}});
    previous_.clear();
    previousFocus_ = FocusKey;
    hadFrame_ = true;
    return out;
}

int32_t AccKeyHash(std::string_view key) {
    uint32_t h = 2166136261u;
    for (unsigned char ch : key) {
        h ^= ch;
        h *= 16777619u;
    }
    return int32_t(h & 0x7FFFFFFF);
}

}  // namespace bexo::ui
