#include "config/store.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include "base/env.h"
#include "base/file.h"
#include "base/format.h"
#include "base/json_in.h"
#include "base/json_out.h"
#include "base/utf.h"

namespace bexo::config {
namespace {

constexpr int kLinkSteps = 8;

// Maps of the file: null empties them; every element is read with the element reader.
template <class T, class F>
bool readMap(JsonReader& r, const Json& v, std::map<std::string, T>& out, F&& element) {
    if (v.is_null()) {
        out.clear();
        return true;
    }
    if (!v.is_object()) return r.Fail("expected an object");
    std::map<std::string, T> items;
    for (const auto& [k, e] : v.items()) {
        T value{};
        if (!element(e, value)) return false;
        items[k] = std::move(value);
    }
    out = std::move(items);
    return true;
}

// Unknown keys are ignored; known ones match without regard to ASCII letter case.
bool applyKey(JsonReader& r, Config& c, const std::string& key, const Json& v) {
    auto text = [&](const Json& e, std::string& out) { return r.Text(e, out); };
    auto boolean = [&](const Json& e, bool& out) { return r.Boolean(e, out); };
    auto integer = [&](const Json& e, int64_t& out) { return r.Integer(e, out); };
    const std::string k = LowerASCII(key);
    if (k == "language") return r.Text(v, c.Language);
    if (k == "theme") return r.Text(v, c.Theme);
    if (k == "poll_interval_sec") return r.Integer(v, c.PollIntervalSec);
    if (k == "low_battery_alert") return r.Boolean(v, c.LowBatteryAlert);
    if (k == "low_battery_percent") return r.Integer(v, c.LowBatteryPercent);
    if (k == "full_charge_alert") return r.Boolean(v, c.FullChargeAlert);
    if (k == "game_mode_silence") return r.Boolean(v, c.GameModeSilence);
    if (k == "auto_check_updates") return r.Boolean(v, c.AutoCheckUpdates);
    if (k == "show_system_battery") return r.Boolean(v, c.ShowSystemBattery);
    if (k == "taskbar_widget") return r.Boolean(v, c.TaskbarWidget);
    if (k == "taskbar_compact") return r.Boolean(v, c.TaskbarCompact);
    if (k == "taskbar_monitor") return r.Text(v, c.TaskbarMonitor);
    if (k == "taskbar_widget_x") return r.Integer(v, c.TaskbarWidgetX);
    if (k == "auto_hide_offline_min") return r.Integer(v, c.AutoHideOfflineMin);
    if (k == "device_order") return r.Texts(v, c.DeviceOrder);
    if (k == "custom_names") return readMap(r, v, c.CustomNames, text);
    if (k == "custom_icons") return readMap(r, v, c.CustomIcons, text);
    if (k == "custom_brands") return readMap(r, v, c.CustomBrands, text);
    if (k == "device_links") return readMap(r, v, c.DeviceLinks, text);
    if (k == "hidden_ids") return readMap(r, v, c.HiddenIDs, boolean);
    if (k == "bar_excluded_ids") return readMap(r, v, c.BarExcludedIDs, boolean);
    if (k == "alert_overrides") return readMap(r, v, c.AlertOverrides, integer);
    return true;
}

void applyLoadRules(Config& c) {
    if (c.Theme.empty()) c.Theme = "auto";
    if (c.PollIntervalSec < 5) c.PollIntervalSec = 15;
    if (c.LowBatteryPercent < 1 || c.LowBatteryPercent > 50) c.LowBatteryPercent = 20;
    // A per-device threshold is a percentage, or negative for muted; the alert arithmetic adds to it, so
    // a hand-edited huge number is brought into range.
    for (auto& [id, v] : c.AlertOverrides)
        v = ClampAlertOverride(v);
    if (c.TaskbarMonitor.empty()) c.TaskbarMonitor = "primary";
}

template <class T, class F>
void writeMap(JsonWriter& w, const char* key, const std::map<std::string, T>& m, F&& value) {
    w.Key(key).BeginObject();
    for (const auto& [k, v] : m) {
        w.Key(k);
        value(v);
    }
    w.EndObject();
}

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

std::string Serialize(const Config& c) {
    JsonWriter w;
    w.BeginObject();
    w.Key("language").String(c.Language);
    w.Key("theme").String(c.Theme);
    w.Key("poll_interval_sec").Int(c.PollIntervalSec);
    w.Key("low_battery_alert").Bool(c.LowBatteryAlert);
    w.Key("low_battery_percent").Int(c.LowBatteryPercent);
    w.Key("full_charge_alert").Bool(c.FullChargeAlert);
    w.Key("game_mode_silence").Bool(c.GameModeSilence);
    w.Key("auto_check_updates").Bool(c.AutoCheckUpdates);
    w.Key("show_system_battery").Bool(c.ShowSystemBattery);
    w.Key("taskbar_widget").Bool(c.TaskbarWidget);
    w.Key("taskbar_compact").Bool(c.TaskbarCompact);
    w.Key("taskbar_monitor").String(c.TaskbarMonitor);
    w.Key("taskbar_widget_x").Int(c.TaskbarWidgetX);
    w.Key("auto_hide_offline_min").Int(c.AutoHideOfflineMin);
    if (!c.DeviceOrder.empty()) {
        w.Key("device_order").BeginArray();
        for (const auto& id : c.DeviceOrder)
            w.String(id);
        w.EndArray();
    }
    auto str = [&](const std::string& v) { w.String(v); };
    auto flag = [&](bool v) { w.Bool(v); };
    writeMap(w, "custom_names", c.CustomNames, str);
    if (!c.CustomIcons.empty()) writeMap(w, "custom_icons", c.CustomIcons, str);
    if (!c.CustomBrands.empty()) writeMap(w, "custom_brands", c.CustomBrands, str);
    if (!c.DeviceLinks.empty()) writeMap(w, "device_links", c.DeviceLinks, str);
    writeMap(w, "hidden_ids", c.HiddenIDs, flag);
    writeMap(w, "bar_excluded_ids", c.BarExcludedIDs, flag);
    if (!c.AlertOverrides.empty()) writeMap(w, "alert_overrides", c.AlertOverrides, [&](int64_t v) { w.Int(v); });
    w.EndObject();
    return w.Take();
}

Result<Config> Parse(std::string_view raw) {
    // One byte of a legacy code page (a name saved by an old editor) must not cost every setting.
    const std::string text = utf::Repair(raw);
    try {
        auto parsed = ParseJson(text);
        if (!parsed) return Fail("config.json is " + parsed.error().Message());
        const Json& doc = *parsed;
        Config c;
        if (!doc.is_null()) {
            if (!doc.is_object()) return Fail("config.json does not hold an object");
            JsonReader r;
            for (const auto& [key, value] : doc.items()) {
                if (!applyKey(r, c, key, value)) return Fail(Sprintf("config.json: %s: %s", key, r.error));
            }
        }
        applyLoadRules(c);
        return c;
    } catch (const std::exception& e) {
        return Fail(Sprintf("config.json: %s", e.what()));
    }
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

Status Store::SetLanguage(const std::string& v) {
    return update([&](Config& c) { c.Language = v; });
}
Status Store::SetTheme(const std::string& v) {
    return update([&](Config& c) { c.Theme = (v == "auto" || v == "dark" || v == "light") ? v : "auto"; });
}
Status Store::SetPollIntervalSec(int64_t n) {
    return update([&](Config& c) { c.PollIntervalSec = std::clamp<int64_t>(n, 5, 120); });
}
Status Store::SetLowBatteryPercent(int64_t n) {
    return update([&](Config& c) { c.LowBatteryPercent = std::clamp<int64_t>(n, 5, 50); });
}
Status Store::SetLowBatteryAlert(bool v) {
    return update([&](Config& c) { c.LowBatteryAlert = v; });
}
Status Store::SetFullChargeAlert(bool v) {
    return update([&](Config& c) { c.FullChargeAlert = v; });
}
Status Store::SetGameModeSilence(bool v) {
    return update([&](Config& c) { c.GameModeSilence = v; });
}
Status Store::SetAutoCheckUpdates(bool v) {
    return update([&](Config& c) { c.AutoCheckUpdates = v; });
}
Status Store::SetShowSystemBattery(bool v) {
    return update([&](Config& c) { c.ShowSystemBattery = v; });
}
Status Store::SetTaskbarWidget(bool v) {
    return update([&](Config& c) { c.TaskbarWidget = v; });
}
Status Store::SetTaskbarCompact(bool v) {
    return update([&](Config& c) { c.TaskbarCompact = v; });
}
Status Store::SetTaskbarMonitor(const std::string& v) {
    return update([&](Config& c) { c.TaskbarMonitor = v.empty() ? "primary" : v; });
}
Status Store::SetTaskbarWidgetX(int64_t n) {
    return update([&](Config& c) { c.TaskbarWidgetX = n; });
}
Status Store::SetAutoHideOfflineMin(int64_t n) {
    return update([&](Config& c) { c.AutoHideOfflineMin = n; });
}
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

int64_t ClampAlertOverride(int64_t v) {
    return v < 0 ? -1 : std::min<int64_t>(v, 50);
}

int64_t EffectiveAlertThreshold(const Config& cfg, const std::string& id) {
    if (auto it = cfg.AlertOverrides.find(id); it != cfg.AlertOverrides.end()) return it->second;
    return cfg.LowBatteryAlert ? cfg.LowBatteryPercent : -1;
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
