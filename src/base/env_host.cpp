#include <cstdlib>

#include "base/env.h"

namespace bexo {

std::string GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

Result<std::string> UserConfigDir() {
    std::string dir = GetEnv("XDG_CONFIG_HOME");
    if (!dir.empty() && dir[0] == '/') return dir;
    const std::string home = GetEnv("HOME");
    if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return home + "/.config";
}

std::string TempDir() {
    std::string dir = GetEnv("TMPDIR");
    return dir.empty() ? "/tmp" : dir;
}

std::string UserLocalDir() {
    return GetEnv("XDG_RUNTIME_DIR");
}

}  // namespace bexo
