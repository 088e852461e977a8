// The command-line modes: one run mode is picked by a fixed order of tests and run to completion.
#include <map>
#include <memory>

#include "base/console.h"
#include "base/format.h"
#include "base/instance.h"
#include "battery/manager.h"
#include "battery/sources.h"
#include "battery/status.h"
#include "cli.h"
#include "config/store.h"
#include "hid/hid.h"
#include "i18n/i18n.h"
#include "installer/installer.h"
#include "modes.h"
#include "sources/platform_sources.h"
#include "ui/message_box.h"
#include "ui/tray/tray.h"

namespace bexo {
namespace {

std::string programName(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return "Bexo.exe";
    const std::string& p = argv[0];
    const auto cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// A mode's output: a status bar or a script relies on it, so output that cannot be written (a full
// disk, a closed stream) is a failure of the mode.
int print(std::string_view text) {
    if (auto st = console::Out(text); !st) {
        (void)console::Err(Sprintf("Erro ao escrever a saída: %v\n", st.error()));
        return 1;
    }
    return 0;
}

int runInstaller(bool uninstall, bool quiet) {
    auto st = uninstall ? installer::Uninstall(quiet) : installer::Install(quiet);
    if (st) return 0;
    if (!quiet) {
        const auto& cat = i18n::T();
        ui::ShowErrorBox(uninstall ? cat.UninstallErrorTitle : cat.InstallErrorTitle, st.error().Message());
    }
    (void)console::Err(Sprintf(uninstall ? "Uninstall error: %v\n" : "Install error: %v\n", st.error()));
    return 1;
}

// What one pass costs each device: a pass with no settings and no files (the diagnostics write
// nothing), then a line per device read and per receiver that answered for empty slots.
std::string radioCountLines(battery::Sources sources, Clock& clock) {
    battery::ManagerDeps deps;
    deps.sources = std::move(sources);
    deps.clock = &clock;
    deps.statusPath = "";
    deps.persistHistory = false;
    battery::Manager manager(nullptr, std::move(deps));
    const std::vector<battery::DeviceBattery> devices = manager.Refresh();
    const Time now = clock.Now();
    std::map<std::string, battery::RadioCounts> counts = manager.Plan().AllToday(now);
    std::vector<std::string> lines;
    for (const auto& d : devices) {
        const battery::RadioCounts c = counts[d.ID];
        lines.push_back(Sprintf("%s (%s): requests today: %d, events: %d", Escape(d.Name), d.ID, c.Requests, c.Events) +
                        (c.EmptySlot > 0 ? Sprintf(", empty slots: %d", c.EmptySlot) : ""));
        counts.erase(d.ID);
    }
    // What was asked and gave no record: a receiver's empty slots, a device that did not answer.
    for (const auto& [id, c] : counts)
        lines.push_back(Sprintf("%s: requests today: %d, events: %d", id, c.Requests, c.Events) +
                        (c.EmptySlot > 0 ? Sprintf(", empty slots: %d", c.EmptySlot) : ""));
    std::string out = Sprintf("\nPedidos aos dispositivos hoje (%d):\n", lines.size());
    for (const auto& l : lines)
        out += Sprintf("  %s\n", l);
    return out;
}

// The HID listing, the Bluetooth lines and what a pass asks each device, for telling why a device is
// missing or what reading it costs.
int runDiag(hid::Backend& backend, battery::Sources sources, Clock& clock) {
    auto en = backend.EnumerateWithDiagnostics();
    if (!en) {
        (void)console::Err(Sprintf("Erro ao enumerar HID: %v\n", en.error()));
        return 1;
    }
    std::string out = Sprintf("Total de endpoints HID acessíveis: %d (falhas de abertura: %d)\n\n", en->Devices.size(),
                              en->Failures.size());
    for (const auto& d : en->Devices)
        out += Sprintf("VID=%04X PID=%04X UP=0x%04X U=0x%04X In=%-4d Out=%-4d Feat=%-4d Mfg=[%s] Prod=[%s]\n",
                       d.VendorID, d.ProductID, d.UsagePage, d.Usage, d.InputReportLen, d.OutputReportLen,
                       d.FeatureReportLen, Escape(d.Manufacturer), Escape(d.Product));
    if (!en->Failures.empty()) {
        out += Sprintf("\nInterfaces HID que falharam na inspeção (%d):\n", en->Failures.size());
        for (const auto& f : en->Failures)
            out += Sprintf("  - %s\n", f);
    }
    const auto& bt = sources.DiagnoseBluetooth;
    const std::vector<std::string> lines = bt ? bt() : std::vector<std::string>{};
    out += Sprintf("\nDispositivos Bluetooth PnP / BLE GATT (%d):\n", lines.size());
    for (const auto& l : lines)
        out += Sprintf("  %s\n", l);
    out += radioCountLines(std::move(sources), clock);
    return print(out);
}

// The demonstration fleet is a set of sources of its own, with a history that is never saved.
std::unique_ptr<battery::Manager> newManager(config::Store& store, bool demo, battery::Sources sources, Clock& clock) {
    if (demo) return battery::NewDemoManager(store);
    battery::ManagerDeps deps;
    deps.sources = std::move(sources);
    deps.clock = &clock;
    return std::make_unique<battery::Manager>(&store, std::move(deps));
}

// One refresh pass, printed for a script or an external status bar.
int runOutput(config::Store& store, const Options& o, battery::Sources sources, Clock& clock) {
    const auto manager = newManager(store, o.demo, std::move(sources), clock);
    const std::vector<battery::DeviceBattery> devices = manager->Refresh();
    if (o.json) {
        const config::Config cfg = store.Get();
        const auto snap =
            battery::BuildStatusSnapshot(devices, "cli", cfg.LowBatteryPercent, cfg.PollIntervalSec, clock.Now());
        return print(battery::SerializeStatusSnapshot(snap) + "\n");
    }
    if (o.text) return print(battery::FormatOneLineText(devices) + "\n");
    {
        std::string out = Sprintf("Dispositivos sem fio encontrados (%d):\n", devices.size());
        for (const auto& d : devices) {
            const int64_t lvl = d.EffectiveLevel();
            const std::string level = lvl >= 0 ? Sprintf("%d%%", lvl) : "—";
            out += Sprintf("  - %-32s | %-10s | %-15s | %4s | %s [%s]\n", d.Name, battery::DeviceTypeText(d.Type),
                           d.Connection, level, d.StatusLabel(), d.Protocol);
        }
        return print(out);
    }
}

int runTray(config::Store& store, bool demo, battery::Sources sources) {
    // One tray application per logon; a demonstration instance may run beside it.
    std::unique_ptr<InstanceGuard> guard;
    if (!demo) {
        guard = InstanceGuard::Acquire();
        if (guard->outcome() == InstanceGuard::Outcome::AlreadyRunning) return 0;
    }
    const auto manager = newManager(store, demo, std::move(sources), SystemClock());
    if (auto st = ui::Run(*manager, store); !st) {
        (void)console::Err(Sprintf("Erro ao iniciar interface: %v\n", st.error()));
        return 1;
    }
    return 0;
}

}  // namespace

int RunMain(const std::vector<std::string>& argv) {
    return RunModes(argv, ModeDeps{&hid::PlatformBackend(), battery::PlatformSources});
}

int RunModes(const std::vector<std::string>& argv, const ModeDeps& deps) {
    const std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
    const std::string program = programName(argv);
    auto parsed = ParseOptions(args);
    if (!parsed) {
        (void)console::Err(Sprintf("Erro: %v\n\n%s", parsed.error(), Usage(program)));
        return 2;
    }
    const Options& o = *parsed;
    if (o.help) return print(Usage(program));
    if (o.quit) {
        ui::SendQuitToRunningInstance();
        return 0;
    }

    auto store = config::Store::Load();
    i18n::Apply(store->Get().Language);

    if (o.install) return runInstaller(false, o.quiet);
    if (o.uninstall) return runInstaller(true, o.quiet);
    if (o.diag) return runDiag(*deps.HID, deps.sources(), deps.clock ? *deps.clock : SystemClock());
    if (o.json || o.text || o.scan)
        return runOutput(*store, o, deps.sources(), deps.clock ? *deps.clock : SystemClock());
    return runTray(*store, o.demo, o.demo ? battery::Sources{} : deps.sources());
}

}  // namespace bexo
