#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/signal.h"
#include "base/time.h"
#include "battery/alerts.h"
#include "battery/cadence.h"
#include "battery/demo.h"
#include "battery/device.h"
#include "battery/history.h"
#include "battery/sources.h"

namespace bexo::config {
class Store;
struct Config;
}  // namespace bexo::config

namespace bexo::battery {

// What the manager runs on. The defaults are the real platform's clock, waiter and idle time; the
// sources are the caller's (the program hands in the platform's, tests and the trace player their own),
// and none gives no devices.
struct ManagerDeps {
    Sources sources;
    Clock* clock = &SystemClock();
    Waiter* waiter = &RealWaiter();
    std::function<Duration()> userIdle = UserIdleDuration;
    std::optional<std::string> statusPath;  // default: StatusSnapshotPath()
    // false: the history starts empty and is never saved (the demonstration fleet, whose made-up
    // readings must not reach the user's state.json).
    bool persistHistory = true;
};

// Owns the current device list: runs refresh passes over every source, applies the user's settings,
// keeps the history and the alert state, publishes the list and tells the interface.
class Manager {
public:
    using UpdateFn = std::function<void(const std::vector<DeviceBattery>&)>;
    using LowAlertFn = std::function<void(const DeviceBattery&, AlertTier)>;
    using FullAlertFn = std::function<void(const DeviceBattery&)>;

    // The store may be null (no settings, defaults apply, nothing is saved).
    Manager(config::Store* store, ManagerDeps deps);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    void SetCallbacks(UpdateFn onUpdate, LowAlertFn onLowAlert, FullAlertFn onFullAlert);

    // One pass; returns a copy of the new list. Passes run one at a time: a call made while another
    // pass runs waits for it. The scope says which devices are asked (the sources' plan decides; the
    // one-shot modes ask every device).
    std::vector<DeviceBattery> Refresh(PassScope scope = PassScope::All, std::set<std::string> focusIDs = {});
    struct SnapshotResult {
        std::vector<DeviceBattery> Devices;
        Time LastScan;
    };
    SnapshotResult Snapshot() const;
    std::vector<HiddenDeviceInfo> HiddenDevices() const;
    // Moves one device in the list and saves the new order.
    void Reorder(int from, int to);

    // The polling loop on its own thread, with the arrival listener and the advertisement watcher.
    void Start();
    // Ends the loop (a pass under way completes first), stops the listener and the watcher and removes
    // the status snapshot.
    void Stop();
    // Asks for a pass now; never blocks, and requests made while one is pending coalesce (into the
    // widest of their scopes). TriggerRefresh asks the devices that are due; TriggerRefreshAll every
    // device (the user looks or presses refresh); TriggerRefreshDevice one device and those due;
    // TriggerEvents nobody (a device announced a change, which the pass shows).
    void TriggerRefresh();
    void TriggerRefreshAll();
    void TriggerRefreshDevice(const std::string& id);
    void TriggerEvents();
    // The sources' plan: what each device cost today.
    const PollPlan& Plan() const { return *plan_; }
    void TriggerBurst(RefreshMode mode);

    // Whether nearby earbuds that match no paired device are listed: the user's choice, or, while they
    // have made none, what the last pass made of the rule (before any pass, true).
    bool ShowsUnpairedEarbuds() const;

    void SnoozeDevice(const std::string& id, Duration d);
    bool IsDeviceSnoozed(const std::string& id) const;

    // The plain-text diagnostics report; versionText is "v" and the program version.
    std::string BuildDiagnosticsReport(const std::string& versionText) const;
    const std::string& StatusPath() const { return statusPath_; }

private:
    std::vector<DeviceBattery> collect(const config::Config& cfg, Time now, bool& earbudsChanged);
    void applyAlerts(const config::Config& cfg, const DeviceBattery& d, Time now, std::vector<LowAlertEvent>& low,
                     std::vector<DeviceBattery>& full);
    std::vector<DeviceBattery> sortDevices(std::vector<DeviceBattery>& list, const std::vector<size_t>& kept,
                                           const std::vector<std::string>& order) const;
    std::string canonical(const std::string& id) const;
    void loop();
    void requestPass(PassScope scope, const std::string& id);

    // Held for a whole pass, sources to callbacks, so that an older pass never publishes (nor writes
    // status.json) over a newer one. Taken before mu_, never while holding it.
    std::mutex passMu_;
    // Guards every field below except cfg_, statusPath_, historyDir_, historyUnread_ (passMu_), wake_ and
    // deps_.
    mutable std::shared_mutex mu_;
    config::Store* cfg_;
    ManagerDeps deps_;
    std::string historyDir_;  // where state.json lives; empty when the history is not persisted
    StateFile stateFile_;
    bool historyUnread_ = false;  // state.json is there but could not be read yet; guarded by passMu_
    std::string statusPath_;
    std::vector<DeviceBattery> devices_;
    // The order of the last Reorder until the store holds it, so that a pass sorting in between keeps it.
    std::optional<std::vector<std::string>> pendingOrder_;
    // What the alerts remember of each device, found once per device and pass.
    struct AlertMemory {
        AlertLatch latch;
        bool wasCharging = false;  // seen charging below 100 % since its last full-charge alert
        bool alertedFull = false;
    };
    std::unordered_map<std::string, AlertMemory> alertMemory_;  // only ever looked up by ID
    std::map<std::string, Time> snoozedUntil_;
    std::map<std::string, Time> firstSeenOffline_;
    RefreshPolicy refreshPolicy_;
    std::shared_ptr<PollPlan> plan_;  // the sources' plan, or one of the manager's own
    // The pass asked for and not run yet: the widest scope asked, and the devices asked by ID.
    std::optional<PassScope> pendingScope_;
    std::set<std::string> pendingFocus_;
    std::unique_ptr<BackgroundSource> hidListener_;
    std::unique_ptr<BackgroundSource> bleWatcher_;
    Time lastScan_;
    bool showUnpaired_ = true;  // what the last pass decided for unpaired earbuds
    UpdateFn onUpdate_;
    LowAlertFn onLowAlert_;
    FullAlertFn onFullAlert_;
    // Refresh requests (room for one) and the stop, which is set once: the loop waits on both.
    Signal wake_;
    std::thread loopThread_;
    std::mutex lifecycleMu_;  // Start and Stop
};

// A manager on the demonstration fleet only, with a history of its own that is never saved.
std::unique_ptr<Manager> NewDemoManager(config::Store& store);

}  // namespace bexo::battery
