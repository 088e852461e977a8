#include "ui/menu.h"

#include <windows.h>

#include "base/win32_util.h"

namespace bexo::ui {
namespace {

void fill(HMENU m, const std::vector<MenuItem>& items) {
    for (const auto& it : items) {
        switch (it.kind) {
            case MenuItem::Kind::Separator:
                AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuItem::Kind::Submenu: {
                HMENU sub = CreatePopupMenu();
                if (!sub) break;  // the rest of the menu is still shown
                fill(sub, it.items);
                if (!AppendMenuW(m, MF_STRING | MF_POPUP, UINT_PTR(sub), win::Wide(MenuItemText(it.text)).c_str()))
                    DestroyMenu(sub);  // not attached: the parent would not free it
                break;
            }
            case MenuItem::Kind::Command:
                AppendMenuW(m, MF_STRING | (it.checked ? MF_CHECKED : MF_UNCHECKED), it.id,
                            win::Wide(MenuItemText(it.text)).c_str());
                break;
        }
    }
}

}  // namespace

uint32_t TrackPopupMenuAtCursor(void* owner, const Menu& menu, uint32_t flags) {
    HMENU m = CreatePopupMenu();
    if (!m) return 0;
    fill(m, menu.items);
    POINT pt{};
    GetCursorPos(&pt);
    HWND hwnd = static_cast<HWND>(owner);
    const UINT id = UINT(TrackPopupMenu(m, flags, pt.x, pt.y, 0, hwnd, nullptr));
    PostMessageW(hwnd, WM_NULL, 0, 0);
    DestroyMenu(m);  // with every submenu attached to it
    return id;
}

}  // namespace bexo::ui
