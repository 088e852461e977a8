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

// Device kind: one of the nine values below, or empty when a source cannot tell.
using DeviceType = std::string;
inline constexpr std::string_view TypeMouse = "mouse";
inline constexpr std::string_view TypeHeadset = "headset";
inline constexpr std::string_view TypeEarbuds = "earbuds";
inline constexpr std::string_view TypeKeyboard = "keyboard";
inline constexpr std::string_view TypeGamepad = "gamepad";
inline constexpr std::string_view TypeSpeaker = "speaker";
inline constexpr std::string_view TypeStylus = "stylus";
inline constexpr std::string_view TypeLaptop = "laptop";
inline constexpr std::string_view TypeOther = "other";

// Charge state of one reading.
using ChargeState = std::string;
inline constexpr std::string_view StateCharging = "charging";        // on power, not yet full
inline constexpr std::string_view StateFull = "full";                // on power and full
inline constexpr std::string_view StateDischarging = "discharging";  // in use on battery
inline constexpr std::string_view StateSleeping = "sleeping";        // asleep; no fresh level
inline constexpr std::string_view StateOffline = "offline";          // known, not reachable now
inline constexpr std::string_view StateUnknown = "unknown";          // present, no level yet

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
// the reading has no level.
struct DeviceBattery {
    std::string ID;
    std::string Name;
    std::string Vendor;
    DeviceType Type;
    std::string Connection;
    int64_t Level = -1;
    int64_t LastKnown = -1;
    int64_t EstMinutes = 0;              // 0 or less: no estimate
    double DrainPctPerHr = 0;            // 0 or less: no rate yet
    std::vector<Sample> DischargeTrace;  // oldest first, at most 48
    std::vector<std::string> LinkedIDs;  // IDs linked to this canonical device, ascending
    bexo::Time LastChargedAt;
    bexo::Time ConfirmedAt;
    std::vector<SubBattery> SubBatteries;
    ChargeState State;
    uint16_t VoltageMV = 0;
    uint16_t VID = 0;
    uint16_t PID = 0;
    std::string Protocol;
    std::string Note;
    bexo::Time LastUpdated;
    // Earbuds heard in advertisements: the key that stays when their address changes (the paired
    // device's identity, or the first address heard); empty for every other source.
    std::string GroupKey;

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
    DeviceType Type;
    std::string Connection;
    bool operator==(const HiddenDeviceInfo&) const = default;
};

// The type when text is exactly one of the nine values (case-sensitive, untrimmed).
std::optional<DeviceType> ParseDeviceType(std::string_view text);
// The nine values in picker order.
std::span<const std::string_view> AllDeviceTypes();
// The lowest effective level among devices that have one (-1 when none), and whether any of those
// devices is charging.
std::pair<int64_t, bool> LowestEffectiveLevel(std::span<const DeviceBattery> devices);
// 0: has a level; 1: only a last known level; 2: neither, asleep or offline; 3: anything else.
int sortRank(const DeviceBattery& d);
std::vector<Sample> cloneSamples(std::span<const Sample> samples);

}  // namespace bexo::battery
