// The single-instance guard of the tray mode and the quit option, as Windows code.
#include <gtest/gtest.h>

#include "base/instance.h"
#include "process_util.h"
#include "ui/tray/tray.h"

namespace bexo::wintest {
namespace {

// Starts Bexo.exe without waiting; the tray application runs until it is told to quit.
PROCESS_INFORMATION startBexo(const std::string& args) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!StartProcess(L"\"" + win::Wide(ExePath()) + L"\" " + win::Wide(args), FALSE, 0, nullptr, nullptr, si, pi))
        return {};
    return pi;
}

// Waits (at most a minute: a loaded machine starts Wine processes slowly) for the owner window.
bool waitForOwnerWindow(HANDLE process) {
    for (int i = 0; i < 600; ++i) {
        if (FindWindowW(ui::kOwnerClass, nullptr)) return true;
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return false;
    }
    return false;
}

// The second process's --quit ends the running tray application with status 0.
DWORD quitAndWait(PROCESS_INFORMATION& pi) {
    EXPECT_EQ(RunBexo("--quit").status, 0u);
    DWORD status = 0xFFFFFFFF;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0xDEAD);
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return status;
}

TEST(InstanceGuard, SecondGuardInSameLogonSeesFirst) {
    auto first = InstanceGuard::Acquire();
    ASSERT_EQ(first->outcome(), InstanceGuard::Outcome::Acquired);
    EXPECT_EQ(InstanceGuard::Acquire()->outcome(), InstanceGuard::Outcome::AlreadyRunning);

    // Another process in tray mode ends at once, silently, with status 0; demonstration mode bypasses
    // the guard and runs the tray application.
    RunOutput r = RunBexo("");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    PROCESS_INFORMATION demo = startBexo("--demo");
    ASSERT_NE(demo.hProcess, nullptr);
    EXPECT_TRUE(waitForOwnerWindow(demo.hProcess));
    EXPECT_EQ(quitAndWait(demo), 0u);

    first.reset();
    EXPECT_EQ(InstanceGuard::Acquire()->outcome(), InstanceGuard::Outcome::Acquired);
    // With the guard free, tray mode takes it: a second start meanwhile ends at once.
    PROCESS_INFORMATION tray = startBexo("");
    ASSERT_NE(tray.hProcess, nullptr);
    ASSERT_TRUE(waitForOwnerWindow(tray.hProcess));
    r = RunBexo("");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(quitAndWait(tray), 0u);
    EXPECT_EQ(FindWindowW(ui::kOwnerClass, nullptr), nullptr);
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
    HWND owner =
        CreateWindowExW(0, ui::kOwnerClass, ui::kOwnerClass, 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(owner, nullptr) << "window creation needs a display (Xvfb)";

    r = RunBexo("--quit");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out + r.err, "");
    // The close request was posted to our queue; deliver it.
    MSG m;
    const DWORD until = GetTickCount() + 5000;
    while (closes == 0 && GetTickCount() < until) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        Sleep(10);
    }
    EXPECT_EQ(closes, 1);
    DestroyWindow(owner);
    UnregisterClassW(ui::kOwnerClass, wc.hInstance);
}

}  // namespace
}  // namespace bexo::wintest
