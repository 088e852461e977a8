// Helper programs started hidden: the hand-over and the delayed folder removal are not waited for,
// the process stop is.
#include <windows.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bexo::wintest
