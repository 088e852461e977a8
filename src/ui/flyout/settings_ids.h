#pragma once

#include <optional>
#include <string>
#include <string_view>

// The hit IDs of the settings screen (settings_view.cpp paints them, settings_actions.cpp handles
// them). Every one starts with kPrefix, which routes a click to handleSettingsClick; the
// hidden-devices list's IDs share it (hidden_ids.h).
namespace bexo::ui::settingsids {

inline constexpr char kPrefix[] = "cfg:";
inline constexpr char kBack[] = "cfg:back";  // the header's and the footer's back buttons

// The tab strip: "cfg:tab:N" for the three tabs, N from 0 (General, Alerts, System).
std::string tab(int index);
std::optional<int> parseTab(std::string_view id);  // 0, 1 or 2; none for anything else

// General.
inline constexpr char kBar[] = "cfg:bar";
inline constexpr char kCompact[] = "cfg:compact";
inline constexpr char kMonitorPrimary[] = "cfg:mon:primary";
inline constexpr char kMonitorAll[] = "cfg:mon:all";
inline constexpr char kMonitorNext[] = "cfg:mon:next";
inline constexpr char kResetBar[] = "cfg:resetbar";
// The theme and language segments: the prefix, then the value stored.
inline constexpr char kThemePrefix[] = "cfg:theme:";
inline constexpr char kThemeAuto[] = "cfg:theme:auto";
inline constexpr char kThemeDark[] = "cfg:theme:dark";
inline constexpr char kThemeLight[] = "cfg:theme:light";
inline constexpr char kLanguagePrefix[] = "cfg:lang:";
inline constexpr char kLanguageAuto[] = "cfg:lang:auto";
inline constexpr char kLanguagePT[] = "cfg:lang:pt";
inline constexpr char kLanguageEN[] = "cfg:lang:en";

// Alerts.
inline constexpr char kLowAlert[] = "cfg:lowalert";
inline constexpr char kLowDec[] = "cfg:lowdec";
inline constexpr char kLowInc[] = "cfg:lowinc";
inline constexpr char kFullAlert[] = "cfg:fullalert";
inline constexpr char kGameMode[] = "cfg:gamemode";

// System.
inline constexpr char kPollDec[] = "cfg:polldec";
inline constexpr char kPollInc[] = "cfg:pollinc";
inline constexpr char kOfflineDec[] = "cfg:offdec";
inline constexpr char kOfflineInc[] = "cfg:offinc";
inline constexpr char kSystemBattery[] = "cfg:sysbatt";
inline constexpr char kAutostart[] = "cfg:autostart";
inline constexpr char kOpenHidden[] = "cfg:openhidden";
inline constexpr char kUnpairedEarbuds[] = "cfg:unpaired";
inline constexpr char kAutoUpdate[] = "cfg:autoupd";
inline constexpr char kCheckUpdate[] = "cfg:checkupd";
inline constexpr char kInstall[] = "cfg:install";
inline constexpr char kUninstall[] = "cfg:uninstall";

// The footer.
inline constexpr char kOpenJSON[] = "cfg:json";
inline constexpr char kDiagnostics[] = "cfg:diag";

}  // namespace bexo::ui::settingsids
