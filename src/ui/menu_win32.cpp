#include "ui/menu.h"

#include <windows.h>

#include "base/syslib.h"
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

void SetMenusDark(bool dark) {
    // uxtheme's SetPreferredAppMode (ordinal 135: 2 forces dark, 3 forces light) and FlushMenuThemes
    // (136), which makes menus already themed take the new mode.
    using SetModeFn = int WINAPI(int mode);
    using FlushFn = void WINAPI();
    static auto* setMode = SystemFunction<SetModeFn>("uxtheme.dll", MAKEINTRESOURCEA(135));
    static auto* flush = SystemFunction<FlushFn>("uxtheme.dll", MAKEINTRESOURCEA(136));
    if (!setMode) return;
    setMode(dark ? 2 : 3);
    if (flush) flush();
}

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
