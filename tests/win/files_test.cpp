// The user's files as Windows code handles them: the folders Windows gives us, replacing a file that
// exists, and the history's timestamps in the local zone.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "battery/history.h"
#include "battery/status.h"
#include "config/store.h"
#include "process_util.h"

namespace bexo::wintest {
namespace {

// A fresh, empty folder under the temporary folder.
std::string tempFolder(const char* name) {
    const std::string dir = fs::Join(TempDir(), name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    (void)fs::CreateDirectories(dir);
    return dir;
}

TEST(WindowsFiles, SettingsLiveInAppDataBexo) {
    const std::string appData = GetEnv("APPDATA");
    ASSERT_FALSE(appData.empty());
    auto store = config::Store::Load();
    EXPECT_EQ(store->Dir(), appData + "\\Bexo");
    EXPECT_EQ(store->Path(), appData + "\\Bexo\\config.json");
    EXPECT_TRUE(fs::Exists(store->Path())) << "the first load writes the defaults";
    EXPECT_EQ(battery::StatusSnapshotPath(), GetEnv("LOCALAPPDATA") + "\\Bexo\\status.json");
}

TEST(WindowsFiles, AtomicReplaceOverAnExistingFile) {
    const std::string dir = tempFolder("bexo-wintest-atomic");
    const std::string path = fs::Join(dir, "config.json");
    ASSERT_TRUE(fs::WriteFileAtomic(path, "first"));
    ASSERT_TRUE(fs::WriteFileAtomic(path, "second, longer"));
    EXPECT_EQ(fs::ReadFile(path).value_or(""), "second, longer");
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(win::Wide(fs::Join(dir, "*.tmp")).c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "no temporary file stays behind";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);

    // A store saving there goes through the same replace.
    auto store = config::Store::LoadFrom(dir);
    ASSERT_TRUE(store->SetCustomName("hid:046D:C52B", "Mouse <Pro>"));
    ASSERT_TRUE(store->SetTheme("dark"));
    auto again = config::Store::LoadFrom(dir);
    EXPECT_EQ(again->Get().CustomNames.at("hid:046D:C52B"), "Mouse <Pro>");
    EXPECT_EQ(again->Get().Theme, "dark");
    EXPECT_TRUE(fs::Exists(path + ".bad")) << "the unparsable \"second, longer\" was kept before the first save";
}

TEST(WindowsFiles, StatusSnapshotIsNeverWrittenInPlaceWhileAnotherProgramHoldsIt) {
    const std::string dir = tempFolder("bexo-wintest-status");
    const std::string path = fs::Join(dir, "status.json");
    const auto first = battery::BuildStatusSnapshot({}, "snapshot", 20, 15, Time::FromUnix(1700000000));
    ASSERT_TRUE(battery::WriteStatusSnapshotAtomic(path, first));
    // A status bar reading the file without allowing deletion blocks the rename. Writing in place would
    // truncate the file under the reader; the previous snapshot stays whole instead, until the next pass.
    win::Handle reader(CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    const auto second = battery::BuildStatusSnapshot({}, "snapshot", 35, 15, Time::FromUnix(1700000100));
    EXPECT_FALSE(battery::WriteStatusSnapshotAtomic(path, second));
    EXPECT_EQ(fs::ReadFile(path).value_or(""), battery::SerializeStatusSnapshot(first));
    reader.reset();
    ASSERT_TRUE(battery::WriteStatusSnapshotAtomic(path, second)) << "the next pass replaces it";
    EXPECT_EQ(fs::ReadFile(path).value_or(""), battery::SerializeStatusSnapshot(second));
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(win::Wide(fs::Join(dir, "*.tmp")).c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "no temporary file stays behind";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    battery::RemoveStatusSnapshot(path);
    EXPECT_FALSE(fs::Exists(path));
}

// Another program holding config.json without sharing it while Bexo starts: the first change must go
// into the user's file once it can be read, not replace it with the defaults.
TEST(WindowsFiles, ASettingsFileLockedAtStartIsMergedIntoOnceFree) {
    const std::string dir = tempFolder("bexo-wintest-locked");
    const std::string path = fs::Join(dir, "config.json");
    ASSERT_TRUE(fs::WriteFile(path, R"({"theme": "dark", "custom_names": {"hid:1": "My mouse"}})"));
    win::Handle holder(CreateFileW(win::Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(fs::ReadFileCapped(path, 1000).outcome, fs::FileRead::Unreadable);
    auto store = config::Store::LoadFrom(dir);
    EXPECT_EQ(store->Get().Theme, "auto");
    EXPECT_FALSE(store->SetLowBatteryPercent(35)) << "not written over while it cannot be read";
    holder.reset();
    ASSERT_TRUE(store->SetCustomName("hid:2", "Keyboard"));
    const config::Config c = config::Parse(fs::ReadFile(path).value_or("")).value();
    EXPECT_EQ(c.Theme, "dark");
    EXPECT_EQ(c.LowBatteryPercent, 35);
    EXPECT_EQ(c.CustomNames.size(), 2u);
    EXPECT_FALSE(fs::Exists(path + ".bad"));
}

// A writer killed between its temporary file and the rename: the next process to write the file
// removes it (on Windows a process ID is tested through OpenProcess).
TEST(WindowsFiles, TemporaryFilesOfEndedWritersAreRemoved) {
    const std::string dir = tempFolder("bexo-wintest-stale");
    const std::string path = fs::Join(dir, "status.json");
    // The process ID of a program that has ended.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string failed;
    ASSERT_TRUE(StartProcess(L"cmd.exe /c exit", FALSE, CREATE_NO_WINDOW, nullptr, nullptr, si, pi, &failed)) << failed;
    // It must have ended (at most a minute: a loaded machine starts Wine processes slowly), or its number
    // would still belong to a running writer.
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "cmd /c exit did not end";
    const std::string stale = path + "." + std::to_string(pi.dwProcessId) + "-1.tmp";
    const std::string running = path + "." + std::to_string(GetCurrentProcessId()) + "-777.tmp";
    ASSERT_TRUE(fs::WriteFile(stale, "{"));
    ASSERT_TRUE(fs::WriteFile(running, "{"));
    ASSERT_TRUE(fs::WriteFileAtomic(path, "{}"));
    EXPECT_FALSE(fs::Exists(stale));
    EXPECT_TRUE(fs::Exists(running)) << "a writer that runs keeps its file";
}

TEST(WindowsFiles, HistoryRoundTripsInTheLocalZone) {
    const std::string dir = tempFolder("bexo-wintest-state");
    battery::StateFile file;
    const Time seen = Time::FromCivil(2025, 7, 1, 12, 30, 0, 250000000);
    auto& d = file.Devices["hid:046D:C52B"];
    d.Name = "MX Master 3S";
    d.LastKnown = 64;
    d.LastSeenAt = d.LastActiveAt = seen;
    d.DischargeTrace = {{seen, 64}};
    battery::saveStateFile(dir, file);
    const std::string text = fs::ReadFile(fs::Join(dir, "state.json")).value_or("");
    EXPECT_NE(text.find(FormatRFC3339Local(seen)), std::string::npos) << text;
    EXPECT_EQ(battery::loadStateFile(dir), file);
}

}  // namespace
}  // namespace bexo::wintest
