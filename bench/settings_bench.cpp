// One paint of the settings screen at scale 1.5 (546 x 768 pixels), for each tab and the hidden list
// with eight devices: the frame the panel redraws whenever the pointer moves onto another control.
#include <benchmark/benchmark.h>

#include "config/store.h"
#include "ui/flyout.h"

namespace {

using namespace bexo;

// The settings paint asks nothing of the window.
struct NullHost final : ui::FlyoutHost {
    bool IsVisible() override { return true; }
    void ShowWindow(bool) override {}
    void SetPos(int, int, int, int, uint32_t) override {}
    void SetForeground() override {}
    void Invalidate() override {}
    void UpdateNow() override {}
    void SetLayered(bool) override {}
    void SetAlpha(uint8_t) override {}
    void ApplyStyling(bool) override {}
    void SetTimer(int, int) override {}
    void KillTimer(int) override {}
    void SetCapture(bool) override {}
    void TrackMouseLeave() override {}
    int ClientWidth() override { return 546; }
    int ClientHeight() override { return 768; }
    int Dpi() override { return 144; }
    std::optional<ui::RectI> MonitorWorkArea(ui::MonitorRef) override { return std::nullopt; }
    ui::RectI PrimaryWorkArea() override { return {0, 0, 1920, 1040}; }
    Time Now() override { return {}; }
    uint32_t TrackMenu(const ui::Menu&) override { return 0; }
    std::string ReadClipboardText() override { return ""; }
    void OpenWithShell(const std::string&) override {}
};

void BM_SettingsFrame(benchmark::State& state) {
    NullHost host;
    ui::Flyout f(host, nullptr, nullptr, {});
    f.settingsPorts.isInstalled = [] { return false; };
    f.scale = 1.5f;
    const int tab = int(state.range(0));
    f.settingsTab = tab == 3 ? 2 : tab;
    f.settingsHiddenView = tab == 3;
    std::vector<battery::HiddenDeviceInfo> hidden;
    for (int i = 0; i < 8; i++)
        hidden.push_back({"id" + std::to_string(i), "Logitech MX Master 3S", "mouse", "USB"});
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
