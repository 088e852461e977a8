#pragma once

// Which devices a pass asks, what it shows for the others, and what asking costs: every request Bexo
// sends to a wireless device wakes its radio, so a device that announces its changes by itself is asked
// only at connection, when it has been silent for long, or when the user looks; a device that never
// announces keeps the polling cadence, less often once its level has stood still for an hour.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/time.h"
#include "battery/device.h"

namespace bexo::battery {

// Why a pass runs, which decides whom it asks; requests that coalesce take the wider (later) scope.
enum class PassScope {
    Events,   // a device announced a change: nobody is asked, the news and the kept readings are shown
    Due,      // the timer, a settings change: only the devices whose time has come
    Devices,  // a device's detail opened: those devices, the others as Due
    All,      // start-up, the panel opened, refresh pressed: every device
};

struct PollTiming {
    // An announcing device silent this long is asked; each re-check that finds nothing new doubles the
    // wait, up to maxSilence.
    Duration longestSilence = std::chrono::minutes(10);
    Duration maxSilence = std::chrono::minutes(60);
    // A device that never announces, whose level has not moved for steadyAfter and that is not charging,
    // is asked at most every steadyPoll; the wait doubles with each further steadyAfter, up to
    // maxSteadyPoll, and is multiplied by the requests one reading costs (at most maxCost).
    Duration steadyAfter = std::chrono::hours(1);
    Duration steadyPoll = std::chrono::minutes(5);
    Duration maxSteadyPoll = std::chrono::minutes(20);
    uint32_t maxCost = 4;
};

// What was sent to a device and heard from it. Requests: writes and feature reports the device must
// answer. Events: reports the device sent by itself that the program used.
struct RadioCounts {
    uint32_t Requests = 0;
    uint32_t Events = 0;
    // Requests a receiver answered itself because the slot asked holds no device (counted on the
    // receiver's own ID, apart from its devices').
    uint32_t EmptySlot = 0;
    bool operator==(const RadioCounts&) const = default;
};

// Shared by the manager (which begins each pass), the sources (which ask it whom to read and tell it
// what they read) and the listeners (which hand it what devices announce). Thread-safe.
class PollPlan {
public:
    explicit PollPlan(PollTiming timing = {});

    // The manager, before the sources are asked. Before the first call every key is due (the one-shot
    // modes never call it).
    void BeginPass(Time now, PassScope scope, std::set<std::string> focusIDs = {});

    // Sources. A key names one thing a source asks (an interface, a receiver slot); the records it made
    // carry the IDs that focus and pushes name.
    // Whether the key is asked in this pass: always when it was never asked, or its kept records have
    // no level yet.
    bool Due(const std::string& key) const;
    // The records made when the key was last asked, with what was announced since applied.
    std::optional<std::vector<DeviceBattery>> Kept(const std::string& key) const;
    // The key was asked now and gave these records (none: nothing answered). announces: the device
    // sends its changes by itself and a listener hears it. cost: the requests that asking took; a device
    // that takes several is asked that many times less often once it stands still.
    void Asked(const std::string& key, std::vector<DeviceBattery> records, bool announces, uint32_t cost = 1);
    // The key is asked at the next pass (a device connected or went, a device arrived).
    void Forget(const std::string& key);
    void ForgetAll();
    // The key (or the key of the record with this ID) is due in the next pass whatever its scope: the
    // device said something that needs a reading.
    void AskSoon(const std::string& keyOrRecordID);

    // Listeners. A reading announced by the device that made the record; false when no kept record has
    // that ID. Counts an event.
    bool Push(const std::string& recordID, int64_t level, ChargeState state, bool approximate, Time at);
    // The device behind the record's link went down: its kept record goes offline with no level.
    bool MarkOffline(const std::string& recordID, Time at);

    // Counting, per ID and local calendar day.
    void CountRequests(const std::string& id, uint32_t n, Time at);
    void CountEmptySlot(const std::string& receiverID, uint32_t n, Time at);
    void CountEvent(const std::string& id, Time at);
    // Today's counts of one ID (zero on a new day).
    RadioCounts Today(const std::string& id, Time now) const;
    // Every ID counted today, by ID.
    std::map<std::string, RadioCounts> AllToday(Time now) const;
    // Since the plan was made, by ID (a simulated day may cross midnight).
    std::map<std::string, RadioCounts> Totals() const;

    const PollTiming& Timing() const { return timing_; }

private:
    struct Entry {
        std::vector<DeviceBattery> records;
        bool announces = false;
        Time askedAt;        // the last request
        Time heardAt;        // the last request or announcement
        Time changedAt;      // the last time a level or state differed from the one before
        Duration silence{};  // an announcing device's current wait
        uint32_t cost = 1;   // the requests the last reading took (at least 1)
    };
    bool dueLocked(const std::string& key, const Entry& e) const;
    // The entry and the kept record with this ID; nulls when none.
    std::pair<Entry*, DeviceBattery*> recordLocked(const std::string& recordID);
    void countLocked(const std::string& id, Time at, uint32_t RadioCounts::*field, uint32_t n);
    // The local day of an instant. A pass asks it once per device for the same instant, and asking the
    // system for the local time costs more than the rest of a count: the last answer is kept.
    int64_t dayOfLocked(Time t) const;

    PollTiming timing_;
    mutable std::mutex mu_;
    bool begun_ = false;
    Time now_;
    PassScope scope_ = PassScope::All;
    std::set<std::string> focus_;
    std::set<std::string> soon_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::string> keyOfRecord_;
    int64_t today_ = 0;
    mutable Time dayAskedFor_;
    mutable int64_t dayAnswer_ = 0;
    mutable bool dayAnswered_ = false;
    std::map<std::string, RadioCounts> todayCounts_, totals_;
};

}  // namespace bexo::battery
