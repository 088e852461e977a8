#include "battery/poll_plan.h"

#include <algorithm>

namespace bexo::battery {
namespace {

bool charging(const std::vector<DeviceBattery>& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const DeviceBattery& d) { return d.State == ChargeState::Charging; });
}

// Whether a reading differs from the one kept for the same ID in what the user sees.
bool differs(const std::vector<DeviceBattery>& before, const std::vector<DeviceBattery>& after) {
    if (before.size() != after.size()) return true;
    for (const DeviceBattery& a : after) {
        auto it = std::find_if(before.begin(), before.end(), [&](const DeviceBattery& b) { return b.ID == a.ID; });
        if (it == before.end() || it->Level != a.Level || it->State != a.State) return true;
    }
    return false;
}

}  // namespace

PollPlan::PollPlan(PollTiming timing) : timing_(timing) {}

int64_t PollPlan::dayOfLocked(Time t) const {
    if (dayAnswered_ && t == dayAskedFor_) return dayAnswer_;
    const int64_t local = t.Unix() + LocalUTCOffset(t);
    dayAnswer_ = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    dayAskedFor_ = t;
    dayAnswered_ = true;
    return dayAnswer_;
}

void PollPlan::BeginPass(Time now, PassScope scope, std::set<std::string> focusIDs) {
    std::lock_guard lock(mu_);
    begun_ = true;
    now_ = now;
    scope_ = scope;
    focus_ = std::move(focusIDs);
}

bool PollPlan::dueLocked(const std::string& key, const Entry& e) const {
    if (!begun_ || scope_ == PassScope::All || soon_.count(key)) return true;
    if (scope_ == PassScope::Devices && focus_.count(key)) return true;
    for (const DeviceBattery& d : e.records)
        if (soon_.count(d.ID) || (scope_ == PassScope::Devices && focus_.count(d.ID))) return true;
    if (scope_ == PassScope::Events) return false;
    if (e.announces) return now_.Sub(e.heardAt) >= e.silence;
    const Duration steady = now_.Sub(e.changedAt);
    if (charging(e.records) || steady < timing_.steadyAfter) return true;
    Duration wait = timing_.steadyPoll;
    for (int64_t hours = steady / timing_.steadyAfter; hours > 1 && wait < timing_.maxSteadyPoll; --hours)
        wait *= 2;
    return now_.Sub(e.askedAt) >= std::min(wait, timing_.maxSteadyPoll) * e.cost;
}

bool PollPlan::Due(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    return it == entries_.end() || dueLocked(key, it->second);
}

std::optional<std::vector<DeviceBattery>> PollPlan::Kept(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.records;
}

void PollPlan::Asked(const std::string& key, std::vector<DeviceBattery> records, bool announces, uint32_t cost) {
    std::lock_guard lock(mu_);
    auto [it, fresh] = entries_.try_emplace(key);
    Entry& e = it->second;
    // A re-check that finds what no announcement told has missed one: the next comes sooner.
    const bool changed = fresh || differs(e.records, records);
    if (changed || !e.announces || !announces) {
        e.silence = timing_.longestSilence;
    } else if (scope_ == PassScope::Due) {
        // A re-check that found nothing new: the device's own announcements are trusted for longer.
        e.silence = std::min(e.silence * 2, timing_.maxSilence);
    }
    if (changed) e.changedAt = now_;
    e.askedAt = e.heardAt = now_;
    e.announces = announces;
    e.cost = std::clamp<uint32_t>(cost, 1, timing_.maxCost);
    soon_.erase(key);
    for (const DeviceBattery& d : e.records)
        keyOfRecord_.erase(d.ID);
    e.records = std::move(records);
    for (const DeviceBattery& d : e.records)
        soon_.erase(d.ID);
    for (const DeviceBattery& d : e.records)
        keyOfRecord_[d.ID] = key;
}

void PollPlan::Forget(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    for (const DeviceBattery& d : it->second.records)
        keyOfRecord_.erase(d.ID);
    entries_.erase(it);
}

void PollPlan::AskSoon(const std::string& keyOrRecordID) {
    std::lock_guard lock(mu_);
    soon_.insert(keyOrRecordID);
}

void PollPlan::ForgetAll() {
    std::lock_guard lock(mu_);
    entries_.clear();
    keyOfRecord_.clear();
}

std::pair<PollPlan::Entry*, DeviceBattery*> PollPlan::recordLocked(const std::string& recordID) {
    auto k = keyOfRecord_.find(recordID);
    if (k == keyOfRecord_.end()) return {nullptr, nullptr};
    Entry& e = entries_.at(k->second);
    auto d = std::find_if(e.records.begin(), e.records.end(), [&](const auto& r) { return r.ID == recordID; });
    if (d == e.records.end()) return {nullptr, nullptr};
    return {&e, &*d};
}

bool PollPlan::Push(const std::string& recordID, int64_t level, ChargeState state, bool approximate, Time at) {
    {
        std::lock_guard lock(mu_);
        auto [e, d] = recordLocked(recordID);
        if (!d) return false;
        if (d->Level != level || d->State != state) e->changedAt = at;
        d->Level = level;
        if (level >= 0) d->LastKnown = level;
        d->State = state;
        d->Approximate = approximate;
        d->LastUpdated = at;
        // The device keeps its word: the silence counts from this news, at the wait reached so far.
        e->heardAt = at;
    }
    CountEvent(recordID, at);
    return true;
}

bool PollPlan::MarkOffline(const std::string& recordID, Time at) {
    {
        std::lock_guard lock(mu_);
        auto [e, d] = recordLocked(recordID);
        if (!d) return false;
        if (d->State != ChargeState::Offline) e->changedAt = at;
        d->Level = -1;
        d->State = ChargeState::Offline;
        d->VoltageMV = 0;
        d->LastUpdated = at;
        e->heardAt = at;
        e->silence = timing_.longestSilence;
    }
    CountEvent(recordID, at);
    return true;
}

void PollPlan::countLocked(const std::string& id, Time at, uint32_t RadioCounts::*field, uint32_t n) {
    if (const int64_t day = dayOfLocked(at); day != today_) {
        today_ = day;
        todayCounts_.clear();
    }
    todayCounts_[id].*field += n;
    totals_[id].*field += n;
}

void PollPlan::CountRequests(const std::string& id, uint32_t n, Time at) {
    if (n == 0) return;
    std::lock_guard lock(mu_);
    countLocked(id, at, &RadioCounts::Requests, n);
}

void PollPlan::CountEmptySlot(const std::string& receiverID, uint32_t n, Time at) {
    if (n == 0) return;
    std::lock_guard lock(mu_);
    countLocked(receiverID, at, &RadioCounts::EmptySlot, n);
}

void PollPlan::CountEvent(const std::string& id, Time at) {
    std::lock_guard lock(mu_);
    countLocked(id, at, &RadioCounts::Events, 1);
}

RadioCounts PollPlan::Today(const std::string& id, Time now) const {
    std::lock_guard lock(mu_);
    if (dayOfLocked(now) != today_) return {};
    auto it = todayCounts_.find(id);
    return it == todayCounts_.end() ? RadioCounts{} : it->second;
}

std::map<std::string, RadioCounts> PollPlan::AllToday(Time now) const {
    std::lock_guard lock(mu_);
    if (dayOfLocked(now) != today_) return {};
    return todayCounts_;
}

std::map<std::string, RadioCounts> PollPlan::Totals() const {
    std::lock_guard lock(mu_);
    return totals_;
}

}  // namespace bexo::battery
