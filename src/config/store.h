#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace bexo::config {

// Every user setting, in file order. Per-device maps are keyed by device ID.
struct Config {
    std::string Language = "auto";
    std::string Theme = "auto";
    int64_t PollIntervalSec = 15;
    bool LowBatteryAlert = true;
    int64_t LowBatteryPercent = 20;
    bool FullChargeAlert = true;
    bool GameModeSilence = true;
    bool AutoCheckUpdates = true;
    bool ShowSystemBattery = true;
    bool TaskbarWidget = true;
    bool TaskbarCompact = false;
    std::string TaskbarMonitor = "primary";
    int64_t TaskbarWidgetX = -1;      // -1: the default position
    int64_t AutoHideOfflineMin = 15;  // 0 or less: never hide
    std::vector<std::string> DeviceOrder;
    std::map<std::string, std::string> CustomNames;
    std::map<std::string, std::string> CustomIcons;
    std::map<std::string, std::string> CustomBrands;
    std::map<std::string, std::string> DeviceLinks;  // alias -> canonical
    std::map<std::string, bool> HiddenIDs;
    std::map<std::string, bool> BarExcludedIDs;
    std::map<std::string, int64_t> AlertOverrides;  // negative: muted

    bool operator==(const Config&) const = default;
};

// A stored per-device threshold brought into range on load: negative values mean muted and become -1,
// and a percentage is at most 50, the highest global threshold.
int64_t ClampAlertOverride(int64_t v);

// The low-battery threshold of a device: its override when it has one (negative: muted), otherwise the
// global threshold while low-battery alerts are on, otherwise -1 (no alert).
int64_t EffectiveAlertThreshold(const Config& cfg, const std::string& id);

// The file text of a configuration, exactly as Save writes it.
std::string Serialize(const Config& cfg);
// Parses config.json text over the defaults and applies the load rules. A text that is not JSON, or a
// known key with a value of the wrong type, is an error.
Result<Config> Parse(std::string_view text);

// The shared settings: one per process, any thread may call any method. Each setter changes the value
// in memory and saves the whole file; a failed save keeps the new value and the next save tries again.
class Store {
public:
    // Loads from "Bexo" in the per-user configuration folder. Never fails.
    static std::unique_ptr<Store> Load();
    // Loads from the given folder (tests and tools).
    static std::unique_ptr<Store> LoadFrom(std::string dir);

    Config Get() const;
    const std::string& Dir() const { return dir_; }
    const std::string& Path() const { return path_; }
    Status Save();

    Status SetLanguage(const std::string& v);
    Status SetTheme(const std::string& v);
    Status SetPollIntervalSec(int64_t n);
    Status SetLowBatteryPercent(int64_t n);
    Status SetLowBatteryAlert(bool v);
    Status SetFullChargeAlert(bool v);
    Status SetGameModeSilence(bool v);
    Status SetAutoCheckUpdates(bool v);
    Status SetShowSystemBattery(bool v);
    Status SetTaskbarWidget(bool v);
    Status SetTaskbarCompact(bool v);
    Status SetTaskbarMonitor(const std::string& v);
    Status SetTaskbarWidgetX(int64_t n);
    Status SetAutoHideOfflineMin(int64_t n);
    Status SetDeviceOrder(const std::vector<std::string>& ids);
    Status SetCustomName(const std::string& id, const std::string& name);
    Status SetCustomIcon(const std::string& id, const std::string& type);
    Status SetCustomBrand(const std::string& id, const std::string& brand);
    Status SetHidden(const std::string& id, bool hidden);
    Status UnhideAll();
    Status SetShownOnBar(const std::string& id, bool shown);
    Status SetAlertOverride(const std::string& id, int64_t value);
    Status LinkDevice(const std::string& alias, const std::string& target);
    Status UnlinkDevice(const std::string& id);

    size_t HiddenCount() const;
    bool IsShownOnBar(const std::string& id) const;
    std::string CustomIcon(const std::string& id) const;
    std::string CustomBrand(const std::string& id) const;
    int64_t EffectiveAlertThreshold(const std::string& id) const;
    bool IsAlertMuted(const std::string& id) const;
    std::string ResolveCanonicalID(const std::string& id) const;
    std::vector<std::string> LinkedAliases(const std::string& canonical) const;

private:
    explicit Store(std::string dir);
    void load();
    Status reconcile();
    template <class F>
    Status update(F&& change);

    mutable std::shared_mutex mu_;  // guards cfg_ and diskUnread_
    std::mutex saveMu_;             // one save at a time; taken before mu_
    std::string dir_;
    std::string path_;
    Config cfg_;
    // The file on disk could not be used at load (held by another program, unreadable, damaged or
    // oversized), so cfg_ started from the defaults: nothing is written over it until a save has read
    // it again.
    bool diskUnread_ = false;
};

}  // namespace bexo::config
