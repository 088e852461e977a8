#include "ui/access/access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_access_platform.h"
#include "ui/access/uia.h"

namespace bexo::ui {
namespace {

using namespace test::uiaclient;
using test::ComRef;
using test::FakeAccessPlatform;

// A small screen added the way a painter adds it: rows first, then the header, then the footer
// (painted last so that they cover what scrolls), with a selector and a spinner among the rows.
AccessTree sampleTree() {
    AccessTree t;
    t.Begin("Panel", {0, 0, 364, 300});
    const int card = t.Add({.Key = "sec", .Role = AccRole::Group, .Name = "Appearance", .R = {16, 100, 332, 80}});
    t.Add({.Key = "cfg:bar",
           .HitID = "cfg:bar",
           .Role = AccRole::Switch,
           .Flags = kAccFocusable | kAccOn,
           .Parent = card,
           .Name = "Taskbar widget",
           .R = {19, 102, 326, 36}});
    const int group = t.Add({.Key = "theme", .Role = AccRole::RadioGroup, .Parent = card, .Name = "Theme"});
    for (const char* id : {"cfg:theme:auto", "cfg:theme:dark", "cfg:theme:light"})
        t.Add({.Key = id,
               .HitID = id,
               .Role = AccRole::Radio,
               .Flags = uint16_t(kAccFocusable | (std::string(id) == "cfg:theme:dark" ? kAccOn : 0)),
               .Parent = group,
               .Name = id + 10,
               .R = {200, 140, 40, 21}});
    const int spin = t.Add({.Key = "low",
                            .Role = AccRole::Spinner,
                            .Flags = kAccFocusable,
                            .Parent = card,
                            .Name = "Alert threshold",
                            .Value = "15%",
                            .R = {243, 160, 92, 26},
                            .Range = {5, 50, 15, 5}});
    t.Add({.Key = "cfg:lowdec", .HitID = "cfg:lowdec", .Role = AccRole::Button, .Parent = spin, .Name = "Decrease"});
    t.Add({.Key = "cfg:lowinc",
           .HitID = "cfg:lowinc",
           .Role = AccRole::Button,
           .Flags = kAccDisabled,
           .Parent = spin,
           .Name = "Increase"});
    t.Add({.Key = "cfg:back",
           .HitID = "cfg:back",
           .Role = AccRole::Button,
           .Flags = kAccFocusable,
           .Section = AccSection::Header,
           .Name = "Back",
           .R = {10, 8, 168, 28}});
    t.Add({.Key = "cfg:json",
           .HitID = "cfg:json",
           .Role = AccRole::Button,
           .Flags = kAccFocusable,
           .Section = AccSection::Footer,
           .Name = "Open JSON",
           .R = {10, 264, 76, 30}});
    t.Finish();
    return t;
}

std::vector<std::string> keys(const AccessTree& t, const std::vector<int>& idx) {
    std::vector<std::string> out;
    for (int i : idx)
        out.push_back(t.Nodes[size_t(i)].Key);
    return out;
}

TEST(AccessTree, FinishOrdersTheWindowsChildrenBySectionAndKeepsEachSubtree) {
    AccessTree t = sampleTree();
    std::vector<std::string> order;
    for (const auto& n : t.Nodes)
        order.push_back(n.Key);
    EXPECT_EQ(order, (std::vector<std::string>{"window", "cfg:back", "sec", "cfg:bar", "theme", "cfg:theme:auto",
                                               "cfg:theme:dark", "cfg:theme:light", "low", "cfg:lowdec", "cfg:lowinc",
                                               "cfg:json"}));
    // Every parent points at its container after the renumbering.
    EXPECT_EQ(t.Nodes[size_t(t.IndexOf("cfg:theme:light"))].Parent, t.IndexOf("theme"));
    EXPECT_EQ(t.Nodes[size_t(t.IndexOf("cfg:lowinc"))].Parent, t.IndexOf("low"));
    EXPECT_EQ(t.Nodes[size_t(t.IndexOf("sec"))].Parent, 0);

    const int sec = t.IndexOf("sec");
    EXPECT_EQ(t.FirstChild(sec), t.IndexOf("cfg:bar"));
    EXPECT_EQ(t.LastChild(sec), t.IndexOf("low"));
    EXPECT_EQ(t.NextSibling(t.IndexOf("cfg:bar")), t.IndexOf("theme"));
    EXPECT_EQ(t.NextSibling(t.IndexOf("low")), -1);  // the last of its card, though a footer follows
    EXPECT_EQ(t.PrevSibling(t.IndexOf("sec")), t.IndexOf("cfg:back"));
    EXPECT_EQ(t.PrevSibling(t.IndexOf("cfg:back")), -1);
    EXPECT_EQ(t.FirstChild(t.IndexOf("cfg:json")), -1);
    EXPECT_EQ(t.LastChild(0), t.IndexOf("cfg:json"));
}

TEST(AccessTree, TabStopsTakeTheSelectedRadioOnlyAndSkipDisabledAndPlainNodes) {
    AccessTree t = sampleTree();
    EXPECT_EQ(keys(t, t.TabStops()),
              (std::vector<std::string>{"cfg:back", "cfg:bar", "cfg:theme:dark", "low", "cfg:json"}));
    // With no segment selected the group's first takes the stop.
    t.Nodes[size_t(t.IndexOf("cfg:theme:dark"))].Flags &= uint16_t(~kAccOn);
    EXPECT_EQ(keys(t, t.TabStops())[2], "cfg:theme:auto");
}

TEST(AccessTree, NodeAtPrefersTheHitAreaThenTheSmallestNodeOnScreen) {
    AccessTree t = sampleTree();
    t.HitTest = [](float x, float y) { return x < 50 && y > 260 ? std::string("cfg:json") : std::string(); };
    EXPECT_EQ(t.NodeAt(20, 280), t.IndexOf("cfg:json"));
    EXPECT_EQ(t.NodeAt(30, 120), t.IndexOf("cfg:bar"));  // inside the card and the row: the row
    EXPECT_EQ(t.NodeAt(300, 10), 0);                     // the window itself
    EXPECT_EQ(t.NodeAt(400, 10), -1);
    t.Nodes[size_t(t.IndexOf("cfg:bar"))].Flags |= kAccOffscreen;
    EXPECT_EQ(t.NodeAt(30, 120), t.IndexOf("sec"));
}

TEST(AccessTree, EventsNameWhatChangedBetweenFrames) {
    AccessTree t = sampleTree();
    t.FocusKey = "cfg:bar";
    auto first = t.TakeEvents();
    ASSERT_EQ(first.size(), 1u);  // a first frame announces only its focus
    EXPECT_EQ(first[0].Kind, AccEventKind::Focus);
    EXPECT_TRUE(t.TakeEvents().empty());  // nothing changed

    AccessTree next = sampleTree();
    next.Nodes[size_t(next.IndexOf("cfg:bar"))].Flags &= uint16_t(~kAccOn);
    next.Nodes[size_t(next.IndexOf("cfg:theme:dark"))].Flags &= uint16_t(~kAccOn);
    next.Nodes[size_t(next.IndexOf("cfg:theme:light"))].Flags |= kAccOn;
    auto& spin = next.Nodes[size_t(next.IndexOf("low"))];
    spin.Range.Value = 20;
    spin.Value = "20%";
    next.Nodes[size_t(next.IndexOf("cfg:back"))].Name = "Voltar";
    t.Begin("Panel", {0, 0, 364, 300});  // the next frame, painted like this
    t.Nodes = next.Nodes;
    t.Finish();
    t.FocusKey = "low";
    auto ev = t.TakeEvents();
    std::vector<std::pair<AccEventKind, std::string>> got;
    for (const auto& e : ev)
        got.emplace_back(e.Kind, e.Key);
    EXPECT_EQ(got, (std::vector<std::pair<AccEventKind, std::string>>{{AccEventKind::Name, "cfg:back"},
                                                                      {AccEventKind::Toggle, "cfg:bar"},
                                                                      {AccEventKind::Selected, "cfg:theme:light"},
                                                                      {AccEventKind::Value, "low"},
                                                                      {AccEventKind::Range, "low"},
                                                                      {AccEventKind::Focus, "low"}}));
    EXPECT_EQ(ev[0].OldText, "Back");
    EXPECT_TRUE(ev[1].OldOn);
    EXPECT_EQ(ev[3].OldText, "15%");
    EXPECT_EQ(ev[4].OldNumber, 15);

    // Another screen: its layout is new.
    auto nodes = t.Nodes;
    nodes.erase(nodes.begin() + t.IndexOf("cfg:json"));
    t.Begin("Panel", {0, 0, 364, 300});
    t.Nodes = nodes;
    t.Finish();
    ev = t.TakeEvents();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].Kind, AccEventKind::Structure);
}

// The UI Automation objects, called through their tables.
struct Fixture {
    AccessTree tree = sampleTree();
    FakeAccessPlatform platform;
    std::vector<std::tuple<std::string, AccAction, double, std::string>> acts;
    std::unique_ptr<uia::Provider> provider;
    Fixture() {
        tree.Act = [this](const AccessNode& n, AccAction a, double v, std::string_view text) {
            acts.emplace_back(n.Key, a, v, std::string(text));
            return true;
        };
        provider = std::make_unique<uia::Provider>(tree, platform);
    }
};

TEST(AccessUia, TheTreeReadsThroughTheTablesWithNamesTypesAndBounds) {
    Fixture f;
    ComRef root(f.provider->Root());
    EXPECT_EQ(Name(root.p), "Panel");
    EXPECT_EQ(ControlType(root.p), uia::control::Window);
    EXPECT_TRUE(As(root.p, uia::kIIDFragmentRoot));

    // A depth-first walk through Navigate meets the nodes in tree order.
    std::vector<std::pair<std::string, int>> walk;
    auto visit = [&](auto& self, void* el) -> void {
        for (ComRef c = Navigate(el, uia::kNavFirstChild); c; c = Navigate(c.p, uia::kNavNext)) {
            walk.emplace_back(AutomationId(c.p), ControlType(c.p));
            ComRef parent = Navigate(c.p, uia::kNavParent);
            EXPECT_TRUE(parent);
            self(self, c.p);
        }
    };
    visit(visit, root.p);
    ASSERT_EQ(walk.size(), f.tree.Nodes.size() - 1);
    EXPECT_EQ(walk[0], (std::pair<std::string, int>{"cfg:back", uia::control::Button}));
    EXPECT_EQ(walk[2], (std::pair<std::string, int>{"cfg:bar", uia::control::Button}));
    EXPECT_EQ(walk[3], (std::pair<std::string, int>{"theme", uia::control::Group}));
    EXPECT_EQ(walk[5], (std::pair<std::string, int>{"cfg:theme:dark", uia::control::RadioButton}));
    EXPECT_EQ(walk[7], (std::pair<std::string, int>{"low", uia::control::Spinner}));

    ComRef bar(f.provider->Element("cfg:bar"));
    EXPECT_FALSE(As(bar.p, uia::kIIDFragmentRoot));  // only the window is a root
    const uia::UiaRect r = Bounds(bar.p);
    EXPECT_EQ(r.left, 119);  // the client area sits at (100, 200) on the screen
    EXPECT_EQ(r.top, 302);
    EXPECT_EQ(r.width, 326);
    EXPECT_EQ(r.height, 36);
    EXPECT_EQ(Bounds(root.p).width, 0);  // the host window gives the root its rectangle
    EXPECT_TRUE(Flag(bar.p, uia::prop::IsKeyboardFocusable));
    EXPECT_FALSE(Flag(bar.p, uia::prop::HasKeyboardFocus));
    f.tree.FocusKey = "cfg:bar";
    EXPECT_TRUE(Flag(bar.p, uia::prop::HasKeyboardFocus));
    ComRef rootIface = As(root.p, uia::kIIDFragmentRoot);
    ComRef focused;
    winrt::Call<HRESULT>(rootIface.p, uia::slot::GetFocus, focused.put());
    ASSERT_TRUE(focused);
    EXPECT_EQ(AutomationId(As(focused.p, uia::kIIDSimple).p), "cfg:bar");

    ComRef inc(f.provider->Element("cfg:lowinc"));
    EXPECT_FALSE(Flag(inc.p, uia::prop::IsEnabled));

    // The runtime ID is appended to the host's, and stays the same for the same node.
    ComRef frag = As(bar.p, uia::kIIDFragment);
    void* id = nullptr;
    winrt::Call<HRESULT>(frag.p, uia::slot::GetRuntimeId, &id);
    auto* arr = static_cast<FakeAccessPlatform::IntArray*>(id);
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->v, (std::vector<int32_t>{uia::kAppendRuntimeId, AccKeyHash("cfg:bar")}));

    // A point over the row finds it.
    ComRef found;
    winrt::Call<HRESULT>(rootIface.p, uia::slot::ElementProviderFromPoint, 130.0, 320.0, found.put());
    ASSERT_TRUE(found);
    EXPECT_EQ(AutomationId(As(found.p, uia::kIIDSimple).p), "cfg:bar");
}

TEST(AccessUia, PatternsActThroughTheTreeAndRefuseWhatDoesNotApply) {
    Fixture f;
    using winrt::Call;
    ComRef bar(f.provider->Element("cfg:bar"));
    EXPECT_FALSE(Pattern(bar.p, uia::pattern::Invoke));
    ComRef toggle = Pattern(bar.p, uia::pattern::Toggle);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(As(toggle.p, uia::kIIDToggle));
    int state = -1;
    Call<HRESULT>(toggle.p, uia::slot::ToggleState, &state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Call<HRESULT>(toggle.p, uia::slot::Toggle), 0);

    ComRef spin(f.provider->Element("low"));
    ComRef range = Pattern(spin.p, uia::pattern::RangeValue);
    ASSERT_TRUE(range);
    double v = 0, lo = 0, hi = 0, step = 0;
    Call<HRESULT>(range.p, uia::slot::RangeValue, &v);
    Call<HRESULT>(range.p, uia::slot::RangeMinimum, &lo);
    Call<HRESULT>(range.p, uia::slot::RangeMaximum, &hi);
    Call<HRESULT>(range.p, uia::slot::RangeSmallChange, &step);
    EXPECT_EQ(std::vector<double>({v, lo, hi, step}), std::vector<double>({15, 5, 50, 5}));
    EXPECT_EQ(Call<HRESULT>(range.p, uia::slot::RangeSetValue, 25.0), 0);
    EXPECT_EQ(Call<HRESULT>(range.p, uia::slot::RangeSetValue, 60.0), uia::kInvalidArg);  // out of range
    ComRef value = Pattern(spin.p, uia::pattern::Value);
    ASSERT_TRUE(value);
    char16_t* text = nullptr;
    Call<HRESULT>(value.p, uia::slot::ValueValue, &text);
    EXPECT_EQ(uia::ReadBstr(text), "15%");
    int32_t ro = 0;
    Call<HRESULT>(value.p, uia::slot::ValueIsReadOnly, &ro);
    EXPECT_EQ(ro, 1);
    EXPECT_EQ(Call<HRESULT>(value.p, uia::slot::ValueSetValue, u"30%"), uia::kInvalidOperation);

    ComRef group(f.provider->Element("theme"));
    ComRef sel = Pattern(group.p, uia::pattern::Selection);
    ASSERT_TRUE(sel);
    void* arr = nullptr;
    Call<HRESULT>(sel.p, uia::slot::GetSelection, &arr);
    auto* items = static_cast<FakeAccessPlatform::UnknownArray*>(arr);
    ASSERT_EQ(items->items.size(), 1u);
    EXPECT_EQ(AutomationId(items->items[0]), "cfg:theme:dark");
    ComRef light(f.provider->Element("cfg:theme:light"));
    ComRef item = Pattern(light.p, uia::pattern::SelectionItem);
    ASSERT_TRUE(item);
    int32_t selected = 1;
    Call<HRESULT>(item.p, uia::slot::IsSelected, &selected);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(Call<HRESULT>(item.p, uia::slot::AddToSelection), uia::kInvalidOperation);
    EXPECT_EQ(Call<HRESULT>(item.p, uia::slot::Select), 0);
    ComRef container;
    Call<HRESULT>(item.p, uia::slot::SelectionContainer, container.put());
    EXPECT_EQ(AutomationId(container.p), "theme");

    ComRef inc(f.provider->Element("cfg:lowinc"));
    ComRef invoke = Pattern(inc.p, uia::pattern::Invoke);
    ASSERT_TRUE(invoke);
    EXPECT_EQ(Call<HRESULT>(invoke.p, uia::slot::Invoke), uia::kElementNotEnabled);
    ComRef frag = As(bar.p, uia::kIIDFragment);
    EXPECT_EQ(Call<HRESULT>(frag.p, uia::slot::SetFocus), 0);

    using A = std::tuple<std::string, AccAction, double, std::string>;
    EXPECT_EQ(f.acts, (std::vector<A>{{"cfg:bar", AccAction::Toggle, 0, ""},
                                      {"low", AccAction::SetValue, 25, ""},
                                      {"cfg:theme:light", AccAction::Select, 0, ""},
                                      {"cfg:bar", AccAction::Focus, 0, ""}}));

    // A node gone from the frame, and then the whole window: what clients still hold says so.
    f.tree.Nodes.erase(f.tree.Nodes.begin() + f.tree.IndexOf("cfg:json"));
    ComRef json(f.provider->Element("cfg:bar"));
    f.tree.Nodes[size_t(f.tree.IndexOf("cfg:bar"))].Key = "other";
    uia::Variant name;
    EXPECT_EQ(Call<HRESULT>(json.p, uia::slot::GetPropertyValue, uia::prop::Name, &name), uia::kElementNotAvailable);
    f.provider.reset();
    EXPECT_EQ(Call<HRESULT>(toggle.p, uia::slot::Toggle), uia::kElementNotAvailable);
    EXPECT_EQ(Call<HRESULT>(group.p, uia::slot::GetPropertyValue, uia::prop::Name, &name), uia::kElementNotAvailable);
}

TEST(AccessMsaa, TheWindowsIAccessibleListsEveryNodeAsASimpleChild) {
    Fixture f;
    using winrt::Call;
    ComRef acc(f.provider->Accessible());
    EXPECT_TRUE(As(acc.p, uia::kIIDDispatch));
    int32_t count = 0;
    Call<HRESULT>(acc.p, uia::slot::accChildCount, &count);
    ASSERT_EQ(count, int32_t(f.tree.Nodes.size()) - 1);

    auto child = [](int32_t i) {
        uia::Variant v;
        v.vt = uia::kVtI4;
        v.i4 = i;
        return v;
    };
    auto name = [&](int32_t i) {
        char16_t* b = nullptr;
        Call<HRESULT>(acc.p, uia::slot::accName, child(i), &b);
        return uia::ReadBstr(b);
    };
    auto role = [&](int32_t i) {
        uia::Variant out;
        Call<HRESULT>(acc.p, uia::slot::accRole, child(i), &out);
        return out.i4;
    };
    auto state = [&](int32_t i) {
        uia::Variant out;
        Call<HRESULT>(acc.p, uia::slot::accState, child(i), &out);
        return out.i4;
    };
    const int32_t bar = f.tree.IndexOf("cfg:bar"), dark = f.tree.IndexOf("cfg:theme:dark"),
                  inc = f.tree.IndexOf("cfg:lowinc"), spin = f.tree.IndexOf("low");
    EXPECT_EQ(name(0), "Panel");
    EXPECT_EQ(role(0), uia::msaa::RoleClient);
    EXPECT_EQ(name(bar), "Taskbar widget");
    EXPECT_EQ(role(bar), uia::msaa::RoleCheckButton);
    EXPECT_EQ(state(bar), uia::msaa::StateChecked | uia::msaa::StateFocusable);
    EXPECT_EQ(role(dark), uia::msaa::RoleRadioButton);
    EXPECT_EQ(state(dark) & (uia::msaa::StateChecked | uia::msaa::StateSelectable),
              uia::msaa::StateChecked | uia::msaa::StateSelectable);
    EXPECT_EQ(state(inc) & uia::msaa::StateUnavailable, uia::msaa::StateUnavailable);
    EXPECT_EQ(role(spin), uia::msaa::RoleSpinButton);
    char16_t* b = nullptr;
    Call<HRESULT>(acc.p, uia::slot::accValue, child(spin), &b);
    EXPECT_EQ(uia::ReadBstr(b), "15%");
    Call<HRESULT>(acc.p, uia::slot::accDescription, child(dark), &b);
    EXPECT_EQ(uia::ReadBstr(b), "Theme");  // the selector the segment belongs to
    uia::Variant bad;
    bad.vt = uia::kVtI4;
    bad.i4 = 99;
    EXPECT_EQ(Call<HRESULT>(acc.p, uia::slot::accName, bad, &b), uia::kInvalidArg);

    int32_t l = 0, t = 0, w = 0, h = 0;
    Call<HRESULT>(acc.p, uia::slot::accLocation, &l, &t, &w, &h, child(bar));
    EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({119, 302, 326, 36}));
    uia::Variant hit;
    Call<HRESULT>(acc.p, uia::slot::accHitTest, int32_t(130), int32_t(320), &hit);
    EXPECT_EQ(hit.i4, bar);
    uia::Variant next;
    Call<HRESULT>(acc.p, uia::slot::accNavigate, uia::msaa::NavNext, child(bar), &next);
    EXPECT_EQ(next.i4, bar + 1);
    Call<HRESULT>(acc.p, uia::slot::accNavigate, uia::msaa::NavFirstChild, child(0), &next);
    EXPECT_EQ(next.i4, 1);

    uia::Variant focus;
    EXPECT_EQ(Call<HRESULT>(acc.p, uia::slot::accFocus, &focus), winrt::kFalse);
    f.tree.FocusKey = "cfg:bar";
    Call<HRESULT>(acc.p, uia::slot::accFocus, &focus);
    EXPECT_EQ(focus.i4, bar);
    EXPECT_TRUE(state(bar) & uia::msaa::StateFocused);

    EXPECT_EQ(Call<HRESULT>(acc.p, uia::slot::accDoDefaultAction, child(bar)), 0);
    EXPECT_EQ(Call<HRESULT>(acc.p, uia::slot::accDoDefaultAction, child(dark)), 0);
    EXPECT_EQ(Call<HRESULT>(acc.p, uia::slot::accDoDefaultAction, child(spin)), uia::kMemberNotFound);
    EXPECT_EQ(Call<HRESULT>(acc.p, uia::slot::accSelect, uia::msaa::SelTakeFocus, child(spin)), 0);
    ASSERT_EQ(f.acts.size(), 3u);
    EXPECT_EQ(std::get<1>(f.acts[0]), AccAction::Toggle);
    EXPECT_EQ(std::get<1>(f.acts[1]), AccAction::Select);
    EXPECT_EQ(std::get<1>(f.acts[2]), AccAction::Focus);
}

}  // namespace
}  // namespace bexo::ui
