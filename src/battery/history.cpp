#include "battery/history.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/file.h"
#include "base/format.h"
#include "base/json_in.h"
#include "base/json_out.h"
#include "base/utf.h"
#include "i18n/i18n.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

constexpr Duration kActiveRefresh = 120s;  // LastActiveAt moves at most this often while the level holds
constexpr Duration kChargeRestamp = 300s;  // a charge seen again within this keeps its first stamp
constexpr Duration kSameLevelSpacing = 600s;
constexpr Duration kBounceWindow = 45s;
constexpr int64_t kJumpPoints = 25;  // this much above anything in the trace means a charge we did not see
constexpr double kMinRate = 0.15;
constexpr double kMaxRate = 25;
constexpr double kMinHours = 2;
constexpr double kMaxHours = 72;
constexpr double kMaxEstimateHours = 400;

// Stamps we keep from a file. Every stamp we write comes from the clock, so anything before 1970 or
// in the last year of the calendar is damage; the upper bound also keeps a stamp writable as a
// four-digit year in every time zone.
constexpr int64_t kLatestStampUnix = 253370764800;  // 9999-01-01T00:00:00Z

bool plausibleStamp(Time t) {
    return t.Unix() >= 0 && t.Unix() < kLatestStampUnix;
}

// Set, not in the future, and younger than d. A stamp in the future (the clock was set back) counts
// as old, so it is replaced instead of holding off updates until the clock catches up.
bool recent(Time t, Time now, Duration d) {
    if (t.IsZero()) return false;
    const Duration age = now.Sub(t);
    return age >= Duration::zero() && age < d;
}

double hoursBetween(Time from, Time to) {
    return static_cast<double>(to.Sub(from).count()) / 3.6e12;
}

bool levelInRange(int64_t level) {
    return level >= 0 && level <= 100;
}

// The drain rate after a new lowest level: measured from the start of the charge cycle when the trace
// began at a charge, otherwise from the first drop below the opening level, since a device often sits
// on its first reading for hours before the level starts to move.
bool updateDrainRate(PersistedDevice& e, int64_t level, Time now) {
    const auto& trace = e.DischargeTrace;
    if (trace.empty()) return false;
    const Sample* anchor = nullptr;
    int64_t minDrop = 10;
    if (e.CycleFromCharge) {
        anchor = &trace.front();
        minDrop = 15;
    } else {
        for (size_t i = 1; i < trace.size(); ++i) {
            if (trace[i].Level < trace.front().Level) {
                anchor = &trace[i];
                break;
            }
        }
    }
    if (!anchor || anchor->Level <= level) return false;
    const int64_t drop = anchor->Level - level;
    const double hours = hoursBetween(anchor->Time, now);
    if (drop < minDrop || hours < kMinHours || hours > kMaxHours) return false;
    const double rate = static_cast<double>(drop) / hours;
    if (rate < kMinRate || rate > kMaxRate) return false;
    e.DrainPctPerHr = e.DrainPctPerHr <= 0 ? rate : 0.65 * e.DrainPctPerHr + 0.35 * rate;
    return true;
}

// Reading follows the rules of our other JSON files: keys match without regard to ASCII letter case,
// unknown keys are ignored, null leaves the default, and a value of the wrong type fails the whole
// parse. Values of the right type but out of range are repaired afterwards (repair below).
struct Reader : JsonReader {
    // A null sample is skipped (ok stays true, keep false).
    bool sample(const Json& v, Sample& out, bool& keep) {
        keep = false;
        if (v.is_null()) return true;
        if (!v.is_object()) return Fail("expected a sample object");
        for (const auto& [key, e] : v.items()) {
            const std::string k = LowerASCII(key);
            bool ok = true;
            if (k == "t")
                ok = Stamp(e, out.Time);
            else if (k == "l")
                ok = Integer(e, out.Level, true);
            if (!ok) return false;
        }
        keep = true;
        return true;
    }
    bool trace(const Json& v, std::vector<Sample>& out) {
        out.clear();
        if (v.is_null()) return true;
        if (!v.is_array()) return Fail("expected a list of samples");
        for (const auto& e : v) {
            Sample s;
            bool keep = false;
            if (!sample(e, s, keep)) return false;
            if (keep) out.push_back(s);
        }
        return true;
    }
    bool device(const Json& v, PersistedDevice& d) {
        if (!v.is_object()) return Fail("expected an object");
        for (const auto& [key, e] : v.items()) {
            const std::string k = LowerASCII(key);
            bool ok = true;
            if (k == "name")
                ok = Text(e, d.Name);
            else if (k == "type") {
                // Only one of the nine types is kept; the source fills any other in again on its next
                // reading.
                std::string text(DeviceTypeText(d.Type));
                ok = Text(e, text);
                d.Type = ParseDeviceType(text).value_or(DeviceType::None);
            } else if (k == "connection")
                ok = Text(e, d.Connection);
            else if (k == "last_known")
                ok = Integer(e, d.LastKnown, true);
            else if (k == "last_seen_at")
                ok = Stamp(e, d.LastSeenAt);
            else if (k == "last_active_at")
                ok = Stamp(e, d.LastActiveAt);
            else if (k == "last_charged_at")
                ok = Stamp(e, d.LastChargedAt);
            else if (k == "cycle_from_charge")
                ok = Boolean(e, d.CycleFromCharge);
            else if (k == "drain_pct_per_hr")
                ok = Number(e, d.DrainPctPerHr);
            else if (k == "trace")
                ok = trace(e, d.DischargeTrace);
            if (!ok) return Fail(Sprintf("%s: %s", key, error));
        }
        return true;
    }
    bool integers(const Json& v, std::vector<int64_t>& out) {
        out.clear();
        if (v.is_null()) return true;
        if (!v.is_array()) return Fail("expected a list of numbers");
        for (const auto& e : v) {
            int64_t n = 0;
            if (!Integer(e, n, true)) return false;
            out.push_back(n);
        }
        return true;
    }
    bool group(const Json& v, EarbudGroup& g) {
        if (!v.is_object()) return Fail("expected an object");
        for (const auto& [key, e] : v.items()) {
            const std::string k = LowerASCII(key);
            bool ok = true;
            int64_t n = 0;
            if (k == "model") {
                ok = Integer(e, n, true);
                g.Model = n >= 0 && n <= 0xFFFFFF ? uint32_t(n) : 0;
            } else if (k == "colour") {
                n = -1;
                ok = Integer(e, n, true);
                g.Colour = n >= 0 && n <= 0xFF ? int(n) : -1;
            } else if (k == "name") {
                ok = Text(e, g.Name);
            } else if (k == "paired") {
                ok = Text(e, g.Paired);
            } else if (k == "addresses") {
                ok = Texts(e, g.Addresses);
            } else if (k == "levels") {
                std::vector<int64_t> levels;
                ok = integers(e, levels);
                int* fields[] = {&g.Left, &g.Right, &g.Case};
                for (size_t i = 0; i < 3; ++i)
                    *fields[i] = i < levels.size() && levels[i] >= 0 && levels[i] <= 100 ? int(levels[i]) : -1;
            } else if (k == "last_heard_at") {
                ok = Stamp(e, g.LastHeardAt);
            }
            if (!ok) return Fail(Sprintf("%s: %s", key, error));
        }
        return true;
    }
};

// An address as the watcher writes it: twelve upper-case hexadecimal digits.
bool wellFormedAddress(std::string_view a) {
    return a.size() == 12 &&
           std::all_of(a.begin(), a.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

void repair(EarbudGroup& g) {
    // Only addresses the watcher could have heard, each once, the newest kept.
    std::vector<std::string> kept;
    for (auto it = g.Addresses.rbegin(); it != g.Addresses.rend() && kept.size() < kMaxGroupAddresses; ++it)
        if (wellFormedAddress(*it) && std::find(kept.begin(), kept.end(), *it) == kept.end()) kept.push_back(*it);
    g.Addresses.assign(kept.rbegin(), kept.rend());
    if (!g.LastHeardAt.IsZero() && !plausibleStamp(g.LastHeardAt)) g.LastHeardAt = Time();
}

// Brings a loaded entry back into the ranges this program itself produces, losing as little as
// possible: a bad value becomes "not known" rather than failing the file, so the other devices keep
// their history. Entries this program wrote pass unchanged.
void repair(PersistedDevice& d) {
    if (d.LastKnown < -1 || d.LastKnown > 100) d.LastKnown = -1;
    if (!std::isfinite(d.DrainPctPerHr) || d.DrainPctPerHr < 0) d.DrainPctPerHr = 0;
    for (Time* t : {&d.LastSeenAt, &d.LastActiveAt, &d.LastChargedAt})
        if (!t->IsZero() && !plausibleStamp(*t)) *t = Time();
    // A sample without a usable time or level would skew the rate and the sparkline; drop it.
    std::erase_if(d.DischargeTrace, [](const Sample& s) { return !levelInRange(s.Level) || !plausibleStamp(s.Time); });
    if (d.DischargeTrace.size() > kMaxTraceSamples)
        d.DischargeTrace.erase(d.DischargeTrace.begin(),
                               d.DischargeTrace.end() - static_cast<std::ptrdiff_t>(kMaxTraceSamples));
}

std::string statePath(const std::string& dir) {
    return fs::Join(dir, "state.json");
}

Duration scaled(Duration d, int64_t k) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (d.count() > kMax / k) return Duration(kMax);
    if (d.count() < kMin / k) return Duration(kMin);
    return d * k;
}

}  // namespace

bool StateFile::recordMeta(const std::string& id, const std::string& name, DeviceType type,
                           const std::string& connection) {
    if (id.empty()) return false;
    return recordMeta(Devices.try_emplace(id).first->second, name, type, connection);
}

bool StateFile::recordMeta(PersistedDevice& e, const std::string& name, DeviceType type,
                           const std::string& connection) {
    bool changed = false;
    auto set = [&](std::string& field, const std::string& v) {
        if (!v.empty() && v != field) {
            field = v;
            changed = true;
        }
    };
    set(e.Name, name);
    if (type != DeviceType::None && type != e.Type) {
        e.Type = type;
        changed = true;
    }
    set(e.Connection, connection);
    return changed;
}

SampleOutcome StateFile::recordSample(const std::string& id, int64_t level, ChargeState state, Time now) {
    return recordSample(Devices.try_emplace(id).first->second, level, state, now);
}

SampleOutcome StateFile::recordSample(PersistedDevice& e, int64_t level, ChargeState state, Time now) {
    SampleOutcome out;
    auto finish = [&](bool changed, int64_t estimate) {
        out.LastKnown = e.LastKnown;
        out.EstMinutes = estimate;
        out.DrainPctPerHr = e.DrainPctPerHr;
        out.Trace = cloneSamples(e.DischargeTrace);
        out.LastChargedAt = e.LastChargedAt;
        out.LastActiveAt = e.LastActiveAt;
        out.Changed = changed;
        return std::move(out);  // the trace is copied once, here, for the caller
    };

    // Above 100 is a misread report, not a level; keep it out of the history like a reading without one.
    if (!levelInRange(level)) return finish(false, estimateRemainingMinutes(e.LastKnown, e.DrainPctPerHr));

    const int64_t prev = e.LastKnown;
    e.LastKnown = level;
    e.LastSeenAt = now;
    bool changed = false;
    // A device that keeps reporting the same level is saved at most every two minutes.
    if (!recent(e.LastActiveAt, now, kActiveRefresh) || level != prev) {
        e.LastActiveAt = now;
        changed = true;
    }

    if (state == ChargeState::Charging || state == ChargeState::Full) {
        if (!recent(e.LastChargedAt, now, kChargeRestamp)) {
            e.LastChargedAt = now;
            changed = true;
        }
        if (!e.CycleFromCharge) {
            e.CycleFromCharge = true;
            changed = true;
        }
        if (!e.DischargeTrace.empty()) {
            e.DischargeTrace.clear();
            changed = true;
        }
        return finish(changed, -1);
    }

    auto& trace = e.DischargeTrace;
    // The lowest and highest levels lately: the previous reading's and the trace's. The trace's levels are
    // never negative (readings out of range are kept out of it, and a file's are dropped when it is read),
    // so one pass of plain minimum and maximum gives them; the step-by-step rule covers any other trace.
    int64_t traceLow = std::numeric_limits<int64_t>::max(), traceHigh = std::numeric_limits<int64_t>::min();
    for (const auto& s : trace) {
        traceLow = std::min(traceLow, s.Level);
        traceHigh = std::max(traceHigh, s.Level);
    }
    int64_t low = prev >= 0 ? prev : -1;
    int64_t high = prev;
    if (!trace.empty() && traceLow >= 0) {
        low = low >= 0 ? std::min(low, traceLow) : traceLow;
        high = std::max(high, traceHigh);
    } else if (!trace.empty()) {
        for (const auto& s : trace) {
            if (low < 0 || s.Level < low) low = s.Level;
            high = std::max(high, s.Level);
        }
    }

    // Well above anything seen lately: it was charged while we were not looking (asleep, unplugged
    // between passes, charged on another computer).
    const bool jump = high >= 0 && level >= high + kJumpPoints;
    if (jump) {
        e.LastChargedAt = now;
        e.CycleFromCharge = true;
        trace.assign(1, Sample{now, level});
        changed = true;
    }

    if (state == ChargeState::Discharging) {
        if (trace.empty()) {
            trace.push_back(Sample{now, level});
            changed = true;
        } else if (!jump) {
            const Sample last = trace.back();
            bool append = false;
            if (level == last.Level) {
                append = now.Sub(last.Time) >= kSameLevelSpacing;
            } else if (trace.size() >= 2 && now.Sub(last.Time) < kBounceWindow &&
                       level == trace[trace.size() - 2].Level) {
                // A reading bouncing between two levels: keep one sample for the pair.
                trace.back() = Sample{now, level};
                changed = true;
            } else {
                append = true;
            }
            if (append) {
                trace.push_back(Sample{now, level});
                if (trace.size() > kMaxTraceSamples)
                    trace.erase(trace.begin(), trace.end() - static_cast<std::ptrdiff_t>(kMaxTraceSamples));
                changed = true;
            }
            if (low >= 0 && level < low && updateDrainRate(e, level, now)) changed = true;
        }
    }
    return finish(changed, estimateRemainingMinutes(level, e.DrainPctPerHr));
}

Result<StateFile> ParseStateFile(std::string_view raw) {
    // A name saved by an old tool in a legacy code page must not cost the whole history.
    const std::string text = utf::Repair(raw);
    try {
        auto parsed = ParseJson(text);
        if (!parsed) return Fail("state.json is " + parsed.error().Message());
        const Json& doc = *parsed;
        StateFile file;
        if (doc.is_null()) return file;
        if (!doc.is_object()) return Fail("state.json does not hold an object");
        Reader r;
        for (const auto& [key, value] : doc.items()) {
            if (LowerASCII(key) == "earbuds") {
                file.Earbuds.clear();
                if (value.is_null()) continue;
                if (!value.is_object()) return Fail("state.json: earbuds: expected an object");
                for (const auto& [id, entry] : value.items()) {
                    if (entry.is_null()) {
                        file.Earbuds.erase(id);
                        continue;
                    }
                    EarbudGroup g;
                    if (!r.group(entry, g)) return Fail(Sprintf("state.json: earbuds: %q: %s", id, r.error));
                    // An ID that is no pair's is no use to anyone: left out.
                    if (!EarbudKindOfID(id)) continue;
                    repair(g);
                    file.Earbuds[id] = std::move(g);
                }
                continue;
            }
            if (LowerASCII(key) != "devices") continue;
            file.Devices.clear();
            if (value.is_null()) continue;
            if (!value.is_object()) return Fail("state.json: devices: expected an object");
            for (const auto& [id, entry] : value.items()) {
                // A null entry holds nothing to keep.
                if (entry.is_null()) {
                    file.Devices.erase(id);
                    continue;
                }
                PersistedDevice d;
                if (!r.device(entry, d)) return Fail(Sprintf("state.json: %q: %s", id, r.error));
                repair(d);
                file.Devices[id] = std::move(d);
            }
        }
        return file;
    } catch (const std::exception& e) {
        return Fail(Sprintf("state.json: %s", e.what()));
    }
}

std::string SerializeStateFile(const StateFile& file) {
    JsonWriter w;
    w.BeginObject();
    w.Key("devices").BeginObject();
    for (const auto& [id, d] : file.Devices) {
        w.Key(id).BeginObject();
        if (!d.Name.empty()) w.Key("name").String(d.Name);
        if (d.Type != DeviceType::None) w.Key("type").String(DeviceTypeText(d.Type));
        if (!d.Connection.empty()) w.Key("connection").String(d.Connection);
        w.Key("last_known").Int(d.LastKnown);
        w.Key("last_seen_at").String(FormatRFC3339Local(d.LastSeenAt));
        w.Key("last_active_at").String(FormatRFC3339Local(d.LastActiveAt));
        w.Key("last_charged_at").String(FormatRFC3339Local(d.LastChargedAt));
        if (d.CycleFromCharge) w.Key("cycle_from_charge").Bool(true);
        if (d.DrainPctPerHr != 0) w.Key("drain_pct_per_hr").Double(d.DrainPctPerHr);
        if (!d.DischargeTrace.empty()) {
            w.Key("trace").BeginArray();
            for (const auto& s : d.DischargeTrace) {
                w.BeginObject();
                w.Key("t").String(FormatRFC3339Local(s.Time));
                w.Key("l").Int(s.Level);
                w.EndObject();
            }
            w.EndArray();
        }
        w.EndObject();
    }
    w.EndObject();
    // Left out when there are none, so a file without earbuds reads as it always has.
    if (!file.Earbuds.empty()) {
        w.Key("earbuds").BeginObject();
        for (const auto& [id, g] : file.Earbuds) {
            w.Key(id).BeginObject();
            w.Key("model").Uint(g.Model);
            if (g.Colour >= 0) w.Key("colour").Int(g.Colour);
            if (!g.Name.empty()) w.Key("name").String(g.Name);
            if (!g.Paired.empty()) w.Key("paired").String(g.Paired);
            w.Key("addresses").BeginArray();
            for (const auto& a : g.Addresses)
                w.String(a);
            w.EndArray();
            w.Key("levels").BeginArray().Int(g.Left).Int(g.Right).Int(g.Case).EndArray();
            w.Key("last_heard_at").String(FormatRFC3339Local(g.LastHeardAt));
            w.EndObject();
        }
        w.EndObject();
    }
    w.EndObject();
    return w.Take();
}

LoadedState readStateFile(const std::string& dir) {
    LoadedState out;
    if (dir.empty()) return out;
    const std::string path = statePath(dir);
    fs::FileRead f = fs::ReadFileCapped(path, fs::kMaxUserFileBytes);
    switch (f.outcome) {
        case fs::FileRead::Missing:
            break;
        case fs::FileRead::Unreadable:
            // Held by another program or unreadable: the history in it is not lost, so it must not be
            // replaced until it has been read.
            out.Unread = true;
            break;
        case fs::FileRead::TooLarge:
            // Far beyond any history of ours: moved aside whole rather than read.
            if (!fs::Rename(path, path + ".bad")) out.Unread = true;
            break;
        case fs::FileRead::Read:
            if (auto parsed = ParseStateFile(f.data)) {
                out.File = std::move(*parsed);
            } else if (!fs::WriteFileAtomic(path + ".bad", f.data)) {
                // The next save replaces the file: what was there (a hand-edit gone wrong) stays beside it,
                // and when it cannot be kept, the file is not replaced either.
                out.Unread = true;
            }
            break;
    }
    return out;
}

StateFile loadStateFile(const std::string& dir) {
    return readStateFile(dir).File;
}

void MergeStateFile(StateFile& mine, const StateFile& disk) {
    for (const auto& [id, d] : disk.Devices) {
        auto [it, added] = mine.Devices.try_emplace(id, d);
        if (added) continue;
        // Seen since the start: the newer readings are ours; what they have not told yet comes from the
        // file (the names, the last charge, the measured drain rate).
        PersistedDevice& e = it->second;
        if (e.Name.empty()) e.Name = d.Name;
        if (e.Type == DeviceType::None) e.Type = d.Type;
        if (e.Connection.empty()) e.Connection = d.Connection;
        if (e.LastKnown < 0) e.LastKnown = d.LastKnown;
        if (e.LastSeenAt.IsZero()) e.LastSeenAt = d.LastSeenAt;
        if (e.LastActiveAt.IsZero()) e.LastActiveAt = d.LastActiveAt;
        if (e.LastChargedAt.IsZero()) e.LastChargedAt = d.LastChargedAt;
        if (e.DrainPctPerHr <= 0) e.DrainPctPerHr = d.DrainPctPerHr;
    }
    // Earbud pairs only the file knows are taken whole; one heard since the start is ours.
    for (const auto& [id, g] : disk.Earbuds)
        mine.Earbuds.try_emplace(id, g);
}

void writeStateFile(const std::string& dir, const std::string& text) {
    if (dir.empty() || text.empty()) return;
    // One save at a time within the process; the atomic replace covers a second process.
    static std::mutex saveMu;
    std::lock_guard lock(saveMu);
    (void)fs::CreateDirectories(dir);
    (void)fs::WriteFileAtomic(statePath(dir), text);
}

void saveStateFile(const std::string& dir, const StateFile& file) {
    if (dir.empty() || (file.Devices.empty() && file.Earbuds.empty())) return;
    writeStateFile(dir, SerializeStateFile(file));
}

int64_t estimateRemainingMinutes(int64_t level, double drainPctPerHr) {
    // Written so that a NaN rate gives no estimate as well.
    if (level < 1 || !(drainPctPerHr > kMinRate)) return -1;
    const double hours = static_cast<double>(level) / drainPctPerHr;
    if (!(hours <= kMaxEstimateHours)) return -1;
    return static_cast<int64_t>(std::round(hours * 60));
}

std::string FormatETA(int64_t minutes) {
    if (minutes < 1) return "";
    if (minutes < 60) return Sprintf("~%dm", minutes);
    const double hours = static_cast<double>(minutes) / 60;
    if (hours < 10) return Sprintf("~%.1fh", hours);
    return Sprintf("~%.0fh", hours);
}

std::string FormatSinceCharge(Time chargedAt, Time now) {
    if (chargedAt.IsZero() || chargedAt.After(now)) return "";
    const Duration elapsed = now.Sub(chargedAt);
    const i18n::Catalogue& cat = i18n::T();
    if (elapsed >= 24h) return Sprintf(cat.ChargedDaysAgo, static_cast<int64_t>(elapsed / 24h));
    if (elapsed >= 1h) return Sprintf(cat.ChargedHoursAgo, static_cast<int64_t>(elapsed / 1h));
    if (elapsed < 5min) return std::string(cat.ChargedNow);
    return Sprintf(cat.ChargedMinutesAgo, static_cast<int64_t>(elapsed / 1min));
}

std::string ClassifyFreshness(Time confirmedAt, Time now, Duration interval) {
    if (confirmedAt.IsZero() || confirmedAt.After(now)) return "unknown";
    const Duration age = now.Sub(confirmedAt);
    if (age >= std::max<Duration>(scaled(interval, 3), 10min)) return "stale";
    if (age < std::max<Duration>(scaled(interval, 2), 3min)) return "fresh";
    return "delayed";
}

}  // namespace bexo::battery
