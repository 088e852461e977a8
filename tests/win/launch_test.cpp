// Helper programs started hidden: the hand-over and the delayed folder removal are not waited for,
// the process stop is.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "updater/launch.h"

namespace bexo::wintest {
namespace {

std::string freshFile(const char* name) {
    const std::string dir = fs::Join(TempDir(), "bexo-launch test");
    (void)fs::CreateDirectories(dir);
    const std::string path = fs::Join(dir, name);
    (void)fs::Remove(path);
    return path;
}

TEST(Launch, StartedHiddenWithoutWaitingOrWaitedFor) {
    // The command writes only once the test has made the go file (it looks every second, for at most ten
    // minutes), so its file cannot be there when StartHiddenRaw returns, however slow the machine; a
    // start that waited for the command would return only after it gave up and wrote.
    const std::string later = freshFile("later.txt"), go = freshFile("go.txt");
    ASSERT_TRUE(launch::StartHiddenRaw("cmd", "/C (for /L %i in (1,1,600) do @if not exist \"" + go +
                                                  "\" ping 127.0.0.1 -n 2 >nul) & echo done>\"" + later + "\""));
    EXPECT_FALSE(fs::Exists(later));
    ASSERT_TRUE(fs::WriteFile(go, "go"));
    bool appeared = false;
    for (int i = 0; i < 600 && !(appeared = fs::Exists(later)); ++i)
        Sleep(100);  // its effect, at most a minute
    EXPECT_TRUE(appeared);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(win::Wide(fs::Dir(later))), ec);

    // Arguments go through the usual quoting, which cmd does not read: a path without blanks here.
    const std::string now = fs::Join(TempDir(), "bexo-launch-now.txt");
    (void)fs::Remove(now);
    ASSERT_TRUE(launch::RunHiddenAndWait("cmd", {"/C", "ping 127.0.0.1 -n 2 >nul & echo done>" + now}));
    EXPECT_TRUE(fs::Exists(now));
    (void)fs::Remove(now);

    auto missing = launch::StartHidden("bexo-no-such-program", {"-x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Message().rfind("start bexo-no-such-program: ", 0), 0u) << missing.error().Message();

    auto exe = launch::ExecutablePath();
    ASSERT_TRUE(exe);
    EXPECT_EQ(std::filesystem::path(win::Wide(*exe)).filename(), L"win_tests.exe");
}

// A helper never holds our standard output: a script that reads what we print would wait for the helper
// too, and a file we print to could not be opened for writing again while the helper runs (the next
// program the script starts would then print nowhere).
TEST(Launch, HelpersDoNotHoldOurStandardOutput) {
    const std::string out = freshFile("out.txt"), go = freshFile("go-out.txt");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE file = CreateFileW(win::Wide(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE), savedErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    SetStdHandle(STD_ERROR_HANDLE, file);
    // The helper runs until the test makes the go file, so it is still there when the file is opened again.
    const Status started = launch::StartHiddenRaw(
        "cmd", "/C for /L %i in (1,1,600) do @if not exist \"" + go + "\" ping 127.0.0.1 -n 2 >nul");
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
    SetStdHandle(STD_ERROR_HANDLE, savedErr);
    CloseHandle(file);
    ASSERT_TRUE(started) << started.error().Message();
    HANDLE again = CreateFileW(win::Wide(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the helper holds our output (error " << error << ")";
    if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
    ASSERT_TRUE(fs::WriteFile(go, "go"));
}

// A cmd.exe or powershell.exe in the current folder (a Downloads folder the installer was started from)
// is never the one started; the helper runs from the system folder, in the system folder.
TEST(Launch, HelpersAreTheSystemsOwnWhateverTheCurrentFolderHolds) {
    const char* standin = std::getenv("BEXO_STANDIN");
    ASSERT_TRUE(standin) << "the build names the stand-in";
    const std::string dir = fs::Join(TempDir(), "bexo-launch planted");
    (void)fs::CreateDirectories(dir);
    for (const char* name : {"cmd.exe", "powershell.exe"}) {
        const std::string to = fs::Join(dir, name);
        (void)fs::Remove(to + ".ran");
        ASSERT_TRUE(CopyFileW(win::Wide(standin).c_str(), win::Wide(to).c_str(), FALSE)) << to;
    }
    const std::string marker = fs::Join(TempDir(), "bexo-launch-where.txt");
    (void)fs::Remove(marker);
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(win::Wide(dir).c_str()));
    const Status ran = launch::RunHiddenAndWait("cmd", {"/C", "cd>" + marker});
    (void)launch::RunHiddenAndWait("powershell", {"-NoProfile", "-Command", "exit"});
    SetCurrentDirectoryW(saved);
    ASSERT_TRUE(ran) << ran.error().Message();
    EXPECT_FALSE(fs::Exists(fs::Join(dir, "cmd.exe.ran")));
    EXPECT_FALSE(fs::Exists(fs::Join(dir, "powershell.exe.ran")));
    wchar_t sysBuf[MAX_PATH];
    const std::string sys = win::Narrow(std::wstring_view(sysBuf, GetSystemDirectoryW(sysBuf, MAX_PATH)));
    std::string where = fs::ReadFile(marker).value_or("");
    while (!where.empty() && (where.back() == '\n' || where.back() == '\r'))
        where.pop_back();
    EXPECT_EQ(_stricmp(where.c_str(), sys.c_str()), 0)
        << where << " is not " << sys << ": started in the system folder";
    (void)fs::Remove(marker);
}

}  // namespace
}  // namespace bexo::wintest
