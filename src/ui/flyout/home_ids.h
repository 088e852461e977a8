#pragma once

#include <optional>
#include <string>
#include <string_view>

// The hit IDs of the home view (home_view.cpp paints them, flyout_input.cpp handles them).
namespace bexo::ui::homeids {

inline constexpr char kRefresh[] = "refresh";
inline constexpr char kConfig[] = "config";  // the gear that opens the settings

// A card: "row:N", N the device's index in the snapshot the view was painted from.
std::string row(int index);
// The N of "row:N", read the way scanf's "%d" reads it (blanks, a sign, digits; what follows is
// ignored); none for any other ID or a number outside the int range.
std::optional<int> parseRow(std::string_view id);
// A card's key in the accessible tree: its device, which stays the same when the list reorders.
inline std::string cardKey(std::string_view deviceID) {
    return "dev:" + std::string(deviceID);
}

}  // namespace bexo::ui::homeids
