// Measures the taskbar widget's share of the idle figures on Windows: makes the widget over a
// demonstration fleet (one pass, no polling loop, so nothing else runs), lets it follow the taskbar
// through the real message loop for a window of wall time and prints the thread's wake-ups (the returns
// of the wait for messages), the messages, the synchronisations, the images drawn, the desktop changes
// it heard by kind and the process CPU time. Run it inside a desktop with a taskbar.
//   bexo-widget-idle [seconds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/env.h"
#include "base/file.h"
#include "battery/manager.h"
#include "config/store.h"
#include "ui/taskbar/taskbar_widget_core.h"

namespace {

double cpuMs() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto ms = [](FILETIME f) { return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4; };
    return ms(k) + ms(u);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace bexo;
    const int seconds = argc > 1 ? _wtoi(argv[1]) : 60;
    const std::string dir = fs::Join(TempDir(), "bexo-widget-idle");
    (void)fs::Remove(fs::Join(dir, "config.json"));  // the default settings at every run
    auto store = config::Store::LoadFrom(dir);
    (void)store->SetTaskbarWidget(true);
    auto mgr = battery::NewDemoManager(*store);
    mgr->Refresh();
    auto w = ui::newTaskbarWidget(
        GetModuleHandleW(nullptr), *mgr, *store, [] {}, [] {});
    if (!w) {
        std::fprintf(stderr, "%s\n", w.error().Message().c_str());
        return 1;
    }
    auto* core = dynamic_cast<ui::TaskbarWidgetCore*>(w->get());
    const int paintsBefore = core->paints, syncsBefore = core->syncs;
    const auto heardBefore = core->heard;
    int wakeups = 0, messages = 0;
    const double before = cpuMs();
    const DWORD end = GetTickCount() + DWORD(seconds) * 1000;
    MSG m;
    while (GetTickCount() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - GetTickCount(), QS_ALLINPUT);
        ++wakeups;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ++messages;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    const double used = cpuMs() - before;
    const double perMin = 60.0 / seconds;
    std::printf(
        "%d s: %.1f wake-ups a minute, %.1f messages a minute, %d synchronisations, %d images drawn after the "
        "first, CPU %.0f ms (%.1f ms per minute)\n",
        seconds, wakeups * perMin, messages * perMin, core->syncs - syncsBefore, core->paints - paintsBefore, used,
        used * perMin);
    std::printf("desktop changes heard:");
    for (const auto& [what, n] : core->heard) {
        auto it = heardBefore.find(what);
        const int was = it == heardBefore.end() ? 0 : it->second;
        if (n > was) std::printf(" %s %d;", what.c_str(), n - was);
    }
    std::printf("\n");
    w->reset();
    return 0;
}
