#include <unistd.h>

#include <climits>

#include "updater/launch.h"

namespace bexo::launch {

Result<std::string> ExecutablePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return Fail("readlink /proc/self/exe failed");
    return std::string(buf, static_cast<size_t>(n));
}

// The helper scripts are PowerShell and command-interpreter texts for Windows; the native program
// has no use for them and says so.
Result<std::string> SystemDir() {
    return Fail("the system folder of Windows: needs Windows");
}

Status StartHidden(const std::string& program, const std::vector<std::string>&, const StartOptions&) {
    return Fail("starting " + program + " needs Windows");
}

Status StartHiddenRaw(const std::string& program, const std::string&, const StartOptions&) {
    return Fail("starting " + program + " needs Windows");
}

Status RunHiddenAndWait(const std::string& program, const std::vector<std::string>&, const StartOptions&) {
    return Fail("starting " + program + " needs Windows");
}

}  // namespace bexo::launch
