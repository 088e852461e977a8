#include "ui/access/uia.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/utf.h"
#include "i18n/i18n.h"

namespace bexo::ui::uia {

const Guid kIIDSimple = {0xD6DD68D1, 0x86FD, 0x4332, {0x86, 0x66, 0x9A, 0xBE, 0xDE, 0xA2, 0xD2, 0x4C}};
const Guid kIIDFragment = {0xF7063DA8, 0x8359, 0x439C, {0x92, 0x97, 0xBB, 0xC5, 0x29, 0x9A, 0x7D, 0x87}};
const Guid kIIDFragmentRoot = {0x620CE2A5, 0xAB8F, 0x40A9, {0x86, 0xCB, 0xDE, 0x3C, 0x75, 0x59, 0x9B, 0x58}};
const Guid kIIDInvoke = {0x54FCB24B, 0xE18E, 0x47A2, {0xB4, 0xD3, 0xEC, 0xCB, 0xE7, 0x75, 0x99, 0xA2}};
const Guid kIIDToggle = {0x56D00BD0, 0xC4F4, 0x433C, {0xA8, 0x36, 0x1A, 0x52, 0xA5, 0x7E, 0x08, 0x92}};
const Guid kIIDRangeValue = {0x36DC7AEF, 0x33E6, 0x4691, {0xAF, 0xE1, 0x2B, 0xE7, 0x27, 0x4B, 0x3D, 0x33}};
const Guid kIIDValue = {0xC7935180, 0x6FB3, 0x4201, {0xB1, 0x74, 0x7D, 0xF7, 0x3A, 0xDB, 0xF6, 0x4A}};
const Guid kIIDSelection = {0xFB8B03AF, 0x3BDF, 0x48D4, {0xBD, 0x36, 0x1A, 0x65, 0x79, 0x3B, 0xE1, 0x68}};
const Guid kIIDSelectionItem = {0x2ACAD808, 0xB2D4, 0x452D, {0xA4, 0x07, 0x91, 0xFF, 0x1A, 0xD1, 0x67, 0xB2}};
const Guid kIIDDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Guid kIIDAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct Provider::Link {
    AccessTree* tree = nullptr;  // null once the window is gone
    Platform* platform = nullptr;
};

namespace {

using winrt::kFalse;
using winrt::kNoInterface;
using winrt::kOK;
using Link = Provider::Link;

constexpr HRESULT kPointer = HRESULT(0x80004003);  // E_POINTER

// Every object: up to three interface tables (a node's element has Simple, Fragment and, for the
// window, FragmentRoot; a pattern or the IAccessible has one), its count and the node it stands for.
struct Data {
    std::shared_ptr<Link> link;
    std::string key;
    const Guid* iid = nullptr;  // a pattern's interface
};
struct Obj {
    const void* const* tables[3];
    std::atomic<uint32_t> refs;
    Data* data;
};

// The object behind interface pointer self, which points at its table slot k.
Obj* from(void* self, int k) {
    return reinterpret_cast<Obj*>(static_cast<const void* const**>(self) - k);
}

// The node an object stands for, in the current frame.
struct Ctx {
    AccessTree* tree = nullptr;
    Platform* pf = nullptr;
    int index = -1;
    const AccessNode* node = nullptr;
};
bool resolve(Obj* o, Ctx& c) {
    const Link* l = o->data->link.get();
    if (!l->tree) return false;
    c.tree = l->tree;
    c.pf = l->platform;
    c.index = c.tree->IndexOf(o->data->key);
    if (c.index < 0) return false;
    c.node = &c.tree->Nodes[size_t(c.index)];
    return true;
}

uint32_t addRefObj(Obj* o) {
    return o->refs.fetch_add(1) + 1;
}
uint32_t releaseObj(Obj* o) {
    const uint32_t n = o->refs.fetch_sub(1) - 1;
    if (n == 0) {
        delete o->data;
        delete o;
    }
    return n;
}

extern const void* const kSimpleTable[];
extern const void* const kFragmentTable[];
extern const void* const kRootTable[];
extern const void* const kAccessibleTable[];

Obj* newObj(const std::shared_ptr<Link>& link, std::string key, const void* const* t0, const void* const* t1,
            const void* const* t2, const Guid* iid) {
    auto* o = new Obj{{t0, t1, t2}, {1}, new Data{link, std::move(key), iid}};
    return o;
}
Obj* newElement(const std::shared_ptr<Link>& link, std::string key) {
    return newObj(link, std::move(key), kSimpleTable, kFragmentTable, kRootTable, nullptr);
}
// An element's interface k (0 Simple, 1 Fragment, 2 FragmentRoot) of the node at index i of c's tree.
void* elementAt(const Ctx& c, Obj* like, int i, int k) {
    if (i < 0) return nullptr;
    return &newElement(like->data->link, c.tree->Nodes[size_t(i)].Key)->tables[k];
}

void setBool(Variant* v, bool b) {
    v->vt = kVtBool;
    v->boolean = b ? -1 : 0;
}
void setInt(Variant* v, int32_t i) {
    v->vt = kVtI4;
    v->i4 = i;
}
void setString(Variant* v, Platform* pf, std::string_view s) {
    v->vt = kVtBstr;
    v->ptr = pf->NewString(utf::ToUtf16(s));
}

// Carries out an action on the object's node. The node is copied first: the action may repaint the
// window, which rebuilds the tree.
HRESULT act(Obj* o, AccAction a, double value = 0, std::string_view text = {}) {
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    if ((c.node->Flags & kAccDisabled) && a != AccAction::Focus) return kElementNotEnabled;
    if (!c.tree->Act) return kInvalidOperation;
    const AccessNode n = *c.node;
    return c.tree->Act(n, a, value, text) ? kOK : kInvalidOperation;
}

bool isOn(const AccessNode& n) {
    return (n.Flags & kAccOn) != 0;
}
bool hasValue(const AccessNode& n) {
    return !n.Value.empty() || n.Role == AccRole::Edit;
}

// --- IUnknown of the element's three tables.

HRESULT elementQueryInterface(Obj* o, const Guid* iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (!iid) return kNoInterface;
    int k = -1;
    if (*iid == winrt::kIIDUnknown || *iid == kIIDSimple)
        k = 0;
    else if (*iid == kIIDFragment)
        k = 1;
    else if (*iid == kIIDFragmentRoot && o->data->key == "window")
        k = 2;
    if (k < 0) return kNoInterface;
    addRefObj(o);
    *out = &o->tables[k];
    return kOK;
}
template <int K>
HRESULT elementQI(void* self, const Guid* iid, void** out) {
    return elementQueryInterface(from(self, K), iid, out);
}
template <int K>
uint32_t elementAddRef(void* self) {
    return addRefObj(from(self, K));
}
template <int K>
uint32_t elementRelease(void* self) {
    return releaseObj(from(self, K));
}

// --- IRawElementProviderSimple.

HRESULT providerOptions(void*, int* out) {
    if (!out) return kPointer;
    *out = kProviderServerSide;
    return kOK;
}

extern const void* const kInvokeTable[];
extern const void* const kToggleTable[];
extern const void* const kRangeTable[];
extern const void* const kValueTable[];
extern const void* const kSelectionTable[];
extern const void* const kSelectionItemTable[];

HRESULT patternProvider(void* self, int id, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 0);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    const AccRole r = c.node->Role;
    const void* const* table = nullptr;
    const Guid* iid = nullptr;
    if (id == pattern::Invoke && r == AccRole::Button) {
        table = kInvokeTable;
        iid = &kIIDInvoke;
    } else if (id == pattern::Toggle && (r == AccRole::Switch || r == AccRole::ToggleButton)) {
        table = kToggleTable;
        iid = &kIIDToggle;
    } else if (id == pattern::RangeValue && r == AccRole::Spinner) {
        table = kRangeTable;
        iid = &kIIDRangeValue;
    } else if (id == pattern::Value && hasValue(*c.node)) {
        table = kValueTable;
        iid = &kIIDValue;
    } else if (id == pattern::Selection && (r == AccRole::RadioGroup || r == AccRole::TabList)) {
        table = kSelectionTable;
        iid = &kIIDSelection;
    } else if (id == pattern::SelectionItem && (r == AccRole::Radio || r == AccRole::Tab)) {
        table = kSelectionItemTable;
        iid = &kIIDSelectionItem;
    }
    if (table) *out = &newObj(o->data->link, o->data->key, table, nullptr, nullptr, iid)->tables[0];
    return kOK;
}

HRESULT propertyValue(void* self, int id, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    const AccessNode& n = *c.node;
    switch (id) {
        case prop::ControlType:
            setInt(out, ControlTypeOf(n.Role));
            break;
        case prop::LocalizedControlType:
            if (n.Role == AccRole::Switch) setString(out, c.pf, i18n::T().AccToggleSwitch);
            break;
        case prop::Name:
            if (!n.Name.empty()) setString(out, c.pf, n.Name);
            break;
        case prop::HelpText:
            if (!n.Help.empty()) setString(out, c.pf, n.Help);
            break;
        case prop::AutomationId:
            if (c.index > 0) setString(out, c.pf, n.HitID.empty() ? n.Key : n.HitID);
            break;
        case prop::HasKeyboardFocus:
            setBool(out, !c.tree->FocusKey.empty() && c.tree->FocusKey == n.Key);
            break;
        case prop::IsKeyboardFocusable:
            setBool(out, (n.Flags & kAccFocusable) && !(n.Flags & kAccDisabled));
            break;
        case prop::IsEnabled:
            setBool(out, !(n.Flags & kAccDisabled));
            break;
        case prop::IsOffscreen:
            setBool(out, (n.Flags & kAccOffscreen) != 0);
            break;
        default:
            break;
    }
    return kOK;
}

HRESULT hostProvider(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    if (c.index == 0) *out = c.pf->HostProvider();
    return kOK;
}

// --- IRawElementProviderFragment.

HRESULT navigate(void* self, int dir, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 1);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    const AccessTree& t = *c.tree;
    int to = -1;
    switch (dir) {
        case kNavParent:
            to = c.node->Parent;  // the window has none here: the host provider gives it
            break;
        case kNavNext:
            to = t.NextSibling(c.index);
            break;
        case kNavPrevious:
            to = t.PrevSibling(c.index);
            break;
        case kNavFirstChild:
            to = t.FirstChild(c.index);
            break;
        case kNavLastChild:
            to = t.LastChild(c.index);
            break;
        default:
            return kInvalidArg;
    }
    *out = elementAt(c, o, to, 1);
    return kOK;
}

HRESULT runtimeId(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 1);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    if (c.index == 0) return kOK;  // the window's comes from its host provider
    const int32_t id[2] = {kAppendRuntimeId, AccKeyHash(o->data->key)};
    *out = c.pf->NewIntArray(id);
    return kOK;
}

HRESULT boundingRectangle(void* self, UiaRect* out) {
    if (!out) return kPointer;
    *out = UiaRect{};
    Ctx c;
    if (!resolve(from(self, 1), c)) return kElementNotAvailable;
    if (c.index == 0) return kOK;  // a fragment root leaves its rectangle to the host window
    const rectF screen = c.pf->ClientOnScreen();
    *out = {double(screen.X + c.node->R.X), double(screen.Y + c.node->R.Y), double(c.node->R.W), double(c.node->R.H)};
    return kOK;
}

HRESULT embeddedRoots(void*, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    return kOK;
}

HRESULT setFocus(void* self) {
    return act(from(self, 1), AccAction::Focus);
}

HRESULT fragmentRoot(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 1);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    *out = elementAt(c, o, 0, 2);
    return kOK;
}

// --- IRawElementProviderFragmentRoot.

HRESULT elementFromPoint(void* self, double x, double y, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 2);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    const rectF screen = c.pf->ClientOnScreen();
    const int i = c.tree->NodeAt(float(x) - screen.X, float(y) - screen.Y);
    if (i > 0) *out = elementAt(c, o, i, 1);
    return kOK;
}

HRESULT focusedElement(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 2);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    const int i = c.tree->FocusKey.empty() ? -1 : c.tree->IndexOf(c.tree->FocusKey);
    if (i > 0) *out = elementAt(c, o, i, 1);
    return kOK;
}

// --- The patterns: one table each over the same kind of object.

HRESULT patternQI(void* self, const Guid* iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 0);
    if (!iid || !(*iid == winrt::kIIDUnknown || *iid == *o->data->iid)) return kNoInterface;
    addRefObj(o);
    *out = self;
    return kOK;
}
uint32_t oneAddRef(void* self) {
    return addRefObj(from(self, 0));
}
uint32_t oneRelease(void* self) {
    return releaseObj(from(self, 0));
}

HRESULT invoke(void* self) {
    return act(from(self, 0), AccAction::Invoke);
}
HRESULT toggle(void* self) {
    return act(from(self, 0), AccAction::Toggle);
}
HRESULT toggleState(void* self, int* out) {
    if (!out) return kPointer;
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    *out = isOn(*c.node) ? 1 : 0;
    return kOK;
}

HRESULT rangeSetValue(void* self, double v) {
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    if (v < c.node->Range.Min || v > c.node->Range.Max) return kInvalidArg;
    return act(from(self, 0), AccAction::SetValue, v);
}
// The numbers of a spinner's range, by offset into AccRange.
template <int Field>
HRESULT rangeNumber(void* self, double* out) {
    if (!out) return kPointer;
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    const AccRange& r = c.node->Range;
    const double values[] = {r.Value, r.Max, r.Min, r.Step};
    *out = values[Field];
    return kOK;
}
HRESULT readOnly(void* self, int32_t* out) {
    if (!out) return kPointer;
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    // A spinner's range can be set unless it is disabled; a text value only when it is editable.
    const uint16_t f = c.node->Flags;
    const bool range = from(self, 0)->data->iid == &kIIDRangeValue;
    *out = (f & kAccDisabled) || (!range && !(f & kAccEditable)) ? 1 : 0;
    return kOK;
}

HRESULT valueSetValue(void* self, const char16_t* text) {
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    if (!(c.node->Flags & kAccEditable)) return kInvalidOperation;
    std::u16string_view s = text ? std::u16string_view(text) : std::u16string_view();
    return act(from(self, 0), AccAction::SetText, 0, utf::FromUtf16(s));
}
HRESULT valueValue(void* self, char16_t** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    *out = c.pf->NewString(utf::ToUtf16(c.node->Value));
    return kOK;
}

HRESULT selection(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 0);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    std::vector<void*> items;
    for (int i = c.tree->FirstChild(c.index); i >= 0; i = c.tree->NextSibling(i))
        if (isOn(c.tree->Nodes[size_t(i)])) items.push_back(elementAt(c, o, i, 0));
    *out = c.pf->NewUnknownArray(items);
    return kOK;
}
template <int Answer>
HRESULT boolAnswer(void*, int32_t* out) {
    if (!out) return kPointer;
    *out = Answer;
    return kOK;
}

HRESULT selectItem(void* self) {
    return act(from(self, 0), AccAction::Select);
}
HRESULT addToSelection(void* self) {
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    // One item is always selected: adding is selecting only when it already is.
    return isOn(*c.node) ? kOK : kInvalidOperation;
}
HRESULT removeFromSelection(void* self) {
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    return kInvalidOperation;
}
HRESULT isSelected(void* self, int32_t* out) {
    if (!out) return kPointer;
    Ctx c;
    if (!resolve(from(self, 0), c)) return kElementNotAvailable;
    *out = isOn(*c.node) ? 1 : 0;
    return kOK;
}
HRESULT selectionContainer(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Obj* o = from(self, 0);
    Ctx c;
    if (!resolve(o, c)) return kElementNotAvailable;
    *out = elementAt(c, o, c.node->Parent, 0);
    return kOK;
}

// --- IAccessible: the window and its nodes as simple children (child ID = node index).

HRESULT accessibleQI(void* self, const Guid* iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (!iid || !(*iid == winrt::kIIDUnknown || *iid == kIIDDispatch || *iid == kIIDAccessible)) return kNoInterface;
    addRefObj(from(self, 0));
    *out = self;
    return kOK;
}
HRESULT typeInfoCount(void*, uint32_t* out) {
    if (!out) return kPointer;
    *out = 0;
    return kOK;
}
HRESULT notImplemented(void*) {
    return kNotImpl;
}

// The tree and the node a VARIANT child names (VT_I4: 0 for the window, else the node's index).
bool resolveChild(void* self, const Variant& child, Ctx& c) {
    Obj* o = from(self, 0);
    const Link* l = o->data->link.get();
    if (!l->tree || l->tree->Nodes.empty() || child.vt != kVtI4) return false;
    c.tree = l->tree;
    c.pf = l->platform;
    if (child.i4 < 0 || child.i4 >= int32_t(c.tree->Nodes.size())) return false;
    c.index = child.i4;
    c.node = &c.tree->Nodes[size_t(c.index)];
    return true;
}

HRESULT accParent(void* self, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    const Link* l = from(self, 0)->data->link.get();
    if (!l->tree) return kElementNotAvailable;
    *out = l->platform->WindowAccessible();
    return *out ? kOK : kFalse;
}
HRESULT accChildCount(void* self, int32_t* out) {
    if (!out) return kPointer;
    const Link* l = from(self, 0)->data->link.get();
    if (!l->tree) return kElementNotAvailable;
    *out = l->tree->Nodes.empty() ? 0 : int32_t(l->tree->Nodes.size()) - 1;
    return kOK;
}
HRESULT accChild(void* self, Variant child, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    // Every child is a simple element, served by this object.
    return resolveChild(self, child, c) && c.index > 0 ? kFalse : kInvalidArg;
}
HRESULT answerText(Ctx& c, std::string_view s, char16_t** out) {
    if (s.empty()) return kFalse;
    *out = c.pf->NewString(utf::ToUtf16(s));
    return kOK;
}
HRESULT accName(void* self, Variant child, char16_t** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    return answerText(c, c.node->Name, out);
}
HRESULT accValue(void* self, Variant child, char16_t** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    return answerText(c, c.node->Value, out);
}
// A node inside a named group (a selector's label, a section title) says so as its description.
HRESULT accDescription(void* self, Variant child, char16_t** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    if (c.node->Parent <= 0) return kFalse;
    return answerText(c, c.tree->Nodes[size_t(c.node->Parent)].Name, out);
}
HRESULT accRole(void* self, Variant child, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    setInt(out, c.index == 0 ? msaa::RoleClient : MsaaRoleOf(c.node->Role));
    return kOK;
}
HRESULT accState(void* self, Variant child, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    setInt(out, MsaaStateOf(*c.tree, c.index));
    return kOK;
}
HRESULT accHelp(void* self, Variant child, char16_t** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    return answerText(c, c.node->Help, out);
}
HRESULT noText(void* self, Variant child, char16_t** out) {
    if (!out) return kPointer;
    *out = nullptr;
    Ctx c;
    return resolveChild(self, child, c) ? kFalse : kInvalidArg;
}
HRESULT accHelpTopic(void*, char16_t** file, Variant, int32_t* topic) {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return kFalse;
}
HRESULT accFocus(void* self, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    const Link* l = from(self, 0)->data->link.get();
    if (!l->tree) return kElementNotAvailable;
    const int i = l->tree->FocusKey.empty() ? -1 : l->tree->IndexOf(l->tree->FocusKey);
    if (i < 0) return kFalse;
    setInt(out, i);
    return kOK;
}
HRESULT accSelection(void*, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    return kFalse;
}
// An action on a simple child, through a stand-in object for its node.
HRESULT actOnChild(void* self, const Ctx& c, AccAction a) {
    Data d{from(self, 0)->data->link, c.node->Key, nullptr};
    Obj tmp{{nullptr, nullptr, nullptr}, {1}, &d};
    return act(&tmp, a);
}
HRESULT accSelect(void* self, int32_t flags, Variant child) {
    Ctx c;
    if (!resolveChild(self, child, c) || c.index == 0) return kInvalidArg;
    HRESULT hr = kOK;
    if (flags & msaa::SelTakeFocus) hr = actOnChild(self, c, AccAction::Focus);
    if (hr == kOK && (flags & msaa::SelTakeSelection)) hr = actOnChild(self, c, AccAction::Select);
    return hr;
}
HRESULT accLocation(void* self, int32_t* l, int32_t* t, int32_t* w, int32_t* h, Variant child) {
    if (!l || !t || !w || !h) return kPointer;
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    const rectF screen = c.pf->ClientOnScreen();
    const rectF r =
        c.index == 0 ? screen : rectF{screen.X + c.node->R.X, screen.Y + c.node->R.Y, c.node->R.W, c.node->R.H};
    *l = int32_t(r.X);
    *t = int32_t(r.Y);
    *w = int32_t(r.W + 0.5f);
    *h = int32_t(r.H + 0.5f);
    return kOK;
}
HRESULT accNavigate(void* self, int32_t dir, Variant start, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    Ctx c;
    if (!resolveChild(self, start, c)) return kInvalidArg;
    const int n = int(c.tree->Nodes.size());
    int to = -1;
    if (c.index == 0 && dir == msaa::NavFirstChild && n > 1)
        to = 1;
    else if (c.index == 0 && dir == msaa::NavLastChild && n > 1)
        to = n - 1;
    else if (c.index > 0 && dir == msaa::NavNext && c.index + 1 < n)
        to = c.index + 1;
    else if (c.index > 1 && dir == msaa::NavPrevious)
        to = c.index - 1;
    if (to < 0) return kFalse;
    setInt(out, to);
    return kOK;
}
HRESULT accHitTest(void* self, int32_t x, int32_t y, Variant* out) {
    if (!out) return kPointer;
    *out = Variant{};
    const Link* l = from(self, 0)->data->link.get();
    if (!l->tree) return kElementNotAvailable;
    const rectF screen = l->platform->ClientOnScreen();
    const int i = l->tree->NodeAt(float(x) - screen.X, float(y) - screen.Y);
    if (i < 0) return kFalse;
    setInt(out, i);
    return kOK;
}
HRESULT accDoDefaultAction(void* self, Variant child) {
    Ctx c;
    if (!resolveChild(self, child, c)) return kInvalidArg;
    AccAction a;
    switch (c.node->Role) {
        case AccRole::Button:
            a = AccAction::Invoke;
            break;
        case AccRole::Switch:
        case AccRole::ToggleButton:
            a = AccAction::Toggle;
            break;
        case AccRole::Radio:
        case AccRole::Tab:
            a = AccAction::Select;
            break;
        default:
            return kMemberNotFound;
    }
    return actOnChild(self, c, a);
}
HRESULT accPut(void*, Variant, char16_t*) {
    return kMemberNotFound;
}

#define FN(f) reinterpret_cast<const void*>(&f)

const void* const kSimpleTable[] = {FN(elementQI<0>),    FN(elementAddRef<0>), FN(elementRelease<0>),
                                    FN(providerOptions), FN(patternProvider),  FN(propertyValue),
                                    FN(hostProvider)};
const void* const kFragmentTable[] = {FN(elementQI<1>),  FN(elementAddRef<1>), FN(elementRelease<1>),
                                      FN(navigate),      FN(runtimeId),        FN(boundingRectangle),
                                      FN(embeddedRoots), FN(setFocus),         FN(fragmentRoot)};
const void* const kRootTable[] = {FN(elementQI<2>), FN(elementAddRef<2>), FN(elementRelease<2>), FN(elementFromPoint),
                                  FN(focusedElement)};
const void* const kInvokeTable[] = {FN(patternQI), FN(oneAddRef), FN(oneRelease), FN(invoke)};
const void* const kToggleTable[] = {FN(patternQI), FN(oneAddRef), FN(oneRelease), FN(toggle), FN(toggleState)};
const void* const kRangeTable[] = {FN(patternQI),      FN(oneAddRef),     FN(oneRelease),     FN(rangeSetValue),
                                   FN(rangeNumber<0>), FN(readOnly),      FN(rangeNumber<1>), FN(rangeNumber<2>),
                                   FN(rangeNumber<3>), FN(rangeNumber<3>)};
const void* const kValueTable[] = {FN(patternQI),     FN(oneAddRef),  FN(oneRelease),
                                   FN(valueSetValue), FN(valueValue), FN(readOnly)};
const void* const kSelectionTable[] = {FN(patternQI), FN(oneAddRef),     FN(oneRelease),
                                       FN(selection), FN(boolAnswer<0>), FN(boolAnswer<1>)};
const void* const kSelectionItemTable[] = {FN(patternQI),  FN(oneAddRef),         FN(oneRelease),
                                           FN(selectItem), FN(addToSelection),    FN(removeFromSelection),
                                           FN(isSelected), FN(selectionContainer)};
const void* const kAccessibleTable[] = {FN(accessibleQI),   FN(oneAddRef),
                                        FN(oneRelease),     FN(typeInfoCount),
                                        FN(notImplemented), FN(notImplemented),
                                        FN(notImplemented), FN(accParent),
                                        FN(accChildCount),  FN(accChild),
                                        FN(accName),        FN(accValue),
                                        FN(accDescription), FN(accRole),
                                        FN(accState),       FN(accHelp),
                                        FN(accHelpTopic),   FN(noText),
                                        FN(accFocus),       FN(accSelection),
                                        FN(noText),         FN(accSelect),
                                        FN(accLocation),    FN(accNavigate),
                                        FN(accHitTest),     FN(accDoDefaultAction),
                                        FN(accPut),         FN(accPut)};

#undef FN

}  // namespace

int ControlTypeOf(AccRole r) {
    switch (r) {
        case AccRole::Window:
            return control::Window;
        case AccRole::Group:
        case AccRole::RadioGroup:
            return control::Group;
        case AccRole::Text:
            return control::Text;
        case AccRole::Button:
        case AccRole::ToggleButton:
        case AccRole::Switch:
            return control::Button;
        case AccRole::Spinner:
            return control::Spinner;
        case AccRole::Radio:
            return control::RadioButton;
        case AccRole::TabList:
            return control::Tab;
        case AccRole::Tab:
            return control::TabItem;
        case AccRole::List:
            return control::List;
        case AccRole::ListItem:
            return control::ListItem;
        case AccRole::Edit:
            return control::Edit;
        case AccRole::ToolTip:
            return control::ToolTip;
    }
    return control::Group;
}

int32_t MsaaRoleOf(AccRole r) {
    switch (r) {
        case AccRole::Window:
            return msaa::RoleClient;
        case AccRole::Group:
        case AccRole::RadioGroup:
            return msaa::RoleGrouping;
        case AccRole::Text:
            return msaa::RoleStaticText;
        case AccRole::Button:
        case AccRole::ToggleButton:
            return msaa::RolePushButton;
        case AccRole::Switch:
            return msaa::RoleCheckButton;
        case AccRole::Spinner:
            return msaa::RoleSpinButton;
        case AccRole::Radio:
            return msaa::RoleRadioButton;
        case AccRole::TabList:
            return msaa::RolePageTabList;
        case AccRole::Tab:
            return msaa::RolePageTab;
        case AccRole::List:
            return msaa::RoleList;
        case AccRole::ListItem:
            return msaa::RoleListItem;
        case AccRole::Edit:
            return msaa::RoleText;
        case AccRole::ToolTip:
            return msaa::RoleToolTip;
    }
    return msaa::RoleGrouping;
}

int32_t MsaaStateOf(const AccessTree& tree, int index) {
    const AccessNode& n = tree.Nodes[size_t(index)];
    int32_t s = 0;
    if (n.Flags & kAccDisabled) s |= msaa::StateUnavailable;
    if (n.Flags & kAccOffscreen) s |= msaa::StateOffscreen;
    if ((n.Flags & kAccFocusable) && !(n.Flags & kAccDisabled)) s |= msaa::StateFocusable;
    if (!tree.FocusKey.empty() && tree.FocusKey == n.Key) s |= msaa::StateFocused;
    if (n.Role == AccRole::Radio || n.Role == AccRole::Tab) s |= msaa::StateSelectable;
    if (n.Role == AccRole::Text || (n.Role == AccRole::Edit && !(n.Flags & kAccEditable))) s |= msaa::StateReadOnly;
    if (n.Flags & kAccOn) {
        if (n.Role == AccRole::ToggleButton)
            s |= msaa::StatePressed;
        else if (n.Role == AccRole::Switch)
            s |= msaa::StateChecked;
        else if (n.Role == AccRole::Radio)
            s |= msaa::StateChecked | msaa::StateSelected;
        else if (n.Role == AccRole::Tab)
            s |= msaa::StateSelected;
    }
    return s;
}

Provider::Provider(AccessTree& tree, Platform& platform) : link_(std::make_shared<Link>(Link{&tree, &platform})) {
    if (tree.Nodes.empty()) tree.Begin("", {});
}

Provider::~Provider() {
    link_->tree = nullptr;
    link_->platform = nullptr;
    if (accessible_) oneRelease(accessible_);
}

void* Provider::Root() {
    return &newElement(link_, "window")->tables[0];
}

void* Provider::Element(std::string_view key) {
    if (!link_->tree || !link_->tree->Find(key)) return nullptr;
    return &newElement(link_, std::string(key))->tables[0];
}

void* Provider::Accessible() {
    if (!accessible_) accessible_ = &newObj(link_, "window", kAccessibleTable, nullptr, nullptr, nullptr)->tables[0];
    addRefObj(from(accessible_, 0));
    return accessible_;
}

int32_t Provider::ChildID(std::string_view key) const {
    if (!link_->tree) return 0;
    return std::max(0, link_->tree->IndexOf(key));
}

std::string ReadBstr(const char16_t* b) {
    if (!b) return {};
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(b) - 4, 4);
    return utf::FromUtf16(std::u16string_view(b, bytes / 2));
}

}  // namespace bexo::ui::uia
