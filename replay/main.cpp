// bexo-replay: the command-line modes of the program over the devices of a trace file, with everything
// else real (settings, history, status files, clock).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/env.h"
#include "base/file.h"
#include "base/format.h"
#include "battery/manager.h"
#include "cli.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "modes.h"
#include "player.h"
#include "radio_trace.h"
#include "replay_sources.h"
#include "soak.h"
#include "trace.h"
#include "ui/tray/tray.h"

namespace {

using namespace bexo;

constexpr const char* kUsage =
    "uso: bexo-replay TRACE.json [--scan | --json | --text | --diag | --records | --soak=DURAÇÃO] [--io-log]\n"
    "                   [--passes=N]\n"
    "  sem modo         o aplicativo da bandeja (Windows) com os dispositivos do trace\n"
    "  --records        uma leitura, depois cada registro publicado com todos os campos (JSON)\n"
    "  --soak=DURAÇÃO   o laço de fundo da bandeja num relógio simulado (90s, 15m, 24h; até 30 dias);\n"
    "                   por dispositivo: pedidos, eventos, mudanças de nível e a maior espera\n"
    "  --io-log         uma linha por operação de dispositivo na saída de erro\n"
    "  --passes=N       N passadas; a saída mostra a última\n";

// The time of a replayed run: taken once when the trace is loaded, so the ages a trace gives ("heard
// 300 s ago") are exact at the pass however long loading and the earlier passes took.
class PinnedClock final : public Clock {
public:
    explicit PinnedClock(Time t) : t_(t) {}
    Time Now() override { return t_; }

private:
    Time t_;
};

// A whole number of passes, digits only, 1 to 1000.
std::optional<int> passCount(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 1000) return std::nullopt;
    return n;
}

int usageError(const std::string& what) {
    console::Err(what + "\n\n" + kUsage);
    return 2;
}

bool isFlag(const std::string& a, const char* name) {
    const std::string n(name);
    return a == "-" + n || a == "--" + n || a == "--" + n + "=true" || a == "-" + n + "=true";
}

// The notification state the tray application sees: a file named by BEXO_NOTIFICATION_STATE_FILE holds
// the number SHQueryUserNotificationState would answer, read at every question, so a test can put the
// desktop in and out of a full-screen game. Without the variable the system answers.
std::function<std::optional<int>()> notificationStateFromFile() {
    const std::string path = GetEnv("BEXO_NOTIFICATION_STATE_FILE");
    if (path.empty()) return {};
    return [path]() -> std::optional<int> {
        auto text = fs::ReadFile(path);
        if (!text) return std::nullopt;
        char* end = nullptr;
        const long v = std::strtol(text->c_str(), &end, 10);
        if (end == text->c_str() || v < 0 || v > 100) return std::nullopt;
        return static_cast<int>(v);
    };
}

// High contrast as the tray application sees it: a file named by BEXO_HIGH_CONTRAST_FILE holds 1 (on)
// or 0 (off), read at every question, so a desktop test can switch it where the system cannot (Wine's
// SystemParametersInfo does not set it); the colours remain the system's. Without the variable, or
// with anything else in the file, the system answers.
std::function<std::optional<bool>()> highContrastFromFile() {
    const std::string path = GetEnv("BEXO_HIGH_CONTRAST_FILE");
    if (path.empty()) return {};
    return [path]() -> std::optional<bool> {
        auto text = fs::ReadFile(path);
        if (!text || text->empty() || ((*text)[0] != '0' && (*text)[0] != '1')) return std::nullopt;
        return (*text)[0] == '1';
    };
}

// The tray application over the trace's devices, with the user's settings and files; no instance
// guard, so it runs beside an installed copy.
int runTray(const std::function<battery::Sources()>& sources) {
    auto store = config::Store::Load();
    i18n::Apply(store->Get().Language);
    battery::ManagerDeps deps;
    deps.sources = sources();
    battery::Manager manager(store.get(), std::move(deps));
    ui::TrayOptions options;
    options.notificationState = notificationStateFromFile();
    options.highContrast = highContrastFromFile();
    if (auto st = ui::Run(manager, *store, options); !st) {
        console::Err(Sprintf("Erro ao iniciar interface: %v\n", st.error()));
        return 1;
    }
    return 0;
}

int run(std::vector<std::string> args) {
    std::string tracePath;
    bool records = false, ioLog = false;
    int passes = 1;
    std::optional<Duration> soak;
    std::vector<std::string> modeArgs{"bexo-replay"};
    for (const std::string& a : args) {
        if (isFlag(a, "records"))
            records = true;
        else if (isFlag(a, "io-log"))
            ioLog = true;
        else if (a.rfind("--passes=", 0) == 0) {
            const auto n = passCount(std::string_view(a).substr(9));
            if (!n) return usageError(Sprintf("Erro: número de passadas inválido: %s", a));
            passes = *n;
        } else if (a.rfind("--soak=", 0) == 0) {
            soak = replay::ParseSoakSpan(std::string_view(a).substr(7));
            if (!soak) return usageError(Sprintf("Erro: duração de simulação inválida: %s", a));
        } else if (!a.empty() && a[0] == '-') {
            if (a == "-h" || a == "--help" || a == "-help") {
                console::Out(kUsage);
                return 0;
            }
            modeArgs.push_back(a);
        } else if (tracePath.empty())
            tracePath = a;
        else
            return usageError(Sprintf("Erro: argumento a mais: %s", a));
    }
    if (tracePath.empty()) return usageError("Erro: falta o arquivo de trace");
    auto opts = ParseOptions(std::vector<std::string>(modeArgs.begin() + 1, modeArgs.end()));
    if (!opts) return usageError(Sprintf("Erro: %v", opts.error()));
    // The player reproduces what devices answer; the tray, the installer and quit have nothing to replay.
    if (opts->install || opts->uninstall || opts->quit || opts->demo || opts->quiet)
        return usageError("Erro: bexo-replay só executa --scan, --json, --text, --diag ou --records");
    const int modes = records + opts->scan + opts->json + opts->text + opts->diag;
    if (soak && (modes > 0 || passes > 1))
        return usageError("Erro: --soak não se combina com outro modo nem com --passes");
    const bool tray = !soak && modes == 0;

    // The whole trace is checked before anything runs, so a bad file writes nothing.
    auto doc = replay::ReadTraceDocument(tracePath);
    if (!doc) {
        console::Err(Sprintf("Erro no trace: %v\n", doc.error()));
        return 1;
    }
    auto sections = replay::CheckSections(*doc);
    auto hidDevices = sections ? replay::ParseHIDSection(*doc)
                               : Result<std::vector<replay::HIDTraceDevice>>(std::unexpected(sections.error()));
    if (!hidDevices) {
        console::Err(Sprintf("Erro no trace %s: %v\n", tracePath, hidDevices.error()));
        return 1;
    }

    // The modes run their passes at one instant; the tray application lives on the real clock, a soak
    // on a simulated one.
    const Time loaded = Now();
    PinnedClock pinned(loaded);
    replay::SimClock simulated(loaded);
    Clock& clock = tray ? SystemClock() : soak ? static_cast<Clock&>(simulated) : static_cast<Clock&>(pinned);

    // The radio sections (Bluetooth, GATT, adverts, XInput, power) answer through simulations kept for
    // the whole run; a missing section is a machine without that facility.
    // One plan for the run: whom each pass asks, and what it cost.
    const auto plan = std::make_shared<battery::PollPlan>();
    battery::Sources radio;
    std::vector<std::shared_ptr<void>> keepAlive;
    if (auto st = replay::LoadRadioSections(*doc, clock, radio, keepAlive, plan); !st) {
        console::Err(Sprintf("Erro no trace %s: %v\n", tracePath, st.error()));
        return 1;
    }

    replay::IoLog log;
    if (ioLog) log = [](const std::string& line) { console::Err(line + "\n"); };
    const replay::ReplayTiming timing{&clock, loaded, soak.has_value()};
    replay::HIDReplay hid{std::make_unique<replay::ReplayBackend>(std::move(*hidDevices), log, timing), &clock};
    hid.plan = plan;
    auto sources = [&hid, &radio] {
        battery::Sources s = radio;
        replay::FillHIDSources(hid, s);
        return s;
    };

    // Earlier passes, without settings or files: what the process keeps between passes (the receivers'
    // feature indexes) is in place for the pass that is shown.
    for (int i = 1; i < passes; ++i) {
        battery::ManagerDeps deps;
        deps.sources = sources();
        deps.clock = &clock;
        deps.statusPath = "";
        battery::Manager(nullptr, std::move(deps)).Refresh();
    }

    if (tray) return runTray(sources);
    if (soak) {
        // No settings: the run writes nothing of the user's and uses the defaults.
        i18n::Apply(config::Config{}.Language);
        console::Out(replay::RunSoak({sources(), hid.backend.get(), &simulated, *soak}));
        return 0;
    }
    if (records) {
        auto store = config::Store::Load();
        i18n::Apply(store->Get().Language);
        battery::ManagerDeps deps;
        deps.sources = sources();
        deps.clock = &clock;
        battery::Manager manager(store.get(), std::move(deps));
        console::Out(replay::RecordsJSON(manager.Refresh()) + "\n");
        return 0;
    }
    return RunModes(modeArgs, ModeDeps{hid.backend.get(), sources, &clock});
}

}  // namespace

namespace bexo::replay {
int PlayerMain(const std::vector<std::string>& args) {
    return run(args);
}
}  // namespace bexo::replay
