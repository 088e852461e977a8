#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "battery/device.h"

// Earbuds that tell their battery in Bluetooth LE advertisements, made into one record per physical pair.
// Apple and Fast Pair earbuds change their advertised address about every fifteen minutes, so an address
// is no identity: the senders heard are grouped by what does not change (the model, the colour) and by
// continuity (a new address that starts where another went quiet, with the same levels), matched to the
// devices Windows has paired, and strangers' earbuds are left out unless the user asks for them.
namespace bexo::battery {

// Left bud, right bud and case, as one frame gives them; -1 is absent.
struct BudLevels {
    int Left = -1, Right = -1, Case = -1;
    bool LeftChg = false, RightChg = false, CaseChg = false;
    bool operator==(const BudLevels&) const = default;
    bool Any() const { return Left >= 0 || Right >= 0 || Case >= 0; }
    // The three levels alike, whatever the charging flags say.
    bool SameLevels(const BudLevels& o) const { return Left == o.Left && Right == o.Right && Case == o.Case; }
};

enum class EarbudKind : uint8_t { Apple, FastPair };
// "apple" or "fastpair": the middle part of the record ID.
std::string_view EarbudKindText(EarbudKind k);

// The signal strength Windows gives a sender that has gone out of range; a strength that could not be
// read counts the same.
inline constexpr int kNoSignal = -127;
// At or above this a sender is beside the computer, not across the office.
inline constexpr int kNearSignal = -60;
// A new address continues a pair that went quiet at most this long before it started.
inline constexpr Duration kEarbudContinuity = std::chrono::seconds(300);
// What a group remembers of its addresses, newest last.
inline constexpr size_t kMaxGroupAddresses = 4;
// Groups that are no paired device's, kept at most (the newest first); a train carriage is full of earbuds.
inline constexpr size_t kMaxStrangerGroups = 16;

// What one sender (one Bluetooth address) said, as the advertisement table holds it.
struct AdvertSighting {
    EarbudKind Kind = EarbudKind::Apple;
    std::string Address;     // 12 upper-case hexadecimal digits
    uint32_t Model = 0;      // Apple's model ID; Fast Pair's when the sender gave it; 0: not known
    int Colour = -1;         // Apple's colour byte; -1 where the frames carry none
    std::string Name;        // the advertised local name, or the decoder's
    BudLevels First;         // the levels of its first frame
    BudLevels Levels;        // of its last frame
    int Signal = kNoSignal;  // dBm of its last frame
    Time FirstHeardAt, LastHeardAt;
};

// A device Windows has paired, from the Bluetooth device tree.
struct PairedBluetooth {
    std::string Identity;     // its container ID text, or its lower-cased name: what follows "bt:" in its ID
    std::string Name;         // with the profile suffixes removed
    uint16_t AppleModel = 0;  // the product ID when the vendor is Apple (Bluetooth company 0x004C), else 0
    bool operator==(const PairedBluetooth&) const = default;
};

// One physical pair as the program remembers it between passes and runs (state.json, "earbuds").
struct EarbudGroup {
    uint32_t Model = 0;
    int Colour = -1;
    std::string Name;                      // the last advertised name
    std::string Paired;                    // the identity of the paired device it is; empty: none
    std::vector<std::string> Addresses;    // newest last, at most kMaxGroupAddresses
    int Left = -1, Right = -1, Case = -1;  // the last levels heard
    Time LastHeardAt;                      // of its newest frame
    bool operator==(const EarbudGroup&) const = default;
};

// Keyed by the group's record ID: "bleadv:", the kind, ":" and the group key, which is the paired device's
// identity once matched, otherwise the first address heard.
using EarbudGroups = std::map<std::string, EarbudGroup>;

// The record ID of a group key; the kind of a record ID (none for an ID that is no group's).
std::string EarbudRecordID(EarbudKind kind, std::string_view key);
std::optional<EarbudKind> EarbudKindOfID(std::string_view id);

// Whether earbuds that match no paired device are listed (near ones only): the user's choice, or when
// they have made none, only while no paired earbuds are known.
bool ShowsUnpairedEarbuds(std::optional<bool> setting, std::span<const PairedBluetooth> paired,
                          const EarbudGroups& groups);

struct EarbudPass {
    std::vector<DeviceBattery> Devices;
    // "bt:" IDs of paired devices whose record the advertisement speaks for: the pass drops them.
    std::set<std::string> Absorbed;
    bool ShowUnpaired = false;  // what the setting came to in this pass
    bool Changed = false;       // the groups changed and should be saved
};

// One pass over the senders heard in the last five minutes: each joins a group (its own, one it
// continues, or a new one), groups are matched to the paired devices, and the listed ones become
// records. Updates groups.
EarbudPass ResolveEarbuds(EarbudGroups& groups, std::span<const AdvertSighting> heard,
                          std::span<const PairedBluetooth> paired, std::optional<bool> showUnpaired, Time now,
                          int nearSignal = kNearSignal);

}  // namespace bexo::battery
