#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/registry.h"
#include "battery/brands.h"
#include "battery/device.h"
#include "i18n/i18n.h"
#include "ui/draw/canvas.h"
#include "ui/draw/geometry.h"

namespace bexo::config {
class Store;
}

namespace bexo::ui {

struct Palette;
class SystemLook;

// What the hover card asks of its window and of the desktop; the Win32 adapter owns the real window.
class TooltipHost {
public:
    virtual ~TooltipHost() = default;
    virtual void ApplyStyling(bool light) = 0;                             // the three DWM attributes
    virtual void SetPos(int x, int y, int w, int h, uint32_t flags) = 0;   // SetWindowPos, HWND_TOPMOST
    virtual void Repaint() = 0;                                            // InvalidateRect + UpdateWindow
    virtual void HideWindow() = 0;                                         // ShowWindow (SW_HIDE)
    virtual std::optional<RectI> MonitorWorkArea(MonitorRef monitor) = 0;  // GetMonitorInfoW, rcWork
    virtual RectI PrimaryWorkArea() = 0;                                   // SPI_GETWORKAREA
};

// The card shown above the widget while the pointer rests on a device: icon tile, name with the brand
// mark, a status line and the percentage. One per process, shared by every widget window.
class TaskbarTooltip {
public:
    TaskbarTooltip(TooltipHost& host, config::Store* cfg, reg::UserRegistry& registry);

    // Sizes, places, shows and paints the card for a device; the anchor is the hovered item's centre x
    // and the widget's top edge.
    void ShowForDevice(int ax, int ay, MonitorRef monitor, float s, const battery::DeviceBattery& d);
    void Hide();
    bool IsVisible() const { return visible; }
    void RefreshTheme();
    // WM_PAINT: the card into a canvas of the client size.
    void PaintTo(canvas& c);
    // Where ShowForDevice put the window last (screen pixels).
    const RectI& Placed() const { return placed_; }

    config::Store* cfg = nullptr;
    float scale = 1.0f;
    battery::DeviceBattery dev;
    bool visible = false;
    SystemLook* look = nullptr;  // high contrast; null: the system's

private:
    bool light() const;
    TooltipHost& host_;
    reg::UserRegistry& registry_;
    RectI placed_;
};

// The card's pieces, exposed for the tests.
float tooltipMeasureWidth(float s, const battery::DeviceBattery& d, const config::Store* cfg);
battery::BrandInfo tooltipResolveBrand(const battery::DeviceBattery& d, const config::Store* cfg);
std::string tooltipStatusLine(const battery::DeviceBattery& d, const i18n::Catalogue& cat);
void renderTooltipToCanvas(canvas& c, bool light, const battery::DeviceBattery& d, float s, const config::Store* cfg);
void renderTooltipToCanvas(canvas& c, const Palette& p, const battery::DeviceBattery& d, float s,
                           const config::Store* cfg);
// The card's rectangle for an anchor inside a work area.
RectI placeTooltip(int ax, int ay, int w, int h, int margin, const RectI& work);

}  // namespace bexo::ui
