#pragma once

#include <string_view>

namespace bexo::ui {

// A modal error message box (the error icon). The native program has none and shows nothing.
void ShowErrorBox(std::string_view title, std::string_view text);

}  // namespace bexo::ui
