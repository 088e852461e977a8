#include <windows.h>

#include "ui/tray/tray_icon.h"

namespace bexo::ui {

void* createTrayBatteryIcon() {
    auto c = newCanvas(nullptr, 32, 32);
    if (!c) return nullptr;
    renderTrayBatteryCanvas(*c);
    // An all-zero mask: the colour plane's own alpha decides what shows.
    static const BYTE zeros[128] = {};
    HBITMAP mask = CreateBitmap(32, 32, 1, 1, zeros);
    if (!mask) return nullptr;
    c->PremultiplyAlpha();
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = mask;
    ii.hbmColor = static_cast<HBITMAP>(c->hbmp);
    HICON icon = CreateIconIndirect(&ii);
    // The system copied both planes into the icon.
    DeleteObject(mask);
    c->Close();
    return icon;
}

}  // namespace bexo::ui
