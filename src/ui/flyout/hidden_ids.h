#pragma once

#include <optional>
#include <string>
#include <string_view>

// The hit IDs of the hidden-devices list (hidden_view.cpp paints them, settings_actions.cpp handles
// them). Like the settings screen's, they start with "cfg:", which routes them to handleSettingsClick.
namespace bexo::ui::hiddenids {

inline constexpr char kBack[] = "cfg:hiddenback";  // the header's and the footer's back buttons
inline constexpr char kUnhideAll[] = "cfg:unhideall";

// A row's Show button: "cfg:unhideone:N", N the row in the list the view was painted from.
inline constexpr char kUnhideOnePrefix[] = "cfg:unhideone:";
std::string unhideOne(int index);
// The N of "cfg:unhideone:N", read the way sscanf's "%d" reads it; none for any other ID, no number,
// or one beyond 2^30 either way.
std::optional<int> parseUnhideOne(std::string_view id);

}  // namespace bexo::ui::hiddenids
