#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace bexo::config {

// A per-device map of the file, keyed by device ID, and a list of device IDs.
template <class T>
using IdMap = std::map<std::string, T>;
using IdList = std::vector<std::string>;

// Every setting of config.json, one row each, in file order. A row is all there is to a setting: it
// makes the member of `Config` with its default, the reading of its key with the load rule, its place
// and layout in the written file, and for a single value the setter `Store::Set<member>`.
//
//   VALUE(member, type, key, default, load rule, set rule)
//       A text, integer or switch, always written. A loaded value goes through the load rule once the
//       whole file is read, a value handed to the setter through the set rule (the rules are below).
//   LIST(member, type, key, element rule, written)
//       The list of device IDs or a per-device map. null empties it; every element read goes through
//       the element rule. Written `always`, or `ifAny` (only when it holds something). The setters of
//       these change one entry and are written by hand in the store.
//
// Keys match without regard to ASCII letter case; unknown keys are ignored.
// clang-format off
#define BEXO_CONFIG_SETTINGS(VALUE, LIST)                                                                             \
    /*    member              type         key                      default    load rule      set rule */             \
    VALUE(Language,           std::string, "language",              "auto",    keep,          keep)                   \
    VALUE(Theme,              std::string, "theme",                 "auto",    nonEmpty,                              \
          oneOf("auto", "dark", "light"))                                                                             \
    VALUE(PollIntervalSec,    int64_t,     "poll_interval_sec",     15,        atLeast(5),    clamped(5, 120))        \
    VALUE(LowBatteryAlert,    bool,        "low_battery_alert",     true,      keep,          keep)                   \
    VALUE(LowBatteryPercent,  int64_t,     "low_battery_percent",   20,        within(1, 50), clamped(5, 50))         \
    VALUE(FullChargeAlert,    bool,        "full_charge_alert",     true,      keep,          keep)                   \
    VALUE(GameModeSilence,    bool,        "game_mode_silence",     true,      keep,          keep)                   \
    VALUE(AutoCheckUpdates,   bool,        "auto_check_updates",    true,      keep,          keep)                   \
    VALUE(ShowSystemBattery,  bool,        "show_system_battery",   true,      keep,          keep)                   \
    VALUE(TaskbarWidget,      bool,        "taskbar_widget",        true,      keep,          keep)                   \
    VALUE(TaskbarCompact,     bool,        "taskbar_compact",       false,     keep,          keep)                   \
    VALUE(TaskbarMonitor,     std::string, "taskbar_monitor",       "primary", nonEmpty,      nonEmpty)               \
    /* -1: the default position */                                                                                    \
    VALUE(TaskbarWidgetX,     int64_t,     "taskbar_widget_x",      -1,        keep,          keep)                   \
    /* 0 or less: never hide */                                                                                       \
    VALUE(AutoHideOfflineMin, int64_t,     "auto_hide_offline_min", 15,        keep,          keep)                   \
    /*   member              type                key                 element rule   written */                        \
    LIST(DeviceOrder,        IdList,             "device_order",     keep,          ifAny)                            \
    LIST(CustomNames,        IdMap<std::string>, "custom_names",     keep,          always)                           \
    LIST(CustomIcons,        IdMap<std::string>, "custom_icons",     keep,          ifAny)                            \
    LIST(CustomBrands,       IdMap<std::string>, "custom_brands",    keep,          ifAny)                            \
    /* alias -> canonical ID */                                                                                       \
    LIST(DeviceLinks,        IdMap<std::string>, "device_links",     keep,          ifAny)                            \
    LIST(HiddenIDs,          IdMap<bool>,        "hidden_ids",       keep,          always)                           \
    LIST(BarExcludedIDs,     IdMap<bool>,        "bar_excluded_ids", keep,          always)                           \
    /* negative: muted */                                                                                             \
    LIST(AlertOverrides,     IdMap<int64_t>,     "alert_overrides",  alertOverride, ifAny)
// clang-format on

// Every user setting, in file order.
struct Config {
#define BEXO_CONFIG_VALUE_MEMBER(member, type, key, def, onLoad, onSet) type member = def;
#define BEXO_CONFIG_LIST_MEMBER(member, type, key, element, written) type member;
    BEXO_CONFIG_SETTINGS(BEXO_CONFIG_VALUE_MEMBER, BEXO_CONFIG_LIST_MEMBER)
#undef BEXO_CONFIG_VALUE_MEMBER
#undef BEXO_CONFIG_LIST_MEMBER

    bool operator==(const Config&) const = default;
};

// A stored per-device threshold brought into range on load: negative values mean muted and become -1,
// and a percentage is at most 50, the highest global threshold.
int64_t ClampAlertOverride(int64_t v);

// The low-battery threshold of a device: its override when it has one (negative: muted), otherwise the
// global threshold while low-battery alerts are on, otherwise -1 (no alert).
int64_t EffectiveAlertThreshold(const Config& cfg, const std::string& id);

// The file text of a configuration, exactly as the store saves it.
std::string Serialize(const Config& cfg);
// Parses config.json text over the defaults and applies the load rules. A text that is not JSON, or a
// known key with a value of the wrong type, is an error.
Result<Config> Parse(std::string_view text);

// The rules of the settings table. A value rule turns a value and the setting's default into the value
// kept; an element rule turns one element of a list; `always` and `ifAny` tell whether a list is written.
namespace rule {

// The value as it is: a rule that is never run.
struct Keep {};
inline constexpr Keep keep;

// The default in place of an empty text.
inline constexpr auto nonEmpty = [](std::string v, const std::string& def) { return v.empty() ? def : v; };

// The default in place of a number below lo.
constexpr auto atLeast(int64_t lo) {
    return [lo](int64_t v, int64_t def) { return v < lo ? def : v; };
}

// The default in place of a number outside lo..hi.
constexpr auto within(int64_t lo, int64_t hi) {
    return [lo, hi](int64_t v, int64_t def) { return v < lo || v > hi ? def : v; };
}

// The nearest of lo..hi.
constexpr auto clamped(int64_t lo, int64_t hi) {
    return [lo, hi](int64_t v, int64_t) { return std::clamp(v, lo, hi); };
}

// The default in place of any text but the given ones (compared exactly).
template <class... Texts>
constexpr auto oneOf(Texts... allowed) {
    return [=](std::string v, const std::string& def) { return ((v == allowed) || ...) ? v : def; };
}

// A per-device threshold is a percentage, or negative for muted; the alert arithmetic adds to it, so a
// hand-edited huge number is brought into range (ClampAlertOverride).
inline constexpr auto alertOverride = [](int64_t v) { return ClampAlertOverride(v); };

// A value rule over a member, in place; keep leaves it alone (and makes no default).
template <class T, class Rule, class Default>
void apply(T& value, Rule r, const Default& def) {
    value = r(std::move(value), T(def));
}
template <class T, class Default>
void apply(T&, Keep, const Default&) {}

inline constexpr auto always = [](const auto&) { return true; };
inline constexpr auto ifAny = [](const auto& list) { return !list.empty(); };

}  // namespace rule

}  // namespace bexo::config
