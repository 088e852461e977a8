#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "battery/brands.h"
#include "i18n/i18n.h"

namespace bexo::config {
class Store;
}

// Helpers of the device detail screen, the inline rename and the device menus.
namespace bexo::ui {

// Compact duration of a trace ("45m", "1h 30m", "10h", "2d 3h"); "" under one minute.
std::string formatTraceDuration(Duration d);
// Age of the last confirmed reading ("Just now", "12s ago", ...); "" when it was never confirmed.
std::string formatConfirmedAge(Time confirmed, Time now, const i18n::Catalogue& cat);
// The catalogue's name of a device type; None is "Other".
std::string_view deviceTypeLabel(battery::DeviceType type, const i18n::Catalogue& cat);
// A sample time on the curve's axis: "HH:MM", or "DD/MM HH:MM" with the date, at the given offset east
// of UTC.
std::string formatTraceTime(Time t, bool withDate, int utcOffsetSeconds);

// The values of the four statistics cells (drain, last charge, voltage and age, protocol); "" where
// nothing can be shown.
std::array<std::string, 4> detailStatValues(const battery::DeviceBattery& d, Time now, const i18n::Catalogue& cat);
// What reading the device cost today, shown under its protocol; empty when nothing was sent or heard.
std::string detailRadioCounts(const battery::DeviceBattery& d, const i18n::Catalogue& cat);
// The time labels under the curve, left to right: first and last sample, with the middle one between
// them from a span of ten minutes. offset gives the local zone's offset east of UTC at an instant.
std::vector<std::string> traceTimeLabels(std::span<const battery::Sample> trace, int (*offset)(Time));

// One quick-action button of the detail screen.
struct quickAction {
    std::string ID;  // detailids::action(VERB, INDEX)
    std::string Label;
    bool Active = false;  // drawn in the accent style
    bool Danger = false;  // red while hovered
};
std::vector<quickAction> detailQuickActions(const battery::DeviceBattery& d, int index, const config::Store* store,
                                            const i18n::Catalogue& cat);

// Every brand, ordered by its lower-cased label.
std::vector<battery::BrandInfo> sortedBrandsList();

// Command identifiers of the device menus (the row menu and the single-purpose menus share them).
inline constexpr uint32_t kCmdShowOnBar = 2001;
inline constexpr uint32_t kCmdRename = 2003;
inline constexpr uint32_t kCmdHide = 2004;
inline constexpr uint32_t kCmdUnlink = 2005;
inline constexpr uint32_t kCmdThresholdDefault = 3000;  // 3010, 3015, 3020, 3030: 3000 + percent
inline constexpr uint32_t kCmdMuteAlerts = 3099;
inline constexpr uint32_t kCmdIconAutomatic = 4000;  // 4001 ... 4009: the device types in picker order
inline constexpr uint32_t kCmdLinkFirst = 5000;      // 5000 + candidate index
inline constexpr uint32_t kCmdBrandAutomatic = 6000;
inline constexpr uint32_t kCmdNoBrand = 6001;
inline constexpr uint32_t kCmdBrandFirst = 6010;  // 6010 + index in sortedBrandsList
inline constexpr int kThresholdChoices[] = {10, 15, 20, 30};

// Longest custom name the editor builds, in code points.
inline constexpr size_t kRenameMaxRunes = 48;

}  // namespace bexo::ui
