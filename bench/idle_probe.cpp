// Measures the CPU time the polling loop uses while it waits: starts a demonstration manager with its
// loop on the real clock and prints the process CPU time over a window of wall time.
//   bexo_idle_probe [seconds]
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "battery/manager.h"
#include "config/store.h"

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    char tmpl[] = "/tmp/bexo-idle-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto store = bexo::config::Store::LoadFrom(dir);
    bexo::battery::ManagerDeps deps;
    deps.sources = bexo::battery::DemoSources();
    deps.persistHistory = false;
    deps.statusPath = dir + "/status.json";
    bexo::battery::Manager m(store.get(), std::move(deps));
    int passes = 0;
    m.SetCallbacks([&](const auto&) { ++passes; }, nullptr, nullptr);
    const double before = cpuSeconds();
    m.Start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = cpuSeconds() - before;
    m.Stop();
    std::printf("%d s of wall time, %d passes, %.2f ms of CPU in all (%.3f ms per second)\n", seconds, passes,
                used * 1e3, used * 1e3 / seconds);
    std::filesystem::remove_all(dir);
    return 0;
}
