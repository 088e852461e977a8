#pragma once

#include <string_view>

// Standard output and error. The Windows program is a GUI-subsystem program: it attaches to its
// parent's console when it has one and writes UTF-16 there, and UTF-8 bytes to a pipe or a file.
namespace bexo::console {

void Out(std::string_view text);
void Err(std::string_view text);

}  // namespace bexo::console
