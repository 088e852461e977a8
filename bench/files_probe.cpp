// What loading damaged or huge user files costs (the time to start, the memory taken):
//   bexo_files_probe names N     config.json with N custom names: its size, the load time, the entries kept
//   bexo_files_probe nested MB   config.json of MB megabytes of "[" (never closed): the load time, the peak
//                                memory of the process (run each case in a process of its own)
//   bexo_files_probe state N     state.json with N devices of 48 samples: its size and the load time
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/file.h"
#include "battery/history.h"
#include "config/store.h"

namespace {

using namespace bexo;

std::string makeDir() {
    char tmpl[] = "/tmp/bexo-files-probe-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::exit(1);
    return d;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

long peakKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s names N | nested MB | state N\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const long n = std::atol(argv[2]);
    const std::string dir = makeDir();
    if (mode == "names") {
        // Device IDs and names of the length the program itself makes.
        config::Config c;
        for (long i = 0; i < n; ++i) {
            char id[32], name[32];
            std::snprintf(id, sizeof id, "bt:%012lx", 0x1a2b3c000000L + i);
            std::snprintf(name, sizeof name, "Headset %ld", i);
            c.CustomNames[id] = name;
        }
        const std::string text = config::Serialize(c);
        if (!fs::WriteFile(fs::Join(dir, "config.json"), text)) return 1;
        const long before = peakKiB();
        const auto t = std::chrono::steady_clock::now();
        auto store = config::Store::LoadFrom(dir);
        const double s = secondsSince(t);
        std::printf(
            "config.json of %ld custom names, %zu bytes: loaded in %.3f s, %zu names kept, peak %ld KiB "
            "(%ld KiB before the load)\n",
            n, text.size(), s, store->Get().CustomNames.size(), peakKiB(), before);
    } else if (mode == "nested") {
        const std::string text(static_cast<size_t>(n) * 1000000, '[');
        if (!fs::WriteFile(fs::Join(dir, "config.json"), text)) return 1;
        const long before = peakKiB();
        const auto t = std::chrono::steady_clock::now();
        auto store = config::Store::LoadFrom(dir);
        const double s = secondsSince(t);
        std::printf(
            "config.json of %zu bytes of '[': loaded in %.3f s, defaults in use: %s, peak %ld KiB (%ld KiB "
            "before the load)\n",
            text.size(), s, store->Get() == config::Config{} ? "yes" : "no", peakKiB(), before);
    } else if (mode == "state") {
        battery::StateFile f;
        for (long i = 0; i < n; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "hid:%04lX:%04lX", 0x1000 + i / 0x10000, i % 0x10000);
            auto& d = f.Devices[id];
            d.Name = "Mouse";
            d.LastKnown = 50;
            for (int k = 0; k < 48; ++k)
                d.DischargeTrace.push_back({Time::FromUnix(1700000000 + k * 600), 90 - k});
        }
        const std::string text = battery::SerializeStateFile(f);
        if (!fs::WriteFile(fs::Join(dir, "state.json"), text)) return 1;
        const auto t = std::chrono::steady_clock::now();
        auto loaded = battery::readStateFile(dir);
        const double s = secondsSince(t);
        std::printf("state.json of %ld devices, %zu bytes: loaded in %.3f s, %zu devices kept%s\n", n, text.size(), s,
                    loaded.File.Devices.size(), fs::Exists(fs::Join(dir, "state.json.bad")) ? " (kept as .bad)" : "");
    } else {
        return 2;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
