#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"

namespace bexo::battery {

// The device kinds in picker order, each with its text in files and outputs (status.json, state.json,
// the scan table, the icon choice in config.json): X(enumerator, text).
#define BEXO_DEVICE_TYPES(X) \
    X(Mouse, "mouse")        \
    X(Headset, "headset")    \
    X(Earbuds, "earbuds")    \
    X(Keyboard, "keyboard")  \
    X(Gamepad, "gamepad")    \
    X(Speaker, "speaker")    \
    X(Stylus, "stylus")      \
    X(Laptop, "laptop")      \
    X(Other, "other")

// The charge states of one reading, each with its text in status.json and the records:
// X(enumerator, text).
#define BEXO_CHARGE_STATES(X)                                    \
    X(Charging, "charging")       /* on power, not yet full */   \
    X(Full, "full")               /* on power and full */        \
    X(Discharging, "discharging") /* in use on battery */        \
    X(Sleeping, "sleeping")       /* asleep; no fresh level */   \
    X(Offline, "offline")         /* known, not reachable now */ \
    X(Unknown, "unknown")         /* present, no level yet */

#define BEXO_ENUMERATOR(name, text) name,

// Device kind: one of the nine, or None (empty text) when a source cannot tell.
enum class DeviceType : uint8_t { None, BEXO_DEVICE_TYPES(BEXO_ENUMERATOR) };

// Charge state of one reading: one of the six, or None (empty text) when the record was given none.
enum class ChargeState : uint8_t { None, BEXO_CHARGE_STATES(BEXO_ENUMERATOR) };

#undef BEXO_ENUMERATOR

#define BEXO_TEXT_CASE(name, text) \
    case name:                     \
        return text;

// The text of a type or state in files and outputs; empty for None.
constexpr std::string_view DeviceTypeText(DeviceType t) {
    using enum DeviceType;
    switch (t) {
        BEXO_DEVICE_TYPES(BEXO_TEXT_CASE)
        case None:
            break;
    }
    return {};
}
constexpr std::string_view ChargeStateText(ChargeState s) {
    using enum ChargeState;
    switch (s) {
        BEXO_CHARGE_STATES(BEXO_TEXT_CASE)
        case None:
            break;
    }
    return {};
}

#undef BEXO_TEXT_CASE

struct Sample {
    bexo::Time Time;
    int64_t Level = 0;
    bool operator==(const Sample&) const = default;
};

// A component battery: left or right earbud, the case.
struct SubBattery {
    std::string Label;
    int64_t Level = -1;
    bool Charging = false;
    bool operator==(const SubBattery&) const = default;
};

// One battery-powered device as seen in one refresh pass. Levels are whole percent 0 to 100; -1 means
// the reading has no level. Every member has its default, so a record can be written with designated
// initialisers naming only what it holds.
struct DeviceBattery {
    std::string ID{};
    std::string Name{};
    std::string Vendor{};
    DeviceType Type = DeviceType::None;
    std::string Connection{};
    int64_t Level = -1;
    int64_t LastKnown = -1;
    int64_t EstMinutes = 0;                // 0 or less: no estimate
    double DrainPctPerHr = 0;              // 0 or less: no rate yet
    std::vector<Sample> DischargeTrace{};  // oldest first, at most 48
    std::vector<std::string> LinkedIDs{};  // IDs linked to this canonical device, ascending
    bexo::Time LastChargedAt{};
    bexo::Time ConfirmedAt{};
    std::vector<SubBattery> SubBatteries{};
    ChargeState State = ChargeState::None;
    uint16_t VoltageMV = 0;
    bool Approximate = false;  // the level is a step the device reports (critical, low, good, full)
    uint16_t VID = 0;
    uint16_t PID = 0;
    std::string Protocol{};
    std::string Note{};
    bexo::Time LastUpdated{};
    // Earbuds heard in advertisements: the key that stays when their address changes (the paired
    // device's identity, or the first address heard); empty for every other source.
    std::string GroupKey{};
    // What reading the device cost today: requests sent to it and changes it announced by itself.
    uint32_t RequestsToday = 0;
    uint32_t EventsToday = 0;

    // Level when the reading has one, otherwise the last known level (which may be -1).
    int64_t EffectiveLevel() const { return Level >= 0 ? Level : LastKnown; }
    // The Portuguese status text shown in both interface languages.
    std::string StatusLabel() const;

    bool operator==(const DeviceBattery&) const = default;
};

// One entry of the hidden-devices list.
struct HiddenDeviceInfo {
    std::string ID;
    std::string Name;
    DeviceType Type = DeviceType::None;
    std::string Connection;
    bool operator==(const HiddenDeviceInfo&) const = default;
};

// The type whose text is exactly text (case-sensitive, untrimmed); nothing for any other text, the
// empty one included.
std::optional<DeviceType> ParseDeviceType(std::string_view text);
// The nine types in picker order (None is not one of them).
std::span<const DeviceType> AllDeviceTypes();
// The lowest effective level among devices that have one (-1 when none), and whether any of those
// devices is charging.
std::pair<int64_t, bool> LowestEffectiveLevel(std::span<const DeviceBattery> devices);
// 0: has a level; 1: only a last known level; 2: neither, asleep or offline; 3: anything else.
int sortRank(const DeviceBattery& d);
std::vector<Sample> cloneSamples(std::span<const Sample> samples);

}  // namespace bexo::battery
