#include "config/store.h"

#include <map>
#include <memory>
#include <set>

#include "base/env.h"
#include "base/file.h"
#include "base/json_in.h"

namespace bexo::config {
namespace {

constexpr int kLinkSteps = 8;

}  // namespace

std::string ResolveLink(const IdMap<std::string>& links, const std::string& id) {
    std::string cur = id;
    for (int i = 0; i < kLinkSteps; ++i) {
        auto it = links.find(cur);
        if (it == links.end() || it->second.empty() || it->second == cur) break;
        cur = it->second;
    }
    return cur;
}

std::vector<std::string> AliasesOf(const IdMap<std::string>& links, const std::string& canonical) {
    std::vector<std::string> out;
    for (const auto& [k, v] : links)
        if (v == canonical) out.push_back(k);
    return out;
}

namespace {

// What changed from base to mine, carried onto theirs: a changed setting takes our value, and in the
// per-device maps only the entries we added, changed or removed; everything else stays as theirs has
// it. The three go through the file format, so this knows no setting by name.
Config carryChanges(const Config& base, const Config& mine, const Config& theirs) {
    auto doc = [](const Config& c) { return ParseJson(Serialize(c)).value_or(Json::object()); };
    const Json b = doc(base), m = doc(mine);
    Json t = doc(theirs);
    auto find = [](const Json& o, const std::string& k) -> const Json* {
        auto it = o.find(k);
        return it == o.end() ? nullptr : &*it;
    };
    auto entries = [](const Json* o) {
        std::map<std::string, const Json*> out;
        if (o && o->is_object())
            for (const auto& [k, v] : o->items())
                out[k] = &v;
        return out;
    };
    std::set<std::string> keys;
    for (const Json* o : {&b, &m})
        for (const auto& [k, v] : o->items())
            keys.insert(k);
    for (const std::string& k : keys) {
        const Json *bv = find(b, k), *mv = find(m, k);
        if (bv && mv && *bv == *mv) continue;
        // A map left out of the file when empty reads as an empty object.
        const bool maps = (!bv || bv->is_object()) && (!mv || mv->is_object());
        if (!maps) {
            if (mv)
                t[k] = *mv;
            else
                t.erase(k);
            continue;
        }
        const auto be = entries(bv), me = entries(mv);
        if (be.empty() && me.empty()) continue;
        Json& to = t[k];
        if (!to.is_object()) to = Json::object();
        for (const auto& [e, v] : me)
            if (auto it = be.find(e); it == be.end() || *it->second != *v) to[e] = *v;
        for (const auto& [e, v] : be)
            if (!me.count(e)) to.erase(e);
    }
    try {
        if (auto merged = Parse(t.dump(-1, ' ', false, Json::error_handler_t::replace))) return *merged;
    } catch (const std::exception&) {
    }
    return mine;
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
    fs::FileRead f = fs::ReadFileCapped(path_, fs::kMaxUserFileBytes);
    if (f.outcome == fs::FileRead::Missing) {
        (void)Save();
        return;
    }
    if (f.outcome == fs::FileRead::Read) {
        if (auto parsed = Parse(f.data)) {
            cfg_ = std::move(*parsed);
            return;
        }
    }
    // Held by another program without sharing, unreadable, a hand-edit typo or far too large: run on the
    // defaults and leave the file as it is until a save has looked at it again.
    diskUnread_ = true;
}

Config Store::Get() const {
    std::shared_lock lock(mu_);
    return cfg_;
}

Status Store::Save() {
    // One writer at a time, and each writes the state current when it runs: the last change always
    // reaches the file, whatever the order in which setters on different threads got here.
    std::lock_guard saving(saveMu_);
    if (auto st = fs::CreateDirectories(dir_); !st) return st;
    bool unread;
    {
        std::shared_lock lock(mu_);
        unread = diskUnread_;
    }
    if (unread) {
        if (auto st = reconcile(); !st) return st;
    }
    std::string text;
    {
        std::shared_lock lock(mu_);
        text = Serialize(cfg_);
    }
    return fs::WriteFileAtomic(path_, text);
}

// The file could not be used at load, and the settings in memory are the defaults plus what was
// changed since. Before anything replaces it, it is read again: a file that now parses takes those
// changes and keeps everything else it holds; one that still does not parse (or is beyond the cap) is
// kept as config.json.bad; one that still cannot be read is left alone, and the save fails until it
// can be. A file written from the defaults therefore never takes the place of the user's.
Status Store::reconcile() {
    fs::FileRead f = fs::ReadFileCapped(path_, fs::kMaxUserFileBytes);
    switch (f.outcome) {
        case fs::FileRead::Missing:
            break;
        case fs::FileRead::Unreadable:
            return Fail(Wrap("config.json cannot be read, so it is not replaced", f.error));
        case fs::FileRead::TooLarge:
            // Too large to copy through memory: the file itself moves aside.
            if (auto st = fs::Rename(path_, path_ + ".bad"); !st)
                return Fail(Wrap("keeping the oversized config.json", st.error()));
            break;
        case fs::FileRead::Read:
            if (auto parsed = Parse(f.data)) {
                std::unique_lock lock(mu_);
                cfg_ = carryChanges(Config{}, cfg_, *parsed);
            } else if (auto st = fs::WriteFileAtomic(path_ + ".bad", f.data); !st) {
                return Fail(Wrap("keeping the unreadable config.json", st.error()));
            }
            break;
    }
    std::unique_lock lock(mu_);
    diskUnread_ = false;
    return {};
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
        const std::string canonical = ResolveLink(cfg_.DeviceLinks, target);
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
    return ResolveLink(cfg_.DeviceLinks, id);
}

std::vector<std::string> Store::LinkedAliases(const std::string& canonical) const {
    std::shared_lock lock(mu_);
    return AliasesOf(cfg_.DeviceLinks, canonical);
}

IdMap<std::string> Store::DeviceLinks() const {
    std::shared_lock lock(mu_);
    return cfg_.DeviceLinks;
}

}  // namespace bexo::config
