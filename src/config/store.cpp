#include "config/store.h"

#include <map>
#include <memory>

#include "base/env.h"
#include "base/file.h"

namespace bexo::config {
namespace {

constexpr int kLinkSteps = 8;

// The canonical ID of id under links, following at most kLinkSteps links so that a cycle ends.
std::string resolve(const std::map<std::string, std::string>& links, const std::string& id) {
    std::string cur = id;
    for (int i = 0; i < kLinkSteps; ++i) {
        auto it = links.find(cur);
        if (it == links.end() || it->second.empty() || it->second == cur) break;
        cur = it->second;
    }
    return cur;
}

}  // namespace

Store::Store(std::string dir) : dir_(std::move(dir)), path_(fs::Join(dir_, "config.json")) {}

std::unique_ptr<Store> Store::Load() {
    auto base = UserConfigDir();
    return LoadFrom(fs::Join(base ? *base : std::string("."), "Bexo"));
}

std::unique_ptr<Store> Store::LoadFrom(std::string dir) {
    std::unique_ptr<Store> s(new Store(std::move(dir)));
    s->load();
    return s;
}

void Store::load() {
    // A folder that cannot be created leaves the store working in memory; every save tries again.
    (void)fs::CreateDirectories(dir_);
    if (!fs::Exists(path_)) {
        (void)Save();
        return;
    }
    auto text = fs::ReadFile(path_);
    if (!text) {
        // Present but unreadable (locked, no permission): never replace what we could not read.
        keepBad_ = true;
        return;
    }
    auto parsed = Parse(*text);
    if (!parsed) {
        // A hand-edit typo: run on defaults, and keep the file aside before the first save replaces it.
        keepBad_ = true;
        return;
    }
    cfg_ = std::move(*parsed);
}

Config Store::Get() const {
    std::shared_lock lock(mu_);
    return cfg_;
}

Status Store::Save() {
    // One writer at a time, and each writes the state current when it runs: the last change always
    // reaches the file, whatever the order in which setters on different threads got here.
    std::lock_guard saving(saveMu_);
    std::string text;
    bool keepBad;
    {
        std::shared_lock lock(mu_);
        text = Serialize(cfg_);
        keepBad = keepBad_;
    }
    if (auto st = fs::CreateDirectories(dir_); !st) return st;
    if (keepBad) {
        auto old = fs::ReadFile(path_);
        if (old) {
            if (auto st = fs::WriteFileAtomic(path_ + ".bad", *old); !st)
                return Fail(Wrap("keeping the unreadable config.json", st.error()));
        } else if (fs::Exists(path_)) {
            return Fail(Wrap("keeping the unreadable config.json", old.error()));
        }
        std::unique_lock lock(mu_);
        keepBad_ = false;
    }
    return fs::WriteFileAtomic(path_, text);
}

template <class F>
Status Store::update(F&& change) {
    {
        std::unique_lock lock(mu_);
        change(cfg_);
    }
    return Save();
}

#define BEXO_CONFIG_SETTER(member, type, key, def, onLoad, onSet) \
    Status Store::Set##member(SetterArg<type> v) {                \
        return update([&](Config& c) {                            \
            c.member = v;                                         \
            rule::apply(c.member, rule::onSet, def);              \
        });                                                       \
    }
#define BEXO_CONFIG_NO_SETTER(member, type, key, element, written)
BEXO_CONFIG_SETTINGS(BEXO_CONFIG_SETTER, BEXO_CONFIG_NO_SETTER)
#undef BEXO_CONFIG_SETTER
#undef BEXO_CONFIG_NO_SETTER

Status Store::SetDeviceOrder(const std::vector<std::string>& ids) {
    return update([&](Config& c) { c.DeviceOrder = ids; });
}

namespace {
void setOrErase(std::map<std::string, std::string>& m, const std::string& id, const std::string& v) {
    if (v.empty())
        m.erase(id);
    else
        m[id] = v;
}
}  // namespace

Status Store::SetCustomName(const std::string& id, const std::string& name) {
    return update([&](Config& c) { setOrErase(c.CustomNames, id, name); });
}
Status Store::SetCustomIcon(const std::string& id, const std::string& type) {
    return update([&](Config& c) { setOrErase(c.CustomIcons, id, type); });
}
Status Store::SetCustomBrand(const std::string& id, const std::string& brand) {
    return update([&](Config& c) { setOrErase(c.CustomBrands, id, brand); });
}
Status Store::SetHidden(const std::string& id, bool hidden) {
    return update([&](Config& c) {
        if (hidden)
            c.HiddenIDs[id] = true;
        else
            c.HiddenIDs.erase(id);
    });
}
Status Store::UnhideAll() {
    return update([&](Config& c) { c.HiddenIDs.clear(); });
}
Status Store::SetShownOnBar(const std::string& id, bool shown) {
    return update([&](Config& c) {
        if (shown)
            c.BarExcludedIDs.erase(id);
        else
            c.BarExcludedIDs[id] = true;
    });
}
Status Store::SetAlertOverride(const std::string& id, int64_t value) {
    return update([&](Config& c) {
        if (value == 0)
            c.AlertOverrides.erase(id);
        else
            c.AlertOverrides[id] = value;
    });
}

Status Store::LinkDevice(const std::string& alias, const std::string& target) {
    if (alias.empty() || target.empty() || alias == target) return {};
    {
        std::unique_lock lock(mu_);
        const std::string canonical = resolve(cfg_.DeviceLinks, target);
        // Linking to a device that already resolves to the alias would close a cycle.
        if (canonical == alias) return {};
        cfg_.DeviceLinks[alias] = canonical;
        // No chain passes through the alias: whoever pointed at it now points at its canonical ID.
        for (auto& [k, v] : cfg_.DeviceLinks)
            if (v == alias) v = canonical;
    }
    return Save();
}

Status Store::UnlinkDevice(const std::string& id) {
    {
        std::unique_lock lock(mu_);
        std::erase_if(cfg_.DeviceLinks, [&](const auto& e) { return e.first == id || e.second == id; });
    }
    return Save();
}

size_t Store::HiddenCount() const {
    std::shared_lock lock(mu_);
    return cfg_.HiddenIDs.size();
}

bool Store::IsShownOnBar(const std::string& id) const {
    std::shared_lock lock(mu_);
    auto it = cfg_.BarExcludedIDs.find(id);
    return it == cfg_.BarExcludedIDs.end() || !it->second;
}

std::string Store::CustomIcon(const std::string& id) const {
    std::shared_lock lock(mu_);
    auto it = cfg_.CustomIcons.find(id);
    return it == cfg_.CustomIcons.end() ? std::string() : it->second;
}

std::string Store::CustomBrand(const std::string& id) const {
    std::shared_lock lock(mu_);
    auto it = cfg_.CustomBrands.find(id);
    return it == cfg_.CustomBrands.end() ? std::string() : it->second;
}

int64_t Store::EffectiveAlertThreshold(const std::string& id) const {
    std::shared_lock lock(mu_);
    return config::EffectiveAlertThreshold(cfg_, id);
}

bool Store::IsAlertMuted(const std::string& id) const {
    std::shared_lock lock(mu_);
    auto it = cfg_.AlertOverrides.find(id);
    return it != cfg_.AlertOverrides.end() && it->second < 0;
}

std::string Store::ResolveCanonicalID(const std::string& id) const {
    std::shared_lock lock(mu_);
    return resolve(cfg_.DeviceLinks, id);
}

std::vector<std::string> Store::LinkedAliases(const std::string& canonical) const {
    std::shared_lock lock(mu_);
    std::vector<std::string> out;
    for (const auto& [k, v] : cfg_.DeviceLinks)
        if (v == canonical) out.push_back(k);
    return out;
}

}  // namespace bexo::config
