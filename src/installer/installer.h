#pragma once

#include "base/error.h"

namespace bexo::installer {

// Installs or removes the per-user copy of the program. quiet: no confirmation or result windows.
Status Install(bool quiet);
Status Uninstall(bool quiet);

}  // namespace bexo::installer
