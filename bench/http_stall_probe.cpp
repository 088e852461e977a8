// Times of the update calls against servers that stall, under Wine (Windows build). Run through the
// test server, which makes the authority and the misbehaving routes:
//   python3 tests/win/https_server.py build/win64/wine-run build/win64/bexo-http-stall-probe.exe
// It prints how long each call took: the release check (12 s, as the tray gives it) against a server
// that accepts and never answers, a download whose body stalls cancelled after 1 s, and the end of
// the tray's update flow (its destructor) while a check waits on the silent server.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "test_authority.h"
#include "ui/tray/update_flow.h"
#include "updater/http.h"
#include "updater/updater.h"

namespace {

using namespace bexo;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int wmain() {
    // Each figure as soon as it is known: a call that never ends must not take the earlier ones with it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string base = wintest::envOr("BEXO_HTTPS_BASE"), silent = wintest::envOr("BEXO_STALL_BASE");
    if (base.empty() || silent.empty()) {
        std::fprintf(stderr, "run through tests/win/https_server.py\n");
        return 2;
    }
    wintest::TrustedForTheTest trust(wintest::envOr("BEXO_TEST_CA"));
    auto http = updater::PlatformHttpClient();

    auto t = Clock::now();
    auto check = updater::CheckLatestFromURL(updater::Context::WithTimeout(std::chrono::seconds(12)), *http,
                                             silent + "/feed", "1.0.0");
    std::printf("release check (12 s) against a silent server: %.2f s (%s)\n", since(t),
                check ? "answered" : check.error().Message().c_str());

    std::atomic<bool> cancel{false};
    updater::Context ctx = updater::Context::WithTimeout(std::chrono::seconds(240));
    ctx.Cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cancel = true;
    });
    t = Clock::now();
    auto data = updater::DownloadVerified(ctx, *http, base + "/stall-body", "", nullptr);
    canceller.join();
    std::printf("download (240 s) with a stalled body, cancelled at 1 s: %.2f s (%s)\n", since(t),
                data ? "finished" : data.error().Message().c_str());

    {
        ui::UpdateFlow::Deps deps;
        deps.check = [&](const updater::Context& c) {
            auto h = updater::PlatformHttpClient();
            return updater::CheckLatestFromURL(c, *h, silent + "/feed", "1.0.0");
        };
        auto flow = std::make_unique<ui::UpdateFlow>(std::move(deps));
        flow->TriggerCheck();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        t = Clock::now();
        flow.reset();
        std::printf("the tray's update flow ended 1 s into a check of a silent server: %.2f s\n", since(t));
    }
    return 0;
}
