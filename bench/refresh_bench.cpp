// The cost of one refresh pass over a fleet of 50 devices whose history holds full traces, with the
// sources answering at once. Files are left out: the status path is empty and the clock stands still, so
// the history does not change and is not saved.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "base/file.h"
#include "battery/history.h"
#include "battery/manager.h"
#include "config/store.h"

namespace {

using namespace bexo;
using namespace bexo::battery;
using namespace std::chrono_literals;

class StillClock final : public Clock {
public:
    Time Now() override { return now; }
    Time now = Time::FromCivil(2025, 3, 1, 12, 0, 0);
};

void BM_RefreshPass(benchmark::State& state) {
    const int fleet = static_cast<int>(state.range(0));
    char tmpl[] = "/tmp/bexo-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    StillClock clock;
    // A history with a full trace for every device, as after two days of use.
    StateFile history;
    std::vector<DeviceBattery> fleetNow;
    for (int i = 0; i < fleet; ++i) {
        const std::string id = "hid:046D:" + std::to_string(1000 + i);
        PersistedDevice& p = history.Devices[id];
        p.Name = "Device " + std::to_string(i);
        p.Type = DeviceType::Mouse;
        p.Connection = "2.4 GHz";
        p.LastKnown = 40;
        p.LastSeenAt = p.LastActiveAt = clock.now.Add(-30s);
        p.DrainPctPerHr = 2.5;
        for (int k = 0; k < 48; ++k)
            p.DischargeTrace.push_back({clock.now.Add(-(48 - k) * 20min), 88 - k});
        DeviceBattery d;
        d.ID = id;
        d.Name = p.Name;
        d.Type = p.Type;
        d.Connection = p.Connection;
        d.Level = d.LastKnown = 40;
        d.State = ChargeState::Discharging;
        d.Protocol = "HID++ 2.0";
        fleetNow.push_back(d);
    }
    saveStateFile(dir, history);
    auto store = config::Store::LoadFrom(dir);
    (void)store->SetDeviceOrder({"hid:046D:1003", "hid:046D:1001"});
    (void)store->SetCustomName("hid:046D:1002", "Desk mouse");
    ManagerDeps deps;
    deps.clock = &clock;
    deps.statusPath = "";
    deps.sources.ScanVendorDrivers = [&](const auto&) { return VendorScan{fleetNow, {}}; };
    Manager m(store.get(), std::move(deps));
    m.Refresh();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Refresh());
    state.SetItemsProcessed(state.iterations() * fleet);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RefreshPass)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
