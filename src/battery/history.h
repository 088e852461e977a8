#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "battery/device.h"
#include "battery/earbuds.h"

// Per-device history kept in state.json: last known level, last seen, active and charged times, a
// short discharge trace and the smoothed drain rate, with the estimates and texts built on them.
namespace bexo::battery {

inline constexpr size_t kMaxTraceSamples = 48;

struct PersistedDevice {
    std::string Name;
    DeviceType Type = DeviceType::None;
    std::string Connection;
    int64_t LastKnown = -1;
    Time LastSeenAt;                     // last reading with a level
    Time LastActiveAt;                   // refreshed at most every 2 minutes while levels arrive, and on a level change
    Time LastChargedAt;                  // last time charging, or a jump of 25 points, was seen
    bool CycleFromCharge = false;        // the trace started at a charge
    double DrainPctPerHr = 0;            // 0: not measured yet
    std::vector<Sample> DischargeTrace;  // oldest first, at most kMaxTraceSamples
    bool operator==(const PersistedDevice&) const = default;
};

struct SampleOutcome {
    int64_t LastKnown = -1;
    int64_t EstMinutes = -1;
    double DrainPctPerHr = 0;
    std::vector<Sample> Trace;
    Time LastChargedAt;
    Time LastActiveAt;
    bool Changed = false;  // the history changed and should be saved
};

// Keyed by device ID. Callers serialise access (the manager's write lock).
struct StateFile {
    std::map<std::string, PersistedDevice> Devices;
    // The earbud pairs heard in advertisements, by record ID, so that a pair keeps its ID when its
    // address changes, also across runs.
    EarbudGroups Earbuds;

    // Stores a non-empty name and connection and a type other than None; returns whether the entry changed.
    bool recordMeta(const std::string& id, const std::string& name, DeviceType type, const std::string& connection);
    // Folds one reading taken at now into the history.
    SampleOutcome recordSample(const std::string& id, int64_t level, ChargeState state, Time now);
    // The same two on an entry already found (a pass records both for each device, and finding an ID
    // among many that share their first characters is a good part of the cost).
    static bool recordMeta(PersistedDevice& e, const std::string& name, DeviceType type, const std::string& connection);
    static SampleOutcome recordSample(PersistedDevice& e, int64_t level, ChargeState state, Time now);

    bool operator==(const StateFile&) const = default;
};

// Reads state.json text. Not JSON, not an object, or a value of the wrong type is an error; values
// outside their range are repaired (see the definition).
Result<StateFile> ParseStateFile(std::string_view text);
// The file text exactly as saveStateFile writes it.
std::string SerializeStateFile(const StateFile& file);
// state.json in dir as read at start. Unread: the file is there but could not be read (another program
// holds it, no permission), so nothing may be written over it until it has been read. A file that does
// not parse, or is beyond the size cap, is kept as state.json.bad at once and the history starts empty.
struct LoadedState {
    StateFile File;
    bool Unread = false;
};
LoadedState readStateFile(const std::string& dir);
// readStateFile's history alone.
StateFile loadStateFile(const std::string& dir);
// Folds the history read from the file into the one kept since the start: entries only the file has
// are taken whole; for the others, ours wins and the file fills in what ours has not learnt yet. The
// same for the earbud pairs, taken whole when only the file has them.
void MergeStateFile(StateFile& mine, const StateFile& disk);
// Replaces state.json in dir atomically. Nothing for an empty dir or an empty file (no history, no earbuds); errors
// ignored.
void saveStateFile(const std::string& dir, const StateFile& file);
// The same with the text already made (SerializeStateFile), for writing outside the manager's lock.
void writeStateFile(const std::string& dir, const std::string& text);

// Minutes left at the given drain rate, or -1.
int64_t estimateRemainingMinutes(int64_t level, double drainPctPerHr);
// "~45m", "~1.5h", "~20h"; empty below one minute.
std::string FormatETA(int64_t minutes);
// "Charged 3h ago" in the current language; empty when never charged or in the future.
std::string FormatSinceCharge(Time chargedAt, Time now);
// "fresh", "delayed", "stale" or "unknown".
std::string ClassifyFreshness(Time confirmedAt, Time now, Duration interval);

}  // namespace bexo::battery
