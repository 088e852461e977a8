// Measures the taskbar widget's share of the idle figures on Windows: makes the widget over a
// demonstration fleet (one pass, no polling loop, so nothing else runs), lets the 600 ms
// synchronisation run through the real message loop for a window of wall time and prints the process
// CPU time, the synchronisations and the images drawn. Run it inside a desktop with a taskbar.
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
    int syncs = 0;
    // Count the synchronisations as they are delivered.
    const HWND bar = static_cast<HWND>(core->main.hwnd);
    const int paintsBefore = core->paints;
    const double before = cpuMs();
    const DWORD end = GetTickCount() + DWORD(seconds) * 1000;
    MSG m;
    while (GetTickCount() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - GetTickCount(), QS_ALLINPUT);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.hwnd == bar && m.message == WM_TIMER && m.wParam == ui::kTimerWidgetSync) ++syncs;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    const double used = cpuMs() - before;
    std::printf(
        "%d s: %d synchronisations, %d images drawn after the first, CPU %.0f ms "
        "(%.1f ms per minute)\n",
        seconds, syncs, core->paints - paintsBefore, used, used * 60 / seconds);
    w->reset();
    return 0;
}
