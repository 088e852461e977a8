#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/draw/geometry.h"

// What a custom-drawn window tells screen readers: a tree of accessible nodes that its painter records
// beside the hit areas of the same frame, so that what is spoken, what is drawn and what is clicked come
// from one layout. The COM objects that serve the tree to UI Automation and to MSAA are in uia.h.
namespace bexo::ui {

enum class AccRole : uint8_t {
    Window,
    Group,
    Text,
    Button,
    ToggleButton,  // a button that stays pressed (the detail's Bar action)
    Switch,        // an on/off row
    Spinner,       // a stepped value with its two buttons as children
    RadioGroup,    // a segmented control
    Radio,
    TabList,
    Tab,
    List,
    ListItem,
    Edit,
    ToolTip,
};

// Node flags.
inline constexpr uint16_t kAccFocusable = 1;  // a Tab stop (radios and tabs: the selected one only)
inline constexpr uint16_t kAccDisabled = 2;
inline constexpr uint16_t kAccOn = 4;         // switched on, pressed or selected
inline constexpr uint16_t kAccOffscreen = 8;  // scrolled out of the visible band
inline constexpr uint16_t kAccEditable = 16;  // an Edit whose value can be set

// The order of the window's direct children: the keyboard and the screen reader meet a screen in
// this order (children follow their container).
enum class AccSection : uint8_t { Cards, Header, Tabs, Rows, Footer };

struct AccRange {
    double Min = 0, Max = 0, Value = 0, Step = 1;
};

struct AccessNode {
    std::string Key{};    // stable across frames: the device ID for a device, else the hit ID or a name
    std::string HitID{};  // the hit area it acts through; "" for text and containers
    AccRole Role = AccRole::Text;
    uint16_t Flags = 0;
    AccSection Section = AccSection::Rows;
    int Parent = -1;      // index of its container; 0 is the window, -1 only for the window itself
    std::string Name{};   // what is spoken first
    std::string Help{};   // what a row's small print adds
    std::string Value{};  // a read-only text value (a card's level and state, a spinner's text, an edit's text)
    rectF R{};            // client pixels; equal to the hit area where there is one
    AccRange Range{};     // spinners
};

// What a screen reader can ask of a node.
enum class AccAction : uint8_t { Invoke, Toggle, Select, SetValue, SetText, Focus };

// A property change, a focus move or a new layout between two frames, for the platform's events.
enum class AccEventKind : uint8_t { Focus, Name, Value, Range, Toggle, Selected, Structure };
struct AccEvent {
    AccEventKind Kind;
    std::string Key;
    std::string OldText{};  // Name, Value
    double OldNumber = 0;   // Range
    bool OldOn = false;     // Toggle
};

// One window's tree: the nodes of the last painted frame and the focus, with what the window does
// when a reader acts. Everything runs on the window thread.
struct AccessTree {
    std::vector<AccessNode> Nodes;  // [0] is the window
    std::string FocusKey;           // "" when nothing inside has the keyboard focus
    // Carries out an action on a node of the current frame; false when it does not apply.
    std::function<bool(const AccessNode& n, AccAction a, double value, std::string_view text)> Act;
    // The hit ID under a client point, the way a click would find it.
    std::function<std::string(float x, float y)> HitTest;

    // Starts a frame: the window node alone. Returns nothing; painters then call Add.
    void Begin(std::string_view name, rectF client);
    // Adds a node (Parent 0 when it is none of the others') and returns its index.
    int Add(AccessNode n);
    int Add(AccRole role, std::string_view key, std::string_view name, rectF r, uint16_t flags = 0, int parent = 0,
            AccSection section = AccSection::Rows);
    // A control that acts through the hit area it is named after (its key is that ID).
    int AddControl(AccRole role, std::string_view hitID, std::string_view name, rectF r, uint16_t flags = kAccFocusable,
                   int parent = 0, AccSection section = AccSection::Rows);
    // Ends a frame: the window's children in section order (each with its descendants, in the order
    // they were added), parents renumbered.
    void Finish();

    const AccessNode* Find(std::string_view key) const;
    int IndexOf(std::string_view key) const;
    // Navigation over the tree: -1 when there is none.
    int FirstChild(int i) const;
    int LastChild(int i) const;
    int NextSibling(int i) const;
    int PrevSibling(int i) const;
    // The Tab stops in order: focusable, enabled, and for radios and tabs the selected one of its group.
    std::vector<int> TabStops() const;
    // The deepest node at a client point that is not scrolled away; the hit area under it wins.
    int NodeAt(float x, float y) const;

    // The events between the frame before and this one (the first frame gives only its focus); this
    // frame is the one the next compares with.
    std::vector<AccEvent> TakeEvents();

private:
    std::vector<AccessNode> previous_;  // the frame before, kept by Begin until TakeEvents
    std::string previousFocus_;
    bool hadFrame_ = false;
    bool finished_ = false;
    bool fresh_ = false;  // finished since the events were last taken
};

// A node's identity as a number, for the platform's runtime IDs.
int32_t AccKeyHash(std::string_view key);

}  // namespace bexo::ui
