#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/signal.h"
#include "base/time.h"
#include "battery/alerts.h"
#include "battery/device.h"
#include "battery/history.h"
#include "battery/sources.h"

namespace bexo::config {
class Store;
struct Config;
}  // namespace bexo::config

namespace bexo::battery {

enum RefreshMode : int {
    RefreshIdle = 0,
    RefreshStartup = 1,
    RefreshResume = 2,
    RefreshArrival = 3,
};

// The burst of quick passes after start-up, resume or a device arrival: devices take a few seconds to
// report after such events.
struct RefreshPolicy {
    RefreshMode mode = RefreshIdle;
    size_t step = 0;
    std::set<std::string> awakeBefore;  // awake (discharging, charging, full) when the burst began
    std::set<std::string> readyBefore;  // had a level when the burst began

    // The delay before the next pass of the burst, or 0 when the burst is over (or there is none).
    Duration NextDelay(const std::vector<DeviceBattery>& devices);
};

// The wait between passes: real time in the program, a hand-driven clock in tests.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits up to d for a refresh request or the stop on wake.
    virtual Signal::Wake Wait(Signal& wake, Duration d) = 0;
};
Waiter& RealWaiter();

// How long the user has not touched keyboard or mouse (platform adapter; 0 where unknown).
Duration UserIdleDuration();
// The poll interval, stretched while the user is idle.
Duration smartInterval(int64_t pollIntervalSec, Duration idle);

// What the manager runs on. The defaults are the real platform.
struct ManagerDeps {
    Sources sources = PlatformSources();
    Clock* clock = &SystemClock();
    Waiter* waiter = &RealWaiter();
    std::function<Duration()> userIdle = UserIdleDuration;
    std::optional<std::string> statusPath;  // default: StatusSnapshotPath()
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

    void SetDemoMode(bool on);
    void SetCallbacks(UpdateFn onUpdate, LowAlertFn onLowAlert, FullAlertFn onFullAlert);

    // One pass; returns a copy of the new list.
    std::vector<DeviceBattery> Refresh();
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
    // Asks for a pass now; never blocks, and requests made while one is pending coalesce.
    void TriggerRefresh();
    void TriggerBurst(RefreshMode mode);

    void SnoozeDevice(const std::string& id, Duration d);
    bool IsDeviceSnoozed(const std::string& id) const;

    // The plain-text diagnostics report; versionText is "v" and the program version.
    std::string BuildDiagnosticsReport(const std::string& versionText) const;
    const std::string& StatusPath() const { return statusPath_; }

private:
    std::vector<DeviceBattery> collect(const config::Config& cfg, Time now, bool demo);
    void applyAlerts(const config::Config& cfg, const DeviceBattery& d, Time now, std::vector<LowAlertEvent>& low,
                     std::vector<DeviceBattery>& full);
    void sortDevices(std::vector<DeviceBattery>& list, const std::vector<std::string>& order) const;
    std::string canonical(const std::string& id) const;
    void loop();

    mutable std::shared_mutex mu_;  // guards every field below except cfg_, statusPath_, wake_ and deps_
    config::Store* cfg_;
    ManagerDeps deps_;
    StateFile stateFile_;
    std::string statusPath_;
    bool demoMode_ = false;
    std::vector<DeviceBattery> devices_;
    std::map<std::string, AlertLatch> alertLatches_;
    std::map<std::string, Time> snoozedUntil_;
    std::map<std::string, bool> alertedFull_;
    std::map<std::string, bool> wasCharging_;
    std::map<std::string, Time> firstSeenOffline_;
    RefreshPolicy refreshPolicy_;
    std::unique_ptr<BackgroundSource> hidListener_;
    std::unique_ptr<BackgroundSource> bleWatcher_;
    Time lastScan_;
    UpdateFn onUpdate_;
    LowAlertFn onLowAlert_;
    FullAlertFn onFullAlert_;
    // Refresh requests (room for one) and the stop, which is set once: the loop waits on both.
    Signal wake_;
    std::thread loopThread_;
    std::mutex lifecycleMu_;  // Start and Stop
};

// The manager of the real program, on the platform's sources.
std::unique_ptr<Manager> NewManager(config::Store& store);

// The demonstration fleet of five devices (a zero time means now).
std::vector<DeviceBattery> DemoDevices(Time now);

}  // namespace bexo::battery
