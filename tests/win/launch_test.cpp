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
    // The command waits about two seconds before it writes; StartHiddenRaw returns long before that.
    const std::string later = freshFile("later.txt");
    ASSERT_TRUE(launch::StartHiddenRaw("cmd", "/C ping 127.0.0.1 -n 3 >nul & echo done>\"" + later + "\""));
    EXPECT_FALSE(fs::Exists(later));
    bool appeared = false;
    for (int i = 0; i < 200 && !(appeared = fs::Exists(later)); ++i)
        Sleep(100);  // its effect, at most 20 s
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
