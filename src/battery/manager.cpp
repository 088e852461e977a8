#include "battery/manager.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <numeric>
#include <string_view>

#include "base/unicode.h"
#include "battery/merge.h"
#include "battery/status.h"
#include "config/store.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

std::string lowerTrim(std::string_view s) {
    return unicode::ToLower(unicode::TrimSpace(s));
}

void append(std::vector<DeviceBattery>& out, std::vector<DeviceBattery>&& more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Hand-edited settings may hold absurd numbers; capping the auto-hide time at a year keeps its
// arithmetic in range.
constexpr int64_t kMaxAutoHideMin = 366 * 24 * 60;

}  // namespace

Manager::Manager(config::Store* store, ManagerDeps deps)
    : cfg_(store),
      deps_(std::move(deps)),
      historyDir_(store && deps_.persistHistory ? store->Dir() : std::string()),
      statusPath_(deps_.statusPath ? *deps_.statusPath : StatusSnapshotPath()),
      plan_(deps_.sources.Plan ? deps_.sources.Plan : std::make_shared<PollPlan>()) {
    LoadedState loaded = readStateFile(historyDir_);
    stateFile_ = std::move(loaded.File);
    historyUnread_ = loaded.Unread;
}

Manager::~Manager() {
    std::unique_lock lock(lifecycleMu_);
    const bool running = loopThread_.joinable();
    lock.unlock();
    if (running) Stop();
}

std::unique_ptr<Manager> NewDemoManager(config::Store& store) {
    ManagerDeps deps;
    deps.sources = DemoSources();
    deps.persistHistory = false;
    return std::make_unique<Manager>(&store, std::move(deps));
}

void Manager::SetCallbacks(UpdateFn onUpdate, LowAlertFn onLowAlert, FullAlertFn onFullAlert) {
    std::unique_lock lock(mu_);
    onUpdate_ = std::move(onUpdate);
    onLowAlert_ = std::move(onLowAlert);
    onFullAlert_ = std::move(onFullAlert);
}

std::string Manager::canonical(const std::string& id) const {
    return cfg_ ? cfg_->ResolveCanonicalID(id) : id;
}

// Asks every source in the pass's order, without the manager's lock: a pass may take seconds.
std::vector<DeviceBattery> Manager::collect(const config::Config& cfg, Time now, bool& earbudsChanged) {
    const Sources& s = deps_.sources;
    std::vector<DeviceBattery> out;
    std::vector<hid::DeviceInfo> hidDevices;
    if (s.EnumerateHID) {
        // Failure lines and errors belong to the diagnostics; a pass just has fewer devices.
        if (auto en = s.EnumerateHID()) hidDevices = std::move(en->Devices);
    }
    ClaimedSet claimed;
    if (s.ScanVendorDrivers) {
        VendorScan v = s.ScanVendorDrivers(hidDevices);
        append(out, std::move(v.Devices));
        claimed = std::move(v.Claimed);
    }
    if (s.ScanGenericHID) append(out, s.ScanGenericHID(hidDevices, claimed));
    if (s.ReadXInput) append(out, s.ReadXInput());

    // A Bluetooth record of a device that a HID protocol already read is the same device over its other
    // link; the user's explicit links are handled by merging instead.
    // The names are gathered at the first Bluetooth record, so a pass without one spends nothing on them.
    std::set<std::string> names, dualNames, seen;
    bool gathered = false;
    const size_t hidCount = out.size();
    auto duplicate = [&](const DeviceBattery& d) {
        if (!gathered) {
            for (size_t i = 0; i < hidCount; ++i) {
                names.insert(lowerTrim(out[i].Name));
                if (std::string n = NormalizeDualModeName(out[i].Name); !n.empty()) dualNames.insert(std::move(n));
            }
            gathered = true;
        }
        if (canonical(d.ID) != d.ID) return false;
        if (names.count(lowerTrim(d.Name))) return true;
        const std::string n = NormalizeDualModeName(d.Name);
        return !n.empty() && dualNames.count(n) > 0;
    };
    // Earbuds heard in advertisements become one record per pair. A paired pair's own Bluetooth record
    // gives way to the advertisement's, which tells each bud and the case. The paired devices are read
    // in every pass, so the settings can show what the automatic rule makes of them.
    EarbudPass earbuds;
    if (s.ReadBLEAdvertisements) {
        const std::vector<AdvertSighting> heard = s.ReadBLEAdvertisements(now);
        const std::vector<PairedBluetooth> paired =
            s.ReadPairedBluetooth ? s.ReadPairedBluetooth() : std::vector<PairedBluetooth>{};
        std::unique_lock lock(mu_);
        if (!heard.empty() || !stateFile_.Earbuds.empty()) {
            earbuds = ResolveEarbuds(stateFile_.Earbuds, heard, paired, cfg.ShowUnpairedEarbuds, now);
            earbudsChanged = earbuds.Changed;
        } else {
            earbuds.ShowUnpaired = battery::ShowsUnpairedEarbuds(cfg.ShowUnpairedEarbuds, paired, stateFile_.Earbuds);
        }
        showUnpaired_ = earbuds.ShowUnpaired;
    }
    if (s.ReadBluetoothPnP) {
        for (auto& d : s.ReadBluetoothPnP()) {
            if (earbuds.Absorbed.count(d.ID) || duplicate(d)) continue;
            seen.insert(d.ID);
            out.push_back(std::move(d));
        }
    }
    if (s.ReadBLEGATT) {
        for (auto& d : s.ReadBLEGATT()) {
            if (seen.count(d.ID) || earbuds.Absorbed.count(d.ID) || duplicate(d)) continue;
            seen.insert(d.ID);
            out.push_back(std::move(d));
        }
    }
    for (auto& d : earbuds.Devices) {
        if (!seen.insert(d.ID).second) continue;
        out.push_back(std::move(d));
    }
    if (s.ReadFleet) {
        for (auto& d : s.ReadFleet(now)) {
            if (!seen.insert(d.ID).second) continue;
            out.push_back(std::move(d));
        }
    }
    if (cfg.ShowSystemBattery && s.ReadSystemBattery) append(out, s.ReadSystemBattery());
    return out;
}

void Manager::applyAlerts(const config::Config& cfg, const DeviceBattery& d, Time now, std::vector<LowAlertEvent>& low,
                          std::vector<DeviceBattery>& full) {
    const std::string& id = d.ID;
    const bool onPower = d.State == ChargeState::Charging || d.State == ChargeState::Full;
    if (onPower) snoozedUntil_.erase(id);
    int64_t threshold = config::EffectiveAlertThreshold(cfg, id);
    if (auto it = snoozedUntil_.find(id); it != snoozedUntil_.end()) {
        if (now.Before(it->second))
            threshold = -1;
        else
            snoozedUntil_.erase(it);
    }
    AlertMemory& mem = alertMemory_[id];
    if (AlertTier tier = EvaluateLowAlert(threshold, &mem.latch, d); tier != AlertNone) low.push_back({d, tier});

    // A full-charge event needs a charge seen below 100 % first, so a device first seen full stays quiet.
    if (d.State == ChargeState::Charging && d.Level < 100) {
        mem.wasCharging = true;
        mem.alertedFull = false;
    } else if (cfg.FullChargeAlert &&
               (d.State == ChargeState::Full || (d.State == ChargeState::Charging && d.Level >= 100))) {
        if (mem.wasCharging && !mem.alertedFull) {
            mem.alertedFull = true;
            mem.wasCharging = false;
            full.push_back(d);
        }
    } else if (d.State == ChargeState::Discharging && d.Level >= 0 && d.Level <= 95) {
        mem.wasCharging = false;
        mem.alertedFull = false;
    }
}

// The saved order first (an ID listed twice counts at its last place), then devices with a level before
// those with only a last known one, then by name. Stable, so equal devices keep their place. The devices
// are list[i] for i in kept; each is moved once, into its place in the result.
std::vector<DeviceBattery> Manager::sortDevices(std::vector<DeviceBattery>& list, const std::vector<size_t>& kept,
                                                const std::vector<std::string>& order) const {
    std::map<std::string_view, size_t> position;
    for (size_t i = 0; i < order.size(); ++i)
        position[order[i]] = i;
    constexpr size_t unlisted = std::numeric_limits<size_t>::max();
    struct Key {
        size_t position;
        int rank;
        std::string name;  // lowered; only an unlisted device is ever compared by name
    };
    std::vector<Key> keys(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        const DeviceBattery& d = list[kept[k]];
        auto it = position.find(d.ID);
        keys[k].position = it != position.end() ? it->second : unlisted;
        if (keys[k].position == unlisted) {
            keys[k].rank = sortRank(d);
            keys[k].name = unicode::ToLower(d.Name);
        }
    }
    // The keys stay where they are; only their indices move while sorting.
    std::vector<size_t> at(kept.size());
    std::iota(at.begin(), at.end(), size_t{0});
    std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.position != y.position) return x.position < y.position;
        if (x.position != unlisted) return false;
        if (x.rank != y.rank) return x.rank < y.rank;
        return x.name < y.name;
    });
    std::vector<DeviceBattery> sorted;
    sorted.reserve(at.size());
    for (size_t k : at)
        sorted.push_back(std::move(list[kept[k]]));
    return sorted;
}

std::vector<DeviceBattery> Manager::Refresh(PassScope scope, std::set<std::string> focusIDs) {
    std::lock_guard pass(passMu_);
    // A state.json that could not be read at start is tried again before each pass, and never replaced
    // before it has been read: its history joins what was recorded since.
    std::optional<StateFile> disk;
    if (historyUnread_) {
        LoadedState again = readStateFile(historyDir_);
        if (!again.Unread) {
            disk = std::move(again.File);
            historyUnread_ = false;
        }
    }
    // Joined before the sources are read, so that the earbuds heard in this pass find their groups.
    bool historyMerged = false;
    if (disk) {
        std::unique_lock lock(mu_);
        MergeStateFile(stateFile_, *disk);
        historyMerged = true;
    }
    const config::Config cfg = cfg_ ? cfg_->Get() : config::Config{};
    const Time now = deps_.clock->Now();
    // A merged record stands for its linked IDs too: a detail opened on it asks them all.
    if (scope == PassScope::Devices) {
        std::shared_lock lock(mu_);
        for (const DeviceBattery& d : devices_)
            if (focusIDs.count(d.ID)) focusIDs.insert(d.LinkedIDs.begin(), d.LinkedIDs.end());
    }
    plan_->BeginPass(now, scope, std::move(focusIDs));
    bool earbudsChanged = false;
    std::vector<DeviceBattery> merged = MergeDualModeDevices(collect(cfg, now, earbudsChanged), cfg_);
    // The dock of a controller that XInput already reports adds nothing while it has no level.
    const bool hasXInput =
        std::any_of(merged.begin(), merged.end(), [](const auto& d) { return d.Protocol == "XInput"; });

    std::vector<DeviceBattery> result;
    std::vector<size_t> kept;  // the devices of merged that are published, in its order
    kept.reserve(merged.size());
    std::vector<LowAlertEvent> lowEvents;
    std::vector<DeviceBattery> fullEvents;
    UpdateFn onUpdate;
    LowAlertFn onLow;
    FullAlertFn onFull;
    std::string historyText;
    {
        std::unique_lock lock(mu_);
        bool historyChanged = earbudsChanged || historyMerged;
        for (size_t i = 0; i < merged.size(); ++i) {
            DeviceBattery& d = merged[i];
            // Hidden devices still keep their history name, so the hidden list shows what the source says.
            // Found once for both records (a device without an ID gets no entry from its metadata).
            PersistedDevice* entry = d.ID.empty() ? nullptr : &stateFile_.Devices.try_emplace(d.ID).first->second;
            if (entry) historyChanged |= StateFile::recordMeta(*entry, d.Name, d.Type, d.Connection);
            if (auto it = cfg.HiddenIDs.find(d.ID); it != cfg.HiddenIDs.end() && it->second) continue;
            if (hasXInput && d.Protocol == "8BitDo 2.4G" && d.Level < 0) continue;
            if (auto it = cfg.CustomNames.find(d.ID); it != cfg.CustomNames.end()) {
                const std::string_view name = unicode::TrimSpace(it->second);
                if (!name.empty()) d.Name = std::string(name);
            }
            if (auto it = cfg.CustomIcons.find(d.ID); it != cfg.CustomIcons.end()) {
                if (auto t = ParseDeviceType(it->second)) d.Type = *t;
            }

            SampleOutcome out = entry ? StateFile::recordSample(*entry, d.Level, d.State, now)
                                      : stateFile_.recordSample(d.ID, d.Level, d.State, now);
            historyChanged |= out.Changed;
            if (out.LastKnown >= 0) d.LastKnown = out.LastKnown;
            if (d.EstMinutes < 1 && out.EstMinutes > 0) d.EstMinutes = out.EstMinutes;
            if (d.DrainPctPerHr <= 0 && out.DrainPctPerHr > 0) d.DrainPctPerHr = out.DrainPctPerHr;
            if (d.DischargeTrace.empty()) d.DischargeTrace = std::move(out.Trace);
            if (!out.LastChargedAt.IsZero()) d.LastChargedAt = out.LastChargedAt;
            if (d.Level >= 0)
                d.ConfirmedAt = now;
            else if (!out.LastActiveAt.IsZero())
                d.ConfirmedAt = out.LastActiveAt;

            // A device silent for long enough leaves the list until it reports again.
            if (d.Level < 0) {
                if (cfg.AutoHideOfflineMin > 0 &&
                    (d.State == ChargeState::Offline || d.State == ChargeState::Sleeping)) {
                    Time ref = out.LastActiveAt;
                    if (ref.IsZero()) ref = firstSeenOffline_.try_emplace(d.ID, now).first->second;
                    const int64_t limitSec = std::min<int64_t>(cfg.AutoHideOfflineMin, kMaxAutoHideMin) * 60;
                    if (std::chrono::duration_cast<std::chrono::seconds>(now.Sub(ref)).count() >= limitSec) continue;
                }
            } else {
                firstSeenOffline_.erase(d.ID);
            }

            RadioCounts counts = plan_->Today(d.ID, now);
            for (const std::string& linked : d.LinkedIDs) {
                if (linked == d.ID) continue;
                const RadioCounts more = plan_->Today(linked, now);
                counts.Requests += more.Requests;
                counts.Events += more.Events;
            }
            d.RequestsToday = counts.Requests;
            d.EventsToday = counts.Events;

            applyAlerts(cfg, d, now, lowEvents, fullEvents);
            kept.push_back(i);
        }
        // Only the text is made here; the disk is written after the lock is released, so a window reading
        // the snapshot never waits for it.
        if (historyChanged && !historyDir_.empty() && (!stateFile_.Devices.empty() || !stateFile_.Earbuds.empty()))
            historyText = SerializeStateFile(stateFile_);

        // The order as it is now, not as it was when the pass began: a Reorder made while the sources
        // were asked must hold.
        if (pendingOrder_)
            result = sortDevices(merged, kept, *pendingOrder_);
        else
            result = sortDevices(merged, kept, cfg_ ? cfg_->Get().DeviceOrder : cfg.DeviceOrder);
        devices_ = result;
        lastScan_ = now;
        onUpdate = onUpdate_;
        onLow = onLowAlert_;
        onFull = onFullAlert_;
    }

    // A failed save is retried by the next pass that changes the history.
    if (!historyText.empty() && !historyUnread_) writeStateFile(historyDir_, historyText);

    // Status bars read this file; a failed write keeps the previous one and the next pass tries again.
    (void)WriteStatusSnapshotAtomic(
        statusPath_, BuildStatusSnapshot(result, "snapshot", cfg.LowBatteryPercent, cfg.PollIntervalSec, now));

    // Events go out in the order of the published list (a pass seldom has more than one to order).
    if (lowEvents.size() > 1 || fullEvents.size() > 1) {
        std::map<std::string_view, size_t> position;
        for (size_t i = 0; i < result.size(); ++i)
            position.try_emplace(result[i].ID, i);
        auto at = [&](const DeviceBattery& d) { return position[d.ID]; };
        std::stable_sort(lowEvents.begin(), lowEvents.end(),
                         [&](const auto& a, const auto& b) { return at(a.Device) < at(b.Device); });
        std::stable_sort(fullEvents.begin(), fullEvents.end(),
                         [&](const auto& a, const auto& b) { return at(a) < at(b); });
    }
    if (onUpdate) onUpdate(result);
    if (onLow)
        for (const auto& e : lowEvents)
            onLow(e.Device, e.Tier);
    if (onFull)
        for (const auto& d : fullEvents)
            onFull(d);
    return result;
}

Manager::SnapshotResult Manager::Snapshot() const {
    std::shared_lock lock(mu_);
    return {devices_, lastScan_};
}

std::vector<HiddenDeviceInfo> Manager::HiddenDevices() const {
    if (!cfg_) return {};
    const config::Config cfg = cfg_->Get();
    if (cfg.HiddenIDs.empty()) return {};
    std::vector<HiddenDeviceInfo> out;
    {
        std::shared_lock lock(mu_);
        for (const auto& [id, hidden] : cfg.HiddenIDs) {
            if (!hidden) continue;
            HiddenDeviceInfo e{id, id, DeviceType::Other, ""};
            if (auto it = stateFile_.Devices.find(id); it != stateFile_.Devices.end()) {
                const std::string_view name = unicode::TrimSpace(it->second.Name);
                if (!name.empty()) e.Name = std::string(name);
                if (it->second.Type != DeviceType::None) e.Type = it->second.Type;
                e.Connection = it->second.Connection;
            }
            if (auto it = cfg.CustomNames.find(id); it != cfg.CustomNames.end()) {
                const std::string_view name = unicode::TrimSpace(it->second);
                if (!name.empty()) e.Name = std::string(name);
            }
            if (auto it = cfg.CustomIcons.find(id); it != cfg.CustomIcons.end()) {
                if (auto t = ParseDeviceType(it->second)) e.Type = *t;
            }
            out.push_back(std::move(e));
        }
    }
    std::vector<std::pair<std::string, size_t>> keys;
    for (size_t i = 0; i < out.size(); ++i)
        keys.emplace_back(unicode::ToLower(out[i].Name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return out[a.second].ID < out[b.second].ID;
    });
    std::vector<HiddenDeviceInfo> sorted;
    for (const auto& k : keys)
        sorted.push_back(std::move(out[k.second]));
    return sorted;
}

void Manager::Reorder(int from, int to) {
    std::vector<std::string> ids;
    std::vector<DeviceBattery> copy;
    UpdateFn onUpdate;
    {
        std::unique_lock lock(mu_);
        const int n = static_cast<int>(devices_.size());
        if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
        DeviceBattery moved = std::move(devices_[from]);
        devices_.erase(devices_.begin() + from);
        devices_.insert(devices_.begin() + to, std::move(moved));
        for (const auto& d : devices_)
            ids.push_back(d.ID);
        copy = devices_;
        onUpdate = onUpdate_;
        if (cfg_) pendingOrder_ = ids;
    }
    // Saved after the lock is released: the store never waits on the manager. A failed save still
    // leaves the order in the store's memory, and so the list reordered.
    if (cfg_) {
        (void)cfg_->SetDeviceOrder(ids);
        std::unique_lock lock(mu_);
        if (pendingOrder_ == ids) pendingOrder_.reset();
    }
    if (onUpdate) onUpdate(copy);
}

void Manager::Start() {
    std::lock_guard life(lifecycleMu_);
    if (loopThread_.joinable() || wake_.IsClosed()) return;
    {
        std::unique_lock lock(mu_);
        refreshPolicy_ = RefreshPolicy{RefreshStartup, 0, {}, {}};
    }
    // Sources without a listener or a watcher (the demonstration fleet) start none.
    std::unique_ptr<BackgroundSource> listener, watcher;
    // What the listener and the watcher report needs no request: the sources have it (an announced
    // level, an advertisement), and the pass that shows it asks only what they name.
    if (deps_.sources.StartHIDListener) listener = deps_.sources.StartHIDListener([this] { TriggerEvents(); });
    if (deps_.sources.StartBLEWatcher) watcher = deps_.sources.StartBLEWatcher([this] { TriggerEvents(); });
    {
        std::unique_lock lock(mu_);
        hidListener_ = std::move(listener);
        bleWatcher_ = std::move(watcher);
    }
    loopThread_ = std::thread([this] { loop(); });
}

void Manager::loop() {
    // The first pass asks every device; later ones what is due, or what was asked for.
    PassScope scope = PassScope::All;
    std::set<std::string> focus;
    for (;;) {
        const std::vector<DeviceBattery> list = Refresh(scope, std::move(focus));
        focus.clear();
        Duration burst;
        {
            std::unique_lock lock(mu_);
            burst = refreshPolicy_.NextDelay(list);
        }
        const config::Config cfg = cfg_ ? cfg_->Get() : config::Config{};
        Duration interval = smartInterval(cfg.PollIntervalSec, deps_.userIdle ? deps_.userIdle() : Duration(0));
        if (burst > Duration(0) && burst < interval) interval = burst;
        const Signal::Wake woke = deps_.waiter->Wait(wake_, interval);
        if (woke == Signal::Wake::Closed) return;
        std::unique_lock lock(mu_);
        // The timer's pass asks what is due; a request asks at least what it named.
        scope = woke == Signal::Wake::Timeout ? PassScope::Due : PassScope::Events;
        if (pendingScope_) {
            scope = std::max(scope, *pendingScope_);
            focus = std::move(pendingFocus_);
        }
        pendingScope_.reset();
        pendingFocus_.clear();
    }
}

void Manager::Stop() {
    std::lock_guard life(lifecycleMu_);
    wake_.Close();
    std::unique_ptr<BackgroundSource> listener, watcher;
    {
        std::unique_lock lock(mu_);
        listener = std::move(hidListener_);
        watcher = std::move(bleWatcher_);
    }
    if (listener) listener->Stop();
    if (watcher) watcher->Stop();
    // A pass under way finishes first; removing the snapshot before it ends would let that pass write it
    // again after the program is gone.
    if (loopThread_.joinable()) loopThread_.join();
    RemoveStatusSnapshot(statusPath_);
}

void Manager::requestPass(PassScope scope, const std::string& id) {
    {
        std::unique_lock lock(mu_);
        pendingScope_ = pendingScope_ ? std::max(*pendingScope_, scope) : scope;
        if (!id.empty()) pendingFocus_.insert(id);
    }
    wake_.Notify();
}

void Manager::TriggerRefresh() {
    requestPass(PassScope::Due, {});
}

void Manager::TriggerRefreshAll() {
    requestPass(PassScope::All, {});
}

void Manager::TriggerRefreshDevice(const std::string& id) {
    requestPass(PassScope::Devices, id);
}

void Manager::TriggerEvents() {
    requestPass(PassScope::Events, {});
}

void Manager::TriggerBurst(RefreshMode mode) {
    {
        std::unique_lock lock(mu_);
        refreshPolicy_ = RefreshPolicy::Begin(mode, devices_);
        // The rescan request never blocks, so it may go out under the lock that keeps the listener alive.
        if (mode == RefreshArrival && hidListener_) hidListener_->RequestRescan();
    }
    // After sleep nothing announced meanwhile was heard: every device is asked.
    if (mode == RefreshResume)
        TriggerRefreshAll();
    else
        TriggerRefresh();
}

bool Manager::ShowsUnpairedEarbuds() const {
    if (cfg_) {
        if (const auto chosen = cfg_->Get().ShowUnpairedEarbuds) return *chosen;
    }
    std::shared_lock lock(mu_);
    return showUnpaired_;
}

void Manager::SnoozeDevice(const std::string& id, Duration d) {
    if (id.empty() || d <= Duration(0)) return;
    const std::string c = canonical(id);
    const Time until = deps_.clock->Now().Add(d);
    std::unique_lock lock(mu_);
    snoozedUntil_[c] = until;
}

bool Manager::IsDeviceSnoozed(const std::string& id) const {
    const std::string c = canonical(id);
    const Time now = deps_.clock->Now();
    std::shared_lock lock(mu_);
    auto it = snoozedUntil_.find(c);
    return it != snoozedUntil_.end() && now.Before(it->second);
}

}  // namespace bexo::battery
