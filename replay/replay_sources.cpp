/*
 * Joins a replayed trace to the battery code at both ends: the HID sources are set up to run
 * against the replay backend, and the records handed back are written out as one JSON list. The
 * two ends share no state, since the JSON side reads only the records it is given.
 */
#include "replay_sources.h"

#include "base/json_out.h"

namespace bexo::replay {

// The context holds bare pointers to the backend and the clock, so this HIDReplay must keep its
// backend for as long as a context made here is in use.
hid::Context HIDReplay::Context() const {
    return hid::Context{backend.get(), clock, [](hid::Millis) {}};
}

// The cache and the plan belong to r, so filling twice from one replay hands over the same pair,
// not fresh ones.
void FillHIDSources(const HIDReplay& r, battery::Sources& sources) {
    battery::AddHIDSources(sources, r.Context(), r.cache, r.plan);
}

// Records keep the order of the input, and keys are written in a fixed order with no field
// skipped; an empty input gives an empty list.
std::string RecordsJSON(const std::vector<battery::DeviceBattery>& devices) {
    auto stamp = [](Time t) { return FormatRFC3339(t, 0, true); };
    JsonWriter w;
    w.BeginArray();
    for (const auto& d : devices) {
        w.BeginObject();
        w.Key("id").String(d.ID);
        w.Key("name").String(d.Name);
        w.Key("vendor").String(d.Vendor);
        w.Key("type").String(battery::DeviceTypeText(d.Type));
        w.Key("connection").String(d.Connection);
        w.Key("level").Int(d.Level);
        w.Key("last_known").Int(d.LastKnown);
        w.Key("est_minutes").Int(d.EstMinutes);
        w.Key("drain_pct_per_hr").Double(d.DrainPctPerHr);
        // An empty trace still writes its key with an empty array, as do the other two nested
        // lists. A sample at level 80 becomes an object with its time under "t" and 80 under "l".
        w.Key("discharge_trace").BeginArray();
        for (const auto& s : d.DischargeTrace)
            w.BeginObject().Key("t").String(stamp(s.Time)).Key("l").Int(s.Level).EndObject();
        w.EndArray();
        w.Key("linked_ids").BeginArray();
        for (const auto& id : d.LinkedIDs)
            w.String(id);
        w.EndArray();
        w.Key("last_charged_at").String(stamp(d.LastChargedAt));
        w.Key("confirmed_at").String(stamp(d.ConfirmedAt));
        w.Key("sub_batteries").BeginArray();
        for (const auto& s : d.SubBatteries)
            w.BeginObject()
                .Key("label")
                .String(s.Label)
                .Key("level")
                .Int(s.Level)
                .Key("charging")
                .Bool(s.Charging)
                .EndObject();
        w.EndArray();
        w.Key("state").String(battery::ChargeStateText(d.State));
        w.Key("voltage_mv").Uint(d.VoltageMV);
        w.Key("approximate").Bool(d.Approximate);
        w.Key("vid").Uint(d.VID);
        w.Key("pid").Uint(d.PID);
        w.Key("protocol").String(d.Protocol);
        w.Key("note").String(d.Note);
        w.Key("last_updated").String(stamp(d.LastUpdated));
        w.Key("group_key").String(d.GroupKey);
        w.Key("requests_today").Int(d.RequestsToday);
        w.Key("events_today").Int(d.EventsToday);
        w.EndObject();
    }
    w.EndArray();
    return w.Take();
}

}  // namespace bexo::replay
