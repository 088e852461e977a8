#pragma once

#include <optional>
#include <string>
#include <string_view>

// The hit IDs of the device detail screen (detail_view.cpp paints them; flyout_input.cpp and
// handleDetailAction handle them).
namespace bexo::ui::detailids {

inline constexpr char kBack[] = "det:back";
inline constexpr char kBrand[] = "det:brand";
inline constexpr char kRenameSave[] = "ren:save";
inline constexpr char kRenameCancel[] = "ren:cancel";
inline constexpr char kRenameField[] = "ren:field";  // the editor's key in the accessible tree (no hit area)

// The quick actions: "act:VERB:N", N the device's index in the snapshot the screen was painted from.
// The click handler hands every ID that starts with the prefix to handleDetailAction.
inline constexpr char kActionPrefix[] = "act:";
inline constexpr char kBar[] = "bar";
inline constexpr char kAlert[] = "alert";
inline constexpr char kIcon[] = "icon";
inline constexpr char kRename[] = "rename";
inline constexpr char kLink[] = "link";
inline constexpr char kHide[] = "hide";
std::string action(std::string_view verb, int index);
// The N of a quick-action ID and its VERB; none unless the ID has exactly three parts and N starts
// with a decimal number (blanks and a plus sign before it, the way a "%d" scan reads it, and
// whatever follows ignored) inside the 32-bit range.
std::optional<int> parseAction(std::string_view id, std::string* verb = nullptr);

}  // namespace bexo::ui::detailids
