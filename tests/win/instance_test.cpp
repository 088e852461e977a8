// The single-instance guard of the tray mode and the quit option, as Windows code.
#include <gtest/gtest.h>

#include "base/instance.h"
#include "process_util.h"
#include "ui/tray.h"

namespace bexo::wintest {
namespace {

TEST(InstanceGuard, SecondGuardInSameLogonSeesFirst) {
    auto first = InstanceGuard::Acquire();
    ASSERT_EQ(first->outcome(), InstanceGuard::Outcome::Acquired);
    EXPECT_EQ(InstanceGuard::Acquire()->outcome(), InstanceGuard::Outcome::AlreadyRunning);

    // Another process in tray mode ends at once, silently, with status 0; demonstration mode bypasses
    // the guard and gets as far as starting the tray application.
    RunOutput r = RunBexo("");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    r = RunBexo("--demo");
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.err, "Erro ao iniciar interface: tray application not built yet\n");

    first.reset();
    EXPECT_EQ(InstanceGuard::Acquire()->outcome(), InstanceGuard::Outcome::Acquired);
    // With the guard free, tray mode takes it and fails honestly where the tray application is missing.
    r = RunBexo("");
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.err, "Erro ao iniciar interface: tray application not built yet\n");
}

int closes = 0;
LRESULT CALLBACK ownerProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {
        ++closes;
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

TEST(Quit, PostsCloseToRunningOwnerWindow) {
    EXPECT_FALSE(ui::SendQuitToRunningInstance()) << "no owner window exists yet";
    RunOutput r = RunBexo("--quit");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out + r.err, "");

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ownerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = ui::kOwnerClass;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND owner = CreateWindowExW(0, ui::kOwnerClass, ui::kOwnerClass, 0, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_NE(owner, nullptr) << "window creation needs a display (Xvfb)";

    r = RunBexo("--quit");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out + r.err, "");
    // The close request was posted to our queue; deliver it.
    MSG m;
    const DWORD until = GetTickCount() + 5000;
    while (closes == 0 && GetTickCount() < until) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(10);
    }
    EXPECT_EQ(closes, 1);
    DestroyWindow(owner);
    UnregisterClassW(ui::kOwnerClass, wc.hInstance);
}

}  // namespace
}  // namespace bexo::wintest
