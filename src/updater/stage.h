#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "updater/updater.h"

// Putting a verified download next to the running program and handing over to a script that swaps
// it in (or runs the installer package) once this process has exited.
namespace bexo::updater {

struct StageDeps {
    HttpClient* Http = nullptr;
    // The cleaned path of the running executable.
    std::function<Result<std::string>()> ExecutablePath;
    long ProcessID = 0;
    std::string TempDir;
    std::string SystemDir;  // where msiexec.exe is started from
    std::string PublicKey;  // X‖Y of the key release assets are signed with; empty: none is installed
    std::function<Status(const std::string& path, std::string_view data)> WriteFile;
    std::function<Status(const std::string& program, const std::vector<std::string>& args)> StartHidden;
};

// The real program's facilities around the given client.
StageDeps PlatformStageDeps(HttpClient& http);

// Downloads, verifies and stages the release's executable (preferred) or installer package and starts
// the hand-over script; no error means the script runs and this process should quit now.
Status StageAndLaunchUpdate(const Context& ctx, const ReleaseInfo* rel, const Progress& progress,
                            const StageDeps& deps);

// A PowerShell single-quoted literal of s.
std::string psQuote(std::string_view s);
std::string exeSwapScript(long pid, const std::string& staged, const std::string& target);
std::string msiScript(long pid, const std::string& package, const std::string& target, const std::string& systemDir);
Status spawnExeSwapHelper(const StageDeps& deps, long pid, const std::string& staged, const std::string& target);
Status spawnMSIHelper(const StageDeps& deps, long pid, const std::string& package, const std::string& target);

}  // namespace bexo::updater
