#include "ui/draw/palette.h"

namespace bexo::ui {

namespace {

// Linux has no high contrast of its own here; the text size is read like on Windows, through the
// registry port (which finds nothing natively, so it is 100).
class HostLook final : public SystemLook {
public:
    bool HighContrast() override { return false; }
    Color SysColor(int) override { return {0, 0, 0, 255}; }
    int TextScalePercent() override { return textScaleFromRegistry(reg::CurrentUser()); }
    int FocusBorder() override { return 1; }
};

}  // namespace

SystemLook& PlatformLook() {
    static HostLook look;
    return look;
}

}  // namespace bexo::ui
