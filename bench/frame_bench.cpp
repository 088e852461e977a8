// The drawing one flyout frame needs at scale 1.5: a 360 x 520 panel (540 x 780 pixels), 12 bordered
// cards, 12 device icons, 12 sparklines of 48 points, 30 lines of text and 12 brand seals. One variant
// with the text, one with the rasteriser alone. BM_HomeViewFrame paints the real home view of the
// five-device demonstration fleet at scale 1.5 (546 x 642 pixels), as the window's paint does;
// BM_DetailFrame the detail screen of a device with a full 48-sample curve (546 x 762 pixels).
#include <benchmark/benchmark.h>

#include <vector>

#include "battery/brands.h"
#include "battery/demo.h"
#include "support/fake_flyout_host.h"
#include "ui/draw/brand_marks.h"
#include "ui/draw/icons.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"

namespace {

using namespace bexo;

std::vector<battery::Sample> trace(int seed) {
    std::vector<battery::Sample> s;
    for (int i = 0; i < 48; i++)
        s.push_back({Time::FromUnix(1'700'000'000 + i * 900), 100 - i - (i * seed) % 7});
    return s;
}

void frame(ui::canvas& c, bool withText, const std::vector<std::vector<battery::Sample>>& traces) {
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

void run(benchmark::State& state, bool withText) {
    auto c = ui::newCanvas(nullptr, 540, 780);
    std::vector<std::vector<battery::Sample>> traces;
    for (int i = 0; i < 12; i++)
        traces.push_back(trace(i));
    frame(*c, withText, traces);  // the first frame decodes the brand images and opens the faces
    for (auto _ : state) {
        frame(*c, withText, traces);
        benchmark::DoNotOptimize(c->pixels.data());
    }
}

void BM_PanelFrame(benchmark::State& state) {
    run(state, true);
}
void BM_PanelFrameRasterOnly(benchmark::State& state) {
    run(state, false);
}
void BM_HomeViewFrame(benchmark::State& state) {
    const Time now = Time::FromCivil(2025, 3, 1, 8, 0, 0);
    auto devices = battery::DemoDevices(now);
    for (auto& d : devices) {
        d.DischargeTrace.clear();
        for (int i = 0; i < 48; i++)
            d.DischargeTrace.push_back({now.Add(-Duration(std::chrono::minutes(15 * (48 - i)))), 100 - i});
    }
    test::FakeFlyoutHost host;
    ui::Flyout fly(host, nullptr, nullptr, {});
    fly.scale = 1.5f;
    int h = int(ui::flyoutDesiredHeightEx(int(devices.size()), false).H * fly.scale);
    for (auto _ : state) {
        // A fresh canvas per frame, as every WM_PAINT makes one.
        auto c = ui::newCanvas(nullptr, int(364 * fly.scale), h);
        fly.renderToCanvas(*c, devices, now, false);
        benchmark::DoNotOptimize(c->pixels.data());
    }
}

BENCHMARK(BM_PanelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeViewFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelFrameRasterOnly)->Unit(benchmark::kMillisecond);

// The device detail screen at scale 1.5 (546 x 762 pixels) through the real renderer: a mouse with a
// full 48-sample discharge curve, every statistic filled, its brand seal and connection pill.
void BM_DetailFrame(benchmark::State& state) {
    test::FakeFlyoutHost host;
    ui::Flyout fly(host, nullptr, nullptr, {});
    fly.scale = 1.5f;
    battery::DeviceBattery d;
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
    Time now = d.DischargeTrace.back().Time;
    d.ConfirmedAt = now.Add(-std::chrono::seconds(40));
    d.LastChargedAt = now.Add(-std::chrono::hours(13));
    std::vector<battery::DeviceBattery> devices{d};
    ui::Palette p = ui::flyoutPalette(false);
    auto c = ui::newCanvas(nullptr, 546, 762);
    fly.renderDeviceDetailScreen(*c, d, devices, now, p);
    for (auto _ : state) {
        fly.renderDeviceDetailScreen(*c, d, devices, now, p);
        benchmark::DoNotOptimize(c->pixels.data());
    }
}
BENCHMARK(BM_DetailFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
