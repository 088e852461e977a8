#pragma once

#include <string>
#include <vector>

namespace bexo::replay {

// The trace player's command line, without the program name.
int PlayerMain(const std::vector<std::string>& args);

}  // namespace bexo::replay
