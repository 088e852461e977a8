#include "replay/radio_trace.h"

#include <set>

#include "base/format.h"
#include "base/utf.h"
#include "replay/radio_sim.h"
#include "sources/radio/ble_com.h"

namespace bexo::replay {

namespace {

using battery::GuidBytes;

// A clock stopped at one instant: the time a traced advert was heard.
class FixedClock final : public Clock {
public:
    explicit FixedClock(Time t) : t_(t) {}
    Time Now() override { return t_; }

private:
    Time t_;
};

struct Reader {
    std::string error;

    bool fail(const std::string& where, const std::string& what) {
        error = where + ": " + what;
        return false;
    }

    const Json* optional(const Json& obj, const char* key) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return nullptr;
        return &*it;
    }

    bool object(const Json& v, const std::string& where) { return v.is_object() || fail(where, "expected an object"); }
    bool array(const Json& v, const std::string& where) { return v.is_array() || fail(where, "expected a list"); }

    bool text(const Json& v, const std::string& where, std::string& out) {
        if (!v.is_string()) return fail(where, "expected a text");
        out = v.get<std::string>();
        return true;
    }

    bool integer(const Json& v, const std::string& where, int64_t lo, int64_t hi, int64_t& out) {
        if (!v.is_number_integer()) return fail(where, "expected a whole number");
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > uint64_t(hi)) return fail(where, Sprintf("%d is out of range %d to %d", u, lo, hi));
            out = int64_t(u);
        } else {
            out = v.get<int64_t>();
        }
        if (out < lo || out > hi) return fail(where, Sprintf("%d is out of range %d to %d", out, lo, hi));
        return true;
    }

    bool hex(const Json& v, const std::string& where, std::vector<uint8_t>& out) {
        std::string s;
        if (!text(v, where, s)) return false;
        out.clear();
        int hi = -1;
        for (char c : s) {
            if (c == ' ' || c == ':' || c == '-') continue;
            int x = -1;
            if (c >= '0' && c <= '9') x = c - '0';
            if (c >= 'a' && c <= 'f') x = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') x = c - 'A' + 10;
            if (x < 0) return fail(where, Sprintf("%q is not hexadecimal bytes", s));
            if (hi < 0) {
                hi = x;
            } else {
                out.push_back(uint8_t(hi << 4 | x));
                hi = -1;
            }
        }
        if (hi >= 0) return fail(where, Sprintf("%q has an odd number of hexadecimal digits", s));
        return true;
    }
};

std::u16string u16(const std::string& s) {
    return utf::ToUtf16(s);
}

bool isHex4(const std::string& s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<uint64_t> parseAddress(const std::string& s) {
    // Six bytes, most significant first, colons optional.
    uint64_t v = 0;
    int digits = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') {
            if (digits % 2 != 0 || digits == 0) return std::nullopt;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v << 4 | uint64_t(std::stoi(std::string(1, c), nullptr, 16));
        ++digits;
    }
    if (digits != 12) return std::nullopt;
    return v;
}

bool loadBluetooth(Reader& r, const Json& list, sim::SimDeviceTree& tree) {
    if (!r.array(list, "bluetooth")) return false;
    std::set<std::string> ids;
    std::vector<std::string> parents;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = Sprintf("bluetooth[%d]", i);
        const Json& e = list[i];
        if (!r.object(e, at)) return false;
        sim::SimNode n;
        const Json* v = r.optional(e, "instance_id");
        std::string id;
        if (!v) return r.fail(at + ".instance_id", "missing");
        if (!r.text(*v, at + ".instance_id", id)) return false;
        if (id.empty()) return r.fail(at + ".instance_id", "empty");
        if (!ids.insert(id).second) return r.fail(at + ".instance_id", Sprintf("%q appears twice", id));
        n.InstanceID = u16(id);
        std::string s;
        if ((v = r.optional(e, "friendly_name"))) {
            if (!r.text(*v, at + ".friendly_name", s)) return false;
            n.FriendlyName = u16(s);
        }
        if ((v = r.optional(e, "name"))) {
            if (!r.text(*v, at + ".name", s)) return false;
            n.Name = u16(s);
        }
        if ((v = r.optional(e, "container_id"))) {
            if (!r.text(*v, at + ".container_id", s)) return false;
            const auto g = battery::ParseGuid(s);
            if (!g) return r.fail(at + ".container_id", Sprintf("%q is not a GUID", s));
            n.ContainerID = std::vector<uint8_t>(g->begin(), g->end());
        }
        if ((v = r.optional(e, "battery"))) {
            int64_t b = 0;
            // The property is one byte; values above 100 are what some stacks report and the source
            // must refuse, so they are allowed here.
            if (!r.integer(*v, at + ".battery", 0, 255, b)) return false;
            n.Battery = uint8_t(b);
        }
        if ((v = r.optional(e, "connected"))) {
            if (!v->is_boolean()) return r.fail(at + ".connected", "expected true or false");
            n.Connected = v->get<bool>();
        }
        if ((v = r.optional(e, "hardware_ids"))) {
            if (!r.array(*v, at + ".hardware_ids")) return false;
            for (size_t j = 0; j < v->size(); ++j) {
                if (!r.text((*v)[j], Sprintf("%s.hardware_ids[%d]", at, j), s)) return false;
                // The property is a list of strings that each end at a NUL: an empty one would end it.
                if (s.empty() || s.find('\0') != std::string::npos)
                    return r.fail(Sprintf("%s.hardware_ids[%d]", at, j), "empty or holds a NUL");
                n.HardwareIDs.push_back(u16(s));
            }
        }
        std::string parent;
        if ((v = r.optional(e, "parent")) && !r.text(*v, at + ".parent", parent)) return false;
        n.Parent = u16(parent);
        parents.push_back(parent);
        tree.Nodes.push_back(std::move(n));
    }
    for (size_t i = 0; i < parents.size(); ++i)
        if (!parents[i].empty() && !ids.count(parents[i]))
            return r.fail(Sprintf("bluetooth[%d].parent", i),
                          Sprintf("%q is not the instance_id of an entry", parents[i]));
    return true;
}

// The reads that never end while the trace is played: they end when the trace's simulations go, so no
// worker outlives the run.
struct HangingReads {
    std::vector<std::shared_ptr<sim::SimGate>> gates;
    ~HangingReads() {
        for (auto& g : gates)
            g->Open();
    }
};

bool loadGatt(Reader& r, const Json& list, const sim::SimDeviceTree& tree, sim::SimGattPort& port,
              HangingReads& hanging) {
    if (!r.array(list, "gatt")) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = Sprintf("gatt[%d]", i);
        const Json& e = list[i];
        if (!r.object(e, at)) return false;
        sim::SimGattMember m;
        const Json* v = r.optional(e, "node");
        std::string node;
        if (!v) return r.fail(at + ".node", "missing");
        if (!r.text(*v, at + ".node", node)) return false;
        m.Node = tree.NodeOf(u16(node));
        if (m.Node == 0) return r.fail(at + ".node", Sprintf("%q is not the instance_id of a bluetooth entry", node));
        m.Path = u16(Sprintf("\\\\?\\%s#{0000180f-0000-1000-8000-00805f9b34fb}#%d", node, i));
        const Json* chars = r.optional(e, "characteristics");
        if (chars) {
            if (!r.array(*chars, at + ".characteristics")) return false;
            for (size_t j = 0; j < chars->size(); ++j) {
                const std::string cat = Sprintf("%s.characteristics[%d]", at, j);
                const Json& c = (*chars)[j];
                if (!r.object(c, cat)) return false;
                std::string uuid;
                if (!(v = r.optional(c, "uuid"))) return r.fail(cat + ".uuid", "missing");
                if (!r.text(*v, cat + ".uuid", uuid)) return false;
                const uint16_t handle = uint16_t(3 * j + 2);
                sim::SimCharacteristic sc;
                if (isHex4(uuid)) {
                    sc.Def = sim::ShortCharacteristic(uint16_t(std::stoul(uuid, nullptr, 16)), handle);
                } else if (const auto g = battery::ParseGuid(uuid)) {
                    sc.Def = sim::LongCharacteristic(*g, handle);
                } else {
                    return r.fail(cat + ".uuid", Sprintf("%q is not a UUID", uuid));
                }
                std::vector<uint8_t> bytes;
                if ((v = r.optional(c, "forced"))) {
                    if (v->is_string() && v->get<std::string>() == "!hang") {
                        // A device out of range: the read never ends while the player runs.
                        sc.Hang = std::make_shared<sim::SimGate>();
                        hanging.gates.push_back(sc.Hang);
                    } else {
                        if (!r.hex(*v, cat + ".forced", bytes)) return false;
                        sc.Forced = bytes;
                    }
                }
                if ((v = r.optional(c, "cached"))) {
                    if (!r.hex(*v, cat + ".cached", bytes)) return false;
                    sc.Cached = bytes;
                }
                m.Characteristics.push_back(std::move(sc));
            }
        }
        port.Members.push_back(std::move(m));
    }
    return true;
}

bool loadAdverts(Reader& r, const Json& list, Clock& clock, battery::AdvertTable& table) {
    if (!r.array(list, "adverts")) return false;
    const Time now = clock.Now();
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = Sprintf("adverts[%d]", i);
        const Json& e = list[i];
        if (!r.object(e, at)) return false;
        sim::FakeAdvert adv;
        const Json* v = r.optional(e, "address");
        std::string s;
        if (!v) return r.fail(at + ".address", "missing");
        if (!r.text(*v, at + ".address", s)) return false;
        const auto addr = parseAddress(s);
        if (!addr) return r.fail(at + ".address", Sprintf("%q is not a Bluetooth address", s));
        adv.Address = *addr;
        if ((v = r.optional(e, "local_name"))) {
            if (!r.text(*v, at + ".local_name", s)) return false;
            adv.LocalName = u16(s);
        }
        int64_t age = 0;
        if ((v = r.optional(e, "age_s")) && !r.integer(*v, at + ".age_s", 0, 10 * 365 * 86400LL, age)) return false;
        int64_t rssi = -50;
        // From Windows' "out of range" (-127) to the strongest a radio reports.
        if ((v = r.optional(e, "rssi")) && !r.integer(*v, at + ".rssi", -127, 20, rssi)) return false;
        adv.SignalDBm = int16_t(rssi);
        if (const Json* m = r.optional(e, "manufacturer")) {
            if (!r.array(*m, at + ".manufacturer")) return false;
            for (size_t j = 0; j < m->size(); ++j) {
                const std::string mat = Sprintf("%s.manufacturer[%d]", at, j);
                if (!r.object((*m)[j], mat)) return false;
                sim::FakeAdvert::Manufacturer md;
                int64_t company = 0;
                if (!(v = r.optional((*m)[j], "company"))) return r.fail(mat + ".company", "missing");
                if (!r.integer(*v, mat + ".company", 0, 0xFFFF, company)) return false;
                md.Company = uint16_t(company);
                if ((v = r.optional((*m)[j], "data")) && !r.hex(*v, mat + ".data", md.Data.Bytes)) return false;
                adv.ManufacturerData.push_back(std::move(md));
            }
        }
        if (const Json* m = r.optional(e, "sections")) {
            if (!r.array(*m, at + ".sections")) return false;
            for (size_t j = 0; j < m->size(); ++j) {
                const std::string sat = Sprintf("%s.sections[%d]", at, j);
                if (!r.object((*m)[j], sat)) return false;
                sim::FakeAdvert::Section sd;
                int64_t type = 0;
                if (!(v = r.optional((*m)[j], "type"))) return r.fail(sat + ".type", "missing");
                if (!r.integer(*v, sat + ".type", 0, 0xFF, type)) return false;
                sd.Type = uint8_t(type);
                if ((v = r.optional((*m)[j], "data")) && !r.hex(*v, sat + ".data", sd.Data.Bytes)) return false;
                adv.Sections.push_back(std::move(sd));
            }
        }
        // Through the handler object itself, as the platform would call it.
        FixedClock heard(now.Add(-std::chrono::seconds(age)));
        battery::com::AdvertContext ctx{&table, &heard, nullptr, sim::FakeStrings()};
        battery::com::AdvertHandler handler;
        battery::com::InitAdvertHandler(handler, &ctx);
        battery::com::Call<battery::com::HRESULT>(&handler, 3, static_cast<void*>(nullptr), adv.Args());
    }
    return true;
}

bool loadXInput(Reader& r, const Json& list, sim::SimXInput& x) {
    if (!r.array(list, "xinput")) return false;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = Sprintf("xinput[%d]", i);
        const Json& e = list[i];
        if (!r.object(e, at)) return false;
        int64_t slot = 0, type = 0, level = 0;
        const Json* v = r.optional(e, "slot");
        if (!v) return r.fail(at + ".slot", "missing");
        if (!r.integer(*v, at + ".slot", 0, 3, slot)) return false;
        if (x.Slots[slot]) return r.fail(at + ".slot", Sprintf("slot %d appears twice", slot));
        if ((v = r.optional(e, "battery_type")) && !r.integer(*v, at + ".battery_type", 0, 255, type)) return false;
        if ((v = r.optional(e, "battery_level")) && !r.integer(*v, at + ".battery_level", 0, 255, level)) return false;
        sim::SimController c;
        c.BatteryType = uint8_t(type);
        c.BatteryLevel = uint8_t(level);
        x.Slots[slot] = c;
    }
    return true;
}

bool loadPower(Reader& r, const Json& obj, sim::SimPower& p) {
    if (!r.object(obj, "power")) return false;
    battery::PowerStatus st;
    int64_t v = 0;
    const Json* f;
    if ((f = r.optional(obj, "ac_line"))) {
        if (!r.integer(*f, "power.ac_line", 0, 255, v)) return false;
        st.ACLineStatus = uint8_t(v);
    }
    if ((f = r.optional(obj, "battery_flag"))) {
        if (!r.integer(*f, "power.battery_flag", 0, 255, v)) return false;
        st.BatteryFlag = uint8_t(v);
    }
    if ((f = r.optional(obj, "life_percent"))) {
        if (!r.integer(*f, "power.life_percent", 0, 255, v)) return false;
        st.BatteryLifePercent = uint8_t(v);
    }
    if ((f = r.optional(obj, "life_time_s"))) {
        if (!r.integer(*f, "power.life_time_s", 0, 0xFFFFFFFFLL, v)) return false;
        st.BatteryLifeTime = uint32_t(v);
    }
    p.Status = st;
    return true;
}

}  // namespace

Status LoadRadioSections(const Json& doc, Clock& clock, battery::Sources& sources,
                         std::vector<std::shared_ptr<void>>& keepAlive, std::shared_ptr<battery::PollPlan> plan) {
    if (!doc.is_object()) return Fail("trace: expected an object");
    Reader r;
    auto tree = std::make_shared<sim::SimDeviceTree>();
    auto gatt = std::make_shared<sim::SimGattPort>();
    auto table = std::make_shared<battery::AdvertTable>();
    auto xinput = std::make_shared<sim::SimXInput>();
    auto power = std::make_shared<sim::SimPower>();

    if (const Json* v = r.optional(doc, "bluetooth"); v && !loadBluetooth(r, *v, *tree)) return Fail(r.error);
    auto hanging = std::make_shared<HangingReads>();
    if (const Json* v = r.optional(doc, "gatt"); v && !loadGatt(r, *v, *tree, *gatt, *hanging)) return Fail(r.error);
    if (const Json* v = r.optional(doc, "adverts"); v && !loadAdverts(r, *v, clock, *table)) return Fail(r.error);
    if (const Json* v = r.optional(doc, "xinput"); v && !loadXInput(r, *v, *xinput)) return Fail(r.error);
    if (const Json* v = r.optional(doc, "power"); v && !loadPower(r, *v, *power)) return Fail(r.error);

    keepAlive.push_back(tree);
    keepAlive.push_back(gatt);
    keepAlive.push_back(table);
    keepAlive.push_back(xinput);
    keepAlive.push_back(power);
    keepAlive.push_back(hanging);
    // A read from a device out of range ("!hang") is given up after kTraceDeviceReadDeadline, as the
    // program gives one up after its own deadline.
    auto reads = std::make_shared<battery::GattDeviceReads>(kTraceDeviceReadDeadline, clock);
    keepAlive.push_back(reads);
    Clock* c = &clock;
    sources.ReadPairedBluetooth = [tree] { return battery::scanPairedBluetooth(*tree); };
    sources.ReadBluetoothPnP = [tree, c] { return battery::scanBluetoothPnP(*tree, *c); };
    sources.ReadBLEGATT = [gatt, tree, c, reads, plan] {
        return battery::scanBLEGattBattery(*gatt, *tree, *c, *reads, plan.get());
    };
    sources.DiagnoseBluetooth = [tree, gatt, c, reads] { return battery::DiagnoseBluetooth(*tree, *gatt, *c, *reads); };
    sources.ReadBLEAdvertisements = [table](Time now) { return battery::scanBLEAdverts(*table, now); };
    sources.ReadXInput = [xinput, c] { return battery::scanXInput(*xinput, *c); };
    sources.ReadSystemBattery = [power, c] { return battery::scanSystemBattery(*power, *c); };
    // A replay listens to nothing new.
    sources.StartBLEWatcher = nullptr;
    return {};
}

}  // namespace bexo::replay
