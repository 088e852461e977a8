#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/registry.h"

// The per-user installation: the copy under the local application-data folder, the Start Menu
// shortcut, the entry in the list of installed programs and autostart; and taking them away again.
namespace bexo::installer {

inline constexpr const char* UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bexo";

struct Shortcut {
    std::string Path;  // the .lnk file
    std::string Target;
    std::string WorkingDir;
    std::string IconPath;  // icon index 0
    std::string Description;
};

// What the installer uses of the system, so that tests can hand it folders and a registry of their own.
struct Platform {
    std::string LocalAppData;  // %LOCALAPPDATA%, may be empty
    std::string AppData;       // %APPDATA%, may be empty
    std::function<Result<std::string>()> ExecutablePath;
    long ProcessID = 0;
    reg::UserRegistry* Registry = nullptr;
    std::function<Status(const Shortcut&)> CreateShortcut;
    // MessageBoxW without an owner: the button pressed.
    std::function<int(std::string_view title, std::string_view text, unsigned style)> MessageBox;
    std::string SystemDir;  // where the helpers (ping) are started from
    std::function<Status(const std::string& program, const std::vector<std::string>& args)> RunHiddenAndWait;
    // Starts "cmd" with its window hidden, the command text as given (cmd reads its line raw) and the
    // given working folder.
    std::function<Status(const std::string& command, const std::string& workingDir)> StartHiddenCmd;
    std::function<void(std::chrono::milliseconds)> Sleep;
};

// The real system's; natively an error (installing is a Windows facility).
Result<Platform> PlatformInstaller();

// Paths for the given folders (an empty LOCALAPPDATA falls back to the configuration folder).
std::string InstallDirFor(const Platform& p);
std::string StartMenuShortcutPathFor(const Platform& p);
std::string TargetExePathFor(const Platform& p);

std::string InstallDir();
std::string TargetExePath();
std::string StartMenuShortcutPath();
bool IsInstalled();
bool IsRunningFromInstallDir();

Status Install(const Platform& p, bool quiet);
Status Uninstall(const Platform& p, bool quiet);
Status Install(bool quiet);
Status Uninstall(bool quiet);

// The pieces, exposed for tests.
uint32_t estimatedSizeKiB(std::optional<uint64_t> bytes);
std::vector<reg::Value> uninstallValues(const std::string& dir, const std::string& exe, uint32_t sizeKiB);
std::string stopProcessesScript(long pid);
// The files the program itself puts in its folder; nothing else there is removed but the temporary files
// that writers of them left behind.
const std::vector<std::string>& ownFiles();
// Whether a file of the program's folder is one of ours to remove: an own file or its temporary file.
bool isOwnFile(std::string_view name);
// The command that removes our files from dir after this process has ended, run with the folder that
// holds dir as its working folder: it names only fixed relative paths, so nothing in the path of the
// folder can reach cmd (which expands %NAME% even inside quotes).
std::string dirRemovalCommand(const std::string& dir, const std::string& systemDir);
// Removes our own files from dir, then dir itself when nothing else is left in it.
void removeOwnFiles(const std::string& dir);
// Copies source beside target and moves it over target in one step, retrying while an exiting
// instance still holds the old file; the old file stays until the new one has taken its place.
Status copyFileAtomic(const std::string& source, const std::string& target,
                      const std::function<void(std::chrono::milliseconds)>& sleep,
                      const std::function<Status(const std::string&, const std::string&)>& rename);
bool samePath(std::string_view a, std::string_view b);

}  // namespace bexo::installer
