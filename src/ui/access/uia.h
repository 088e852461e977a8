#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/winrt_abi.h"
#include "ui/access/access.h"

// The objects that serve a window's AccessTree to screen readers: UI Automation providers (the window
// as fragment root, each node as a fragment, the patterns as tear-offs) and one MSAA IAccessible with
// the nodes as its simple children. They are hand-built COM objects like the program's event handlers:
// a table of plain functions taking the object first, so native tests call them exactly as Windows
// does. Every call comes on the window thread (the providers ask for no COM threading, and the window
// thread is a single-threaded apartment). The layouts and numbers below are the platform's.
namespace bexo::ui::uia {

using winrt::Guid;
using winrt::HRESULT;

extern const Guid kIIDSimple;        // IRawElementProviderSimple
extern const Guid kIIDFragment;      // IRawElementProviderFragment
extern const Guid kIIDFragmentRoot;  // IRawElementProviderFragmentRoot
extern const Guid kIIDInvoke, kIIDToggle, kIIDRangeValue, kIIDValue, kIIDSelection, kIIDSelectionItem;
extern const Guid kIIDDispatch, kIIDAccessible;

inline constexpr HRESULT kElementNotEnabled = HRESULT(0x80040200);
inline constexpr HRESULT kElementNotAvailable = HRESULT(0x80040201);
inline constexpr HRESULT kInvalidOperation = HRESULT(0x80131509);
inline constexpr HRESULT kInvalidArg = HRESULT(0x80070057);
inline constexpr HRESULT kNotImpl = HRESULT(0x80004001);
inline constexpr HRESULT kMemberNotFound = HRESULT(0x80020003);

// VARIANT: a type tag, three reserved words and a 16-byte union (24 bytes on x64).
inline constexpr uint16_t kVtEmpty = 0, kVtI4 = 3, kVtR8 = 5, kVtBstr = 8, kVtDispatch = 9, kVtBool = 11,
                          kVtUnknown = 13;
struct Variant {
    uint16_t vt = kVtEmpty;
    uint16_t reserved[3] = {};
    union {
        int32_t i4;
        int16_t boolean;  // VARIANT_TRUE is -1
        double r8;
        void* ptr;  // BSTR, IUnknown, IDispatch
        uint64_t words[2] = {};
    };
};
static_assert(sizeof(Variant) == 24);

struct UiaRect {
    double left = 0, top = 0, width = 0, height = 0;
};

// Table positions (the three IUnknown entries first).
namespace slot {
inline constexpr int ProviderOptions = 3, GetPatternProvider = 4, GetPropertyValue = 5, HostRawElementProvider = 6;
inline constexpr int Navigate = 3, GetRuntimeId = 4, BoundingRectangle = 5, GetEmbeddedFragmentRoots = 6, SetFocus = 7,
                     FragmentRoot = 8;
inline constexpr int ElementProviderFromPoint = 3, GetFocus = 4;
inline constexpr int Invoke = 3;
inline constexpr int Toggle = 3, ToggleState = 4;
inline constexpr int RangeSetValue = 3, RangeValue = 4, RangeIsReadOnly = 5, RangeMaximum = 6, RangeMinimum = 7,
                     RangeLargeChange = 8, RangeSmallChange = 9;
inline constexpr int ValueSetValue = 3, ValueValue = 4, ValueIsReadOnly = 5;
inline constexpr int GetSelection = 3, CanSelectMultiple = 4, IsSelectionRequired = 5;
inline constexpr int Select = 3, AddToSelection = 4, RemoveFromSelection = 5, IsSelected = 6, SelectionContainer = 7;
// IAccessible, after the four IDispatch entries.
inline constexpr int accParent = 7, accChildCount = 8, accChild = 9, accName = 10, accValue = 11, accDescription = 12,
                     accRole = 13, accState = 14, accHelp = 15, accHelpTopic = 16, accKeyboardShortcut = 17,
                     accFocus = 18, accSelection = 19, accDefaultAction = 20, accSelect = 21, accLocation = 22,
                     accNavigate = 23, accHitTest = 24, accDoDefaultAction = 25, putAccName = 26, putAccValue = 27;
}  // namespace slot

namespace prop {
inline constexpr int ControlType = 30003, LocalizedControlType = 30004, Name = 30005, HasKeyboardFocus = 30008,
                     IsKeyboardFocusable = 30009, IsEnabled = 30010, AutomationId = 30011, HelpText = 30013,
                     IsOffscreen = 30022, ValueValue = 30045, RangeValueValue = 30047, SelectionItemIsSelected = 30079,
                     ToggleToggleState = 30086;
}
namespace pattern {
inline constexpr int Invoke = 10000, Selection = 10001, Value = 10002, RangeValue = 10003, SelectionItem = 10010,
                     Toggle = 10015;
}
namespace control {
inline constexpr int Button = 50000, Edit = 50004, ListItem = 50007, List = 50008, RadioButton = 50013, Spinner = 50016,
                     Tab = 50018, TabItem = 50019, Text = 50020, ToolTip = 50022, Group = 50026, Window = 50032;
}
namespace event {
inline constexpr int StructureChanged = 20002, FocusChanged = 20005, ElementSelected = 20012;
}
inline constexpr int kNavParent = 0, kNavNext = 1, kNavPrevious = 2, kNavFirstChild = 3, kNavLastChild = 4;
inline constexpr int kProviderServerSide = 2;
inline constexpr int kAppendRuntimeId = 3;

// MSAA.
namespace msaa {
inline constexpr int32_t kChildSelf = 0;
inline constexpr int32_t RoleWindow = 0x9, RoleClient = 0xA, RoleToolTip = 0xD, RoleGrouping = 0x14, RoleList = 0x21,
                         RoleListItem = 0x22, RolePageTab = 0x25, RoleStaticText = 0x29, RoleText = 0x2A,
                         RolePushButton = 0x2B, RoleCheckButton = 0x2C, RoleRadioButton = 0x2D, RoleSpinButton = 0x34,
                         RolePageTabList = 0x3C;
inline constexpr int32_t StateUnavailable = 0x1, StateSelected = 0x2, StateFocused = 0x4, StatePressed = 0x8,
                         StateChecked = 0x10, StateReadOnly = 0x40, StateOffscreen = 0x10000, StateFocusable = 0x100000,
                         StateSelectable = 0x200000;
inline constexpr int32_t NavNext = 5, NavPrevious = 6, NavFirstChild = 7, NavLastChild = 8;
inline constexpr int32_t SelTakeFocus = 1, SelTakeSelection = 2;
}  // namespace msaa

// What the objects need from the system: its string and array allocators, the window's own providers
// and where the client area sits on the screen.
class Platform {
public:
    virtual ~Platform() = default;
    virtual char16_t* NewString(std::u16string_view s) = 0;           // SysAllocStringLen
    virtual void* NewIntArray(std::span<const int32_t> v) = 0;        // a SAFEARRAY of VT_I4
    virtual void* NewUnknownArray(std::span<void* const> items) = 0;  // of VT_UNKNOWN; takes the references
    virtual void* HostProvider() = 0;      // UiaHostProviderFromHwnd, with a reference; null without one
    virtual void* WindowAccessible() = 0;  // the frame's standard IAccessible, with a reference; or null
    virtual rectF ClientOnScreen() = 0;    // the client area in screen pixels
};

// Control type, MSAA role and state of a node (the state as the tree sees it now).
int ControlTypeOf(AccRole r);
int32_t MsaaRoleOf(AccRole r);
int32_t MsaaStateOf(const AccessTree& tree, int index);

// The objects of one window. A client may keep an object after the window has gone: it then answers
// every call with "element not available".
class Provider {
public:
    Provider(AccessTree& tree, Platform& platform);
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    // IRawElementProviderSimple of the window, with a reference the caller releases.
    void* Root();
    // IRawElementProviderSimple of a node of the current frame, with a reference; null when it has none.
    void* Element(std::string_view key);
    // The window's IAccessible, with a reference (one object for the life of the window).
    void* Accessible();
    // MSAA child ID of a node of the current frame (its index), 0 for the window or when absent.
    int32_t ChildID(std::string_view key) const;

    struct Link;

private:
    std::shared_ptr<Link> link_;
    void* accessible_ = nullptr;
};

// Reads a BSTR the way a client would (its length prefix); for tests and the adapters.
std::string ReadBstr(const char16_t* b);

}  // namespace bexo::ui::uia
