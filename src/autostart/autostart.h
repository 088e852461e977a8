#pragma once

#include <string>

#include "base/error.h"
#include "base/registry.h"

// Starting with the user's logon through the current user's Run key.
namespace bexo::autostart {

inline constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* ValueName = "Bexo";

// The value exists with data; whichever copy of the program wrote it.
bool IsEnabled(reg::UserRegistry& r);
// On: the running executable's path, as the system reports it.
Status SetEnabled(reg::UserRegistry& r, bool on);
Status SetEnabledForPath(reg::UserRegistry& r, const std::string& path, bool on);

// The same on the system's registry (the settings screen's calls).
bool IsEnabled();
Status SetEnabled(bool on);
Status SetEnabledForPath(const std::string& path, bool on);

}  // namespace bexo::autostart
