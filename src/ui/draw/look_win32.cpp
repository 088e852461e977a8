#include <windows.h>

#include "ui/draw/palette.h"

namespace bexo::ui {

namespace {

class Win32Look final : public SystemLook {
public:
    bool HighContrast() override {
        HIGHCONTRASTW hc{};
        hc.cbSize = sizeof hc;
        return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
    }
    Color SysColor(int index) override {
        const DWORD c = GetSysColor(index);  // 0x00BBGGRR
        return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255};
    }
    int TextScalePercent() override { return textScaleFromRegistry(reg::CurrentUser()); }
    int FocusBorder() override {
        UINT w = 1;
        if (!SystemParametersInfoW(SPI_GETFOCUSBORDERWIDTH, 0, &w, 0) || w < 1) w = 1;
        return int(w);
    }
};

}  // namespace

SystemLook& PlatformLook() {
    static Win32Look look;
    return look;
}

}  // namespace bexo::ui
