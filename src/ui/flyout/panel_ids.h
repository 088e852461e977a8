#pragma once

// Hit IDs that more than one screen of the panel paints: the painters name their areas with them and
// the click handler reads them.
namespace bexo::ui::panelids {

inline constexpr char kExit[] = "exit";  // the Quit button of the home and detail footers

}  // namespace bexo::ui::panelids
