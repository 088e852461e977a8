#pragma once

#include <string>

#include "base/error.h"

namespace bexo {

// The value of an environment variable as UTF-8; empty when unset (platform adapter).
std::string GetEnv(const char* name);

// The per-user folder for settings: %APPDATA% on Windows; $XDG_CONFIG_HOME, else ~/.config, on Linux.
Result<std::string> UserConfigDir();
// The system's temporary folder.
std::string TempDir();
// The per-user folder for files that only matter while the program runs: %LOCALAPPDATA% on Windows,
// $XDG_RUNTIME_DIR on Linux (never the shared temporary folder); empty when unset.
std::string UserLocalDir();

}  // namespace bexo
