// The widget's placement from settings-file values: the monitor preference and the saved x come from
// config.json, so any text and any number must select a listed taskbar and keep the widget on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/taskbar/fake_desktop.h"
#include "ui/taskbar/taskbar_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bexo::ui;
    if (size < 9) return 0;
    int64_t savedX;
    std::memcpy(&savedX, data, 8);
    const bool useSaved = data[8] & 1;
    const float scale = 1.0f + float(data[8] >> 1) / 32.0f;
    const std::string pref(reinterpret_cast<const char*>(data + 9), size - 9);

    test::FakeDesktop d;
    d.AddMonitorWithTaskbar({0, 0, 1920, 1080}, 96, true, 40, 220);
    d.AddMonitorWithTaskbar({-1280, 0, 0, 1024}, 120, false, 40, 0);
    d.AddMonitorWithTaskbar({1920, 0, 2020, 1080}, 96, false, 40, 0);  // narrower than any widget
    const auto list = enumerateTaskbars(d);
    const auto chosen = selectTaskbars(list, pref);
    if (chosen.empty() || (chosen.size() != 1 && chosen.size() != list.size())) std::abort();
    for (const auto& t : chosen) {
        const int w = int(166 * scale), h = int(30 * scale);
        const PointI p = computeWidgetXY(d, w, h, scale, savedX, useSaved, t);
        const int low = std::max(t.TrayRc.Left, t.MonRc.Left) + 6;
        const int high = std::min(t.TrayRc.Right, t.MonRc.Right) - w - 6;
        if (high >= low && (p.X < low || p.X > high)) std::abort();
        if (p.X < t.MonRc.Left) std::abort();  // never off the monitor's left edge
        if (p.Y != t.TrayRc.Top + (t.TrayRc.Height() - h) / 2) std::abort();
    }
    return 0;
}
