#include "battery/status.h"

#include <algorithm>

#include "base/env.h"
#include "base/file.h"
#include "base/format.h"
#include "base/json_out.h"
#include "base/utf.h"
#include "battery/history.h"
#include "i18n/i18n.h"

namespace bexo::battery {

Duration PollInterval(int64_t pollIntervalSec) {
    constexpr int64_t kMaxSec = 24 * 3600;
    return std::chrono::seconds(pollIntervalSec < 5 ? 15 : std::min(pollIntervalSec, kMaxSec));
}

StatusSnapshot BuildStatusSnapshot(std::span<const DeviceBattery> devices, const std::string& source,
                                   int64_t lowThreshold, int64_t pollIntervalSec, Time now) {
    StatusSnapshot s;
    s.Source = source;
    s.UpdatedAt = FormatRFC3339UTC(now);
    s.LowThreshold = lowThreshold;
    const Duration interval = PollInterval(pollIntervalSec);
    s.Devices.reserve(devices.size());
    for (const auto& d : devices) {
        StatusDevice& o = s.Devices.emplace_back();
        o.ID = d.ID;
        o.Name = d.Name;
        o.Vendor = d.Vendor;
        o.Type = d.Type;
        o.Connection = d.Connection;
        o.Protocol = d.Protocol;
        o.Level = d.Level;
        o.LastKnown = d.LastKnown;
        o.State = d.State;
        o.Charging = d.State == ChargeState::Charging;
        o.VoltageMV = d.VoltageMV;
        o.Approximate = d.Approximate;
        for (const auto& sb : d.SubBatteries)
            o.SubBatteries.push_back({sb.Label, sb.Level, sb.Charging});
        o.Freshness = ClassifyFreshness(d.ConfirmedAt, now, interval);
        if (!d.LastChargedAt.IsZero()) o.LastChargedAt = FormatRFC3339UTC(d.LastChargedAt);
    }
    return s;
}

std::string SerializeStatusSnapshot(const StatusSnapshot& s) {
    JsonWriter w;
    w.BeginObject();
    w.Key("version").String(s.Version);
    w.Key("source").String(s.Source);
    w.Key("updated_at").String(s.UpdatedAt);
    w.Key("low_threshold").Int(s.LowThreshold);
    w.Key("devices").BeginArray();
    for (const auto& d : s.Devices) {
        w.BeginObject();
        w.Key("id").String(d.ID);
        w.Key("name").String(d.Name);
        if (!d.Vendor.empty()) w.Key("vendor").String(d.Vendor);
        w.Key("type").String(DeviceTypeText(d.Type));
        w.Key("connection").String(d.Connection);
        w.Key("protocol").String(d.Protocol);
        w.Key("level").Int(d.Level);
        w.Key("last_known").Int(d.LastKnown);
        w.Key("state").String(ChargeStateText(d.State));
        w.Key("charging").Bool(d.Charging);
        if (d.VoltageMV != 0) w.Key("voltage_mv").Int(d.VoltageMV);
        if (d.Approximate) w.Key("approximate").Bool(true);
        if (!d.SubBatteries.empty()) {
            w.Key("sub_batteries").BeginArray();
            for (const auto& sb : d.SubBatteries) {
                w.BeginObject();
                w.Key("label").String(sb.Label);
                w.Key("level").Int(sb.Level);
                if (sb.Charging) w.Key("charging").Bool(true);
                w.EndObject();
            }
            w.EndArray();
        }
        w.Key("freshness").String(d.Freshness);
        if (!d.LastChargedAt.empty()) w.Key("last_charged_at").String(d.LastChargedAt);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Take();
}

std::string StatusSnapshotPath() {
    // Another user could plant a link or a file of their own at a predictable path in the shared
    // temporary folder, so it is only the fallback when the per-user folder is unknown, and only while
    // the Bexo folder there is this user's own; otherwise the status file goes beside the settings.
    std::string base = UserLocalDir();
    if (base.empty()) {
        const std::string shared = fs::Join(TempDir(), "Bexo");
        if (fs::CheckPrivateDir(shared)) return fs::Join(shared, "status.json");
        auto cfg = UserConfigDir();
        if (!cfg) return {};
        base = *cfg;
    }
    return fs::Join(fs::Join(base, "Bexo"), "status.json");
}

Status WriteStatusSnapshotAtomic(const std::string& path, const StatusSnapshot& s) {
    if (path.empty()) return {};
    // Made only this user's (0700), and refused when someone else made it first or may write to it.
    if (auto st = fs::CreatePrivateDir(fs::Dir(path)); !st) return st;
    // Rewritten after every pass and removed at exit: not worth a flush to disk. A status bar that holds
    // the file open without sharing it for deletion blocks the rename; the previous snapshot then stays
    // whole and the next pass writes again (never in place, where a reader would find it empty).
    return fs::WriteFileAtomic(path, SerializeStatusSnapshot(s), fs::Durability::Transient);
}

// Only the snapshot itself: the temporary names belong to their writers (a command-line run beside the
// tray may be writing one right now), and ours are gone once a write returns.
void RemoveStatusSnapshot(const std::string& path) {
    if (path.empty()) return;
    (void)fs::Remove(path);
}

namespace {

const char* typeSymbol(DeviceType type) {
    if (type == DeviceType::Mouse) return "\U0001F5B1";
    if (type == DeviceType::Laptop) return "\U0001F4BB";
    if (type == DeviceType::Stylus) return "\u270F";
    if (type == DeviceType::Headset || type == DeviceType::Earbuds) return "\U0001F3A7";
    if (type == DeviceType::Speaker) return "\U0001F50A";
    if (type == DeviceType::Gamepad) return "\U0001F3AE";
    if (type == DeviceType::Keyboard) return "\u2328";
    return "\U0001F50B";
}

}  // namespace

std::string FormatOneLineText(std::span<const DeviceBattery> devices) {
    std::string out;
    for (const auto& d : devices) {
        const int64_t lvl = d.EffectiveLevel();
        if (lvl < 0) continue;
        const char* suffix = d.State == ChargeState::Charging ? "\u26A1" : d.State == ChargeState::Full ? "\u2713" : "";
        if (!out.empty()) out += "  ";
        out += Sprintf("%s %d%%%s", typeSymbol(d.Type), lvl, suffix);
    }
    return out;
}

std::string TooltipSummary(std::span<const DeviceBattery> devices) {
    const auto& cat = i18n::T();
    if (devices.empty()) return std::string(cat.TrayNoDevices);
    std::string out;
    for (const auto& d : devices) {
        std::string name = d.Name;
        // Long names are cut at the last whole character within 21 bytes, never inside one.
        if (name.size() > 22) name = std::string(utf::CutAtBoundary(name, 21)) + "…";
        if (!out.empty()) out += '\n';
        const int64_t lvl = d.EffectiveLevel();
        if (lvl < 0) {
            out += Sprintf("%s: —", name);
            continue;
        }
        std::string suffix;
        if (d.State == ChargeState::Charging)
            suffix = " ⚡";
        else if (d.Level < 0)
            suffix = Sprintf(" (%s)", cat.StateStandby);
        out += Sprintf("%s: %d%%%s", name, lvl, suffix);
    }
    if (utf::CountRunes(out) > 125) out = std::string(utf::FirstRunes(out, 124)) + "…";
    return out;
}

}  // namespace bexo::battery
