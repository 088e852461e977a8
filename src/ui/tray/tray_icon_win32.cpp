#include <windows.h>

#include <vector>

#include "ui/tray/tray_icon.h"

namespace bexo::ui {

void* createTrayBatteryIcon(bool darkMark, int size) {
    if (size <= 0) return nullptr;
    auto c = newCanvas(nullptr, size, size);
    if (!c) return nullptr;
    renderTrayBatteryCanvas(*c, darkMark);
    // An all-zero mask: the colour plane's own alpha decides what shows. Its rows are whole words.
    const std::vector<BYTE> zeros(size_t((size + 15) / 16 * 2) * size_t(size));
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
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
