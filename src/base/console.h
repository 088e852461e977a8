#pragma once

#include <string_view>

#include "base/error.h"

// Standard output and error. The Windows program is a GUI-subsystem program: it attaches to its
// parent's console when it has one and writes UTF-16 there, and UTF-8 bytes to a pipe or a file.
namespace bexo::console {

// Both fail when the text cannot be written whole (a full disk, a closed stream, a broken pipe).
Status Out(std::string_view text);
Status Err(std::string_view text);

}  // namespace bexo::console
