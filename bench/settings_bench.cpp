// One paint of the settings screen at scale 1.5 (546 x 768 pixels), for each tab and the hidden list
// with eight devices: the frame the panel redraws whenever the pointer moves onto another control.
#include <benchmark/benchmark.h>

#include "config/store.h"
#include "support/fake_flyout_host.h"
#include "ui/flyout/flyout.h"

namespace {

using namespace bexo;

void BM_SettingsFrame(benchmark::State& state) {
    test::FakeFlyoutHost host;
    ui::Flyout f(host, nullptr, nullptr, {});
    f.settingsPorts.isInstalled = [] { return false; };
    f.scale = 1.5f;
    const int tab = int(state.range(0));
    f.settingsTab = tab == 3 ? 2 : tab;
    f.view = tab == 3 ? ui::Flyout::View::HiddenList : ui::Flyout::View::Settings;
    std::vector<battery::HiddenDeviceInfo> hidden;
    for (int i = 0; i < 8; i++)
        hidden.push_back({"id" + std::to_string(i), "Logitech MX Master 3S", battery::DeviceType::Mouse, "USB"});
    const config::Config cfg;
    auto c = ui::newCanvas(nullptr, 546, 768);
    f.renderSettingsToCanvas(*c, true, hidden, false, cfg);  // the first paint opens the faces
    for (auto _ : state) {
        f.renderSettingsToCanvas(*c, true, hidden, false, cfg);
        benchmark::DoNotOptimize(c->pixels.data());
    }
}
// 0 General, 1 Alerts, 2 System, 3 the hidden list.
BENCHMARK(BM_SettingsFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
