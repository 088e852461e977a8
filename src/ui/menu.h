#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bexo::ui {

// A pop-up menu as data: the portable code builds it, the window's adapter shows it as a real Win32
// pop-up menu (CreatePopupMenu, AppendMenuW, TrackPopupMenu) and answers the chosen command.
struct MenuItem {
    enum class Kind { Command, Separator, Submenu };
    Kind kind = Kind::Command;
    uint32_t id = 0;  // the command answered when chosen (Command only)
    std::string text;
    bool checked = false;
    std::vector<MenuItem> items;  // Submenu only

    static MenuItem Command(uint32_t id, std::string text, bool checked = false) {
        return {Kind::Command, id, std::move(text), checked, {}};
    }
    static MenuItem Separator() { return {Kind::Separator, 0, {}, false, {}}; }
    static MenuItem Submenu(std::string text, std::vector<MenuItem> items) {
        return {Kind::Submenu, 0, std::move(text), false, std::move(items)};
    }
};

struct Menu {
    std::vector<MenuItem> items;
};

// The text a Win32 menu item is given for a label: every "&" doubled, so that a name such as "R&D Mouse"
// shows its ampersand instead of underlining the next letter and making it the item's access key.
inline std::string MenuItemText(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    for (char c : label) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

// Shows the menu at the cursor as a real pop-up menu owned by the window (an HWND) and answers the chosen
// command, 0 when dismissed. flags are TrackPopupMenu's; the owner is sent WM_NULL afterwards so that the
// menu's modal loop ends cleanly. A submenu that cannot be made is left out. Windows only.
uint32_t TrackPopupMenuAtCursor(void* owner, const Menu& menu, uint32_t flags);
// Every pop-up menu of the process in the dark or the light theme, through uxtheme's preferred app mode
// (exported by ordinal only; a system without it keeps its menus as they are). Windows only.
void SetMenusDark(bool dark);

}  // namespace bexo::ui
