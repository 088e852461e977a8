#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "config/settings.h"

namespace bexo::config {

// The parameter of a generated setter: a number or switch by value, a text by reference.
template <class T>
using SetterArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The canonical ID of id under links (alias -> the ID it is linked to), following at most a few links
// so that a cycle ends.
std::string ResolveLink(const IdMap<std::string>& links, const std::string& id);
// The aliases linked to canonical, ascending.
std::vector<std::string> AliasesOf(const IdMap<std::string>& links, const std::string& canonical);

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

    // Set<member> for every single value of the settings table (SetTheme, SetPollIntervalSec, ...): the
    // value goes through the setting's set rule.
#define BEXO_CONFIG_SETTER(member, type, key, def, onLoad, onSet) Status Set##member(SetterArg<type> v);
#define BEXO_CONFIG_NO_SETTER(member, type, key, element, written)
    BEXO_CONFIG_SETTINGS(BEXO_CONFIG_SETTER, BEXO_CONFIG_NO_SETTER)
#undef BEXO_CONFIG_SETTER
#undef BEXO_CONFIG_NO_SETTER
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
    // The links as they stand, for a caller that resolves a whole list at once (ResolveLink, AliasesOf).
    IdMap<std::string> DeviceLinks() const;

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
