// The drawing of one frame, timed in both programs: natively, and as Windows code built with the flags of
// Bexo.exe (run under Wine), where text is GDI's. One harness for both, so the two columns of `make bench`
// time the same work.
//
//   BM_PanelFrame            a 360 x 520 panel at scale 1.5 (540 x 780 pixels): 12 bordered cards, 12 device
//                            icons, 12 sparklines of 48 points, 30 lines of text and 12 brand seals
//   BM_PanelFrameRasterOnly  the same without the text
//   BM_HomeViewFrame         the real home view of the five demonstration devices at scale 1.5 (546 x 642
//                            pixels) on a fresh canvas, as the first paint after the panel opens
//   BM_HomeViewDrawOnly      the same on one canvas kept from frame to frame, as the panel's later paints
//   BM_DetailFrame           the detail screen of a device with a full 48-sample curve (546 x 762 pixels)
//   BM_WidgetFrame           the taskbar bar's image of four devices at scale 1.5, premultiplied, as one
//                            push of the layered window
//   BM_NewSurface            a fresh canvas of the home view's size, cleared once and let go: what the first
//                            frame on a fresh surface pays the system (its memory's first touch) beyond
//                            drawing
//
//   bexo_frame_bench [--only NAME] [--batches N] [--frames N]
// prints one line per case: the median time of a frame over the batches (each about 50 ms) and the
// fastest batch. --frames N draws exactly N frames of each case after the first and prints no time: the
// instruction count of a frame is then the difference of two runs under callgrind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battery/brands.h"
#include "battery/demo.h"
#include "support/fake_flyout_host.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace {

using namespace bexo;

std::vector<battery::Sample> trace(int seed) {
    std::vector<battery::Sample> s;
    for (int i = 0; i < 48; i++)
        s.push_back({Time::FromUnix(1'700'000'000 + i * 900), 100 - i - (i * seed) % 7});
    return s;
}

void panel(ui::canvas& c, bool withText, const std::vector<std::vector<battery::Sample>>& traces) {
    const float s = 1.5f;
    using battery::DeviceType;
    const DeviceType types[] = {DeviceType::Mouse,   DeviceType::Keyboard, DeviceType::Headset,
                                DeviceType::Earbuds, DeviceType::Gamepad,  DeviceType::Speaker};
    static const auto brands = battery::AllBrands();
    ui::Palette p = ui::flyoutPalette(false);
    c.Clear(p.Bg);
    for (int i = 0; i < 12; i++) {
        float x = (8 + float(i % 2) * 176) * s, y = (10 + float(i / 2) * 84) * s, w = 168 * s, h = 76 * s;
        c.FillRoundedRect(x, y, w, h, 12 * s, p.Surface);
        c.StrokeRoundedRect(x, y, w, h, 12 * s, 1 * s, p.Border);
        c.FillRoundedRect(x + 8 * s, y + 8 * s, 28 * s, 28 * s, 8 * s, p.IconTile);
        ui::DrawDeviceIcon(c, types[i % 6], x + 12 * s, y + 12 * s, 20 * s, p.Text);
        c.DrawSparkline(x + 8 * s, y + 44 * s, 152 * s, 24 * s, traces[size_t(i)], p.Accent, 1.5f * s, p.Divider);
        const auto& b = brands[size_t(i) % brands.size()];
        ui::DrawBrandSeal(c, b.ID, b.Label, b.IsWordmark, x + 120 * s, y + 10 * s, 18 * s, s, false, p.Chip, p.Border,
                          p.ChipInk);
    }
    if (!withText) return;
    for (int i = 0; i < 30; i++) {
        float x = (16 + float(i % 2) * 176) * s, y = (14 + float(i / 2) * 33) * s;
        c.DrawUIText(i % 3 ? "Logitech MX Master 3S" : "87% · 6 h left", x + 36 * s, y, 120 * s, 16 * s, 12 * s,
                     i % 2 ? 600 : 400, p.Text, 0);
    }
}

struct Case {
    const char* name;
    std::function<void()> frame;  // draws one frame; made once, the first frame opens the faces
};

Case panelCase(const char* name, bool withText) {
    struct State {
        std::optional<ui::canvas> c = ui::newCanvas(nullptr, 540, 780);
        std::vector<std::vector<battery::Sample>> traces;
    };
    auto st = std::make_shared<State>();
    for (int i = 0; i < 12; i++)
        st->traces.push_back(trace(i));
    return {name, [st, withText] { panel(*st->c, withText, st->traces); }};
}

Case homeViewCase(const char* name, bool freshCanvas) {
    struct State {
        test::FakeFlyoutHost host;
        ui::Flyout fly{host, nullptr, nullptr, {}};
        std::vector<battery::DeviceBattery> devices;
        Time now = Time::FromCivil(2025, 3, 1, 8, 0, 0);
        int h = 0;
        std::optional<ui::canvas> kept;
    };
    auto st = std::make_shared<State>();
    st->devices = battery::DemoDevices(st->now);
    for (auto& d : st->devices) {
        d.DischargeTrace.clear();
        for (int i = 0; i < 48; i++)
            d.DischargeTrace.push_back({st->now.Add(-Duration(std::chrono::minutes(15 * (48 - i)))), 100 - i});
    }
    st->fly.scale = 1.5f;
    st->h = int(ui::flyoutDesiredHeightEx(int(st->devices.size()), false).H * st->fly.scale);
    if (!freshCanvas) st->kept = ui::newCanvas(nullptr, int(364 * st->fly.scale), st->h);
    return {name, [st] {
                if (st->kept) {
                    st->fly.renderToCanvas(*st->kept, st->devices, st->now, false);
                    return;
                }
                auto c = ui::newCanvas(nullptr, int(364 * st->fly.scale), st->h);
                st->fly.renderToCanvas(*c, st->devices, st->now, false);
            }};
}

Case detailCase() {
    struct State {
        test::FakeFlyoutHost host;
        ui::Flyout fly{host, nullptr, nullptr, {}};
        battery::DeviceBattery d;
        std::vector<battery::DeviceBattery> devices;
        Time now;
        ui::Palette p = ui::flyoutPalette(false);
        std::optional<ui::canvas> c = ui::newCanvas(nullptr, 546, 762);
    };
    auto st = std::make_shared<State>();
    st->fly.scale = 1.5f;
    battery::DeviceBattery& d = st->d;
    d.ID = "hidpp:046D:C52B:01";
    d.Name = "Logitech MX Master 3S";
    d.Vendor = "Logitech";
    d.Type = battery::DeviceType::Mouse;
    d.Connection = "2.4 GHz";
    d.Level = d.LastKnown = 53;
    d.State = battery::ChargeState::Discharging;
    d.Protocol = "HID++ 2.0";
    d.DischargeTrace = trace(3);
    d.DrainPctPerHr = 4.1;
    d.EstMinutes = 775;
    d.VoltageMV = 3850;
    st->now = d.DischargeTrace.back().Time;
    d.ConfirmedAt = st->now.Add(-std::chrono::seconds(40));
    d.LastChargedAt = st->now.Add(-std::chrono::hours(13));
    st->devices = {d};
    return {"BM_DetailFrame", [st] { st->fly.renderDeviceDetailScreen(*st->c, st->d, st->devices, st->now, st->p); }};
}

Case widgetCase() {
    struct State {
        std::vector<battery::DeviceBattery> shown;
        ui::SizeI size;
    };
    auto st = std::make_shared<State>();
    st->shown = ui::taskbarDevicesToShow(battery::DemoDevices(Time::FromCivil(2025, 3, 1, 8, 0, 0)), nullptr);
    st->size = ui::computeSizeForScale(st->shown, false, 1.5f);
    return {"BM_WidgetFrame", [st] {
                auto c = ui::newCanvas(nullptr, st->size.W, st->size.H);
                ui::renderToCanvasEx(*c, st->shown, false, false, 1.5f, false);
                c->PremultiplyAlpha();
            }};
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    int batches = 15, frames = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else if (!std::strcmp(argv[i], "--batches"))
            batches = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--frames"))
            frames = std::max(0, std::atoi(argv[i + 1]));
    }
    std::vector<Case> cases{panelCase("BM_PanelFrame", true),
                            homeViewCase("BM_HomeViewFrame", true),
                            homeViewCase("BM_HomeViewDrawOnly", false),
                            panelCase("BM_PanelFrameRasterOnly", false),
                            detailCase(),
                            widgetCase(),
                            {"BM_NewSurface", [] {
                                 if (auto c = ui::newCanvas(nullptr, int(364 * 1.5f), 642)) c->Clear({0, 0, 0, 255});
                             }}};
    for (auto& c : cases) {
        if (!only.empty() && only != c.name) continue;
        c.frame();  // decodes the brand images and opens the faces
        if (frames >= 0) {
            for (int i = 0; i < frames; i++)
                c.frame();
            continue;
        }
        // Frames per batch: as many as take about 50 ms.
        int n = 1;
        for (;;) {
            const double t0 = nowMs();
            for (int i = 0; i < n; i++)
                c.frame();
            if (nowMs() - t0 >= 50 || n >= 1 << 20) break;
            n *= 2;
        }
        std::vector<double> per;
        for (int b = 0; b < batches; b++) {
            const double t0 = nowMs();
            for (int i = 0; i < n; i++)
                c.frame();
            per.push_back((nowMs() - t0) / n);
        }
        std::sort(per.begin(), per.end());
        std::printf("%-24s %8.3f ms  (fastest batch %.3f ms, %d batches of %d frames)\n", c.name, per[per.size() / 2],
                    per.front(), batches, n);
        std::fflush(stdout);
    }
    return 0;
}
