#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace bexo::gallery {

// The settings screen painted by the real renderer at the size the window would have: each tab, the
// hidden list with three entries and the update card in each of its states, in English and Portuguese,
// light and dark, at 96 and 144 DPI. Writes one PNG per picture into dir; the names written are
// appended to written.
Status WriteSettingsShots(const std::string& dir, std::vector<std::string>* written = nullptr);

}  // namespace bexo::gallery
