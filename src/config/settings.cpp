#include "config/settings.h"

#include <algorithm>
#include <exception>

#include "base/format.h"
#include "base/json_in.h"
#include "base/json_out.h"
#include "base/utf.h"

namespace bexo::config {
namespace {

// Reading one value of the file into its member, by the member's type.
bool read(JsonReader& r, const Json& v, std::string& out) {
    return r.Text(v, out);
}
bool read(JsonReader& r, const Json& v, int64_t& out) {
    return r.Integer(v, out);
}
bool read(JsonReader& r, const Json& v, bool& out) {
    return r.Boolean(v, out);
}
bool read(JsonReader& r, const Json& v, IdList& out) {
    return r.Texts(v, out);
}

// A map of the file: null empties it; an element of the wrong type fails the whole map.
template <class T>
bool read(JsonReader& r, const Json& v, IdMap<T>& out) {
    if (v.is_null()) {
        out.clear();
        return true;
    }
    if (!v.is_object()) return r.Fail("expected an object");
    IdMap<T> items;
    for (const auto& [k, e] : v.items()) {
        T value{};
        if (!read(r, e, value)) return false;
        items[k] = std::move(value);
    }
    out = std::move(items);
    return true;
}

// Writing one value, by its type: lists as arrays, maps as objects in key order.
void write(JsonWriter& w, const std::string& v) {
    w.String(v);
}
void write(JsonWriter& w, int64_t v) {
    w.Int(v);
}
void write(JsonWriter& w, bool v) {
    w.Bool(v);
}
void write(JsonWriter& w, const IdList& ids) {
    w.BeginArray();
    for (const auto& id : ids)
        w.String(id);
    w.EndArray();
}
template <class T>
void write(JsonWriter& w, const IdMap<T>& m) {
    w.BeginObject();
    for (const auto& [k, v] : m) {
        w.Key(k);
        write(w, v);
    }
    w.EndObject();
}

template <class T>
void writeKey(JsonWriter& w, std::string_view key, const T& v) {
    w.Key(key);
    write(w, v);
}

// The element rule of a list over every element; keep leaves the list alone.
void eachElement(IdList&, rule::Keep) {}
template <class T>
void eachElement(IdMap<T>&, rule::Keep) {}
template <class T, class Rule>
void eachElement(IdMap<T>& m, Rule rule) {
    for (auto& [id, v] : m)
        v = rule(v);
}

// Reads the value of a key of the file into its member; a key we do not know is ignored.
bool readKey(JsonReader& r, Config& c, const std::string& key, const Json& v) {
    const std::string k = LowerASCII(key);
#define BEXO_READ(member, type, name, ...) \
    if (k == name) return read(r, v, c.member);
    BEXO_CONFIG_SETTINGS(BEXO_READ, BEXO_READ)
#undef BEXO_READ
    return true;
}

// The load rules, once the whole file is read.
void applyLoadRules(Config& c) {
#define BEXO_VALUE_RULE(member, type, name, def, onLoad, onSet) rule::apply(c.member, rule::onLoad, def);
#define BEXO_LIST_RULE(member, type, name, element, written) eachElement(c.member, rule::element);
    BEXO_CONFIG_SETTINGS(BEXO_VALUE_RULE, BEXO_LIST_RULE)
#undef BEXO_VALUE_RULE
#undef BEXO_LIST_RULE
}

}  // namespace

int64_t ClampAlertOverride(int64_t v) {
    return v < 0 ? -1 : std::min<int64_t>(v, 50);
}

int64_t EffectiveAlertThreshold(const Config& cfg, const std::string& id) {
    if (auto it = cfg.AlertOverrides.find(id); it != cfg.AlertOverrides.end()) return it->second;
    return cfg.LowBatteryAlert ? cfg.LowBatteryPercent : -1;
}

std::string Serialize(const Config& c) {
    JsonWriter w;
    w.BeginObject();
#define BEXO_WRITE_VALUE(member, type, name, ...) writeKey(w, name, c.member);
#define BEXO_WRITE_LIST(member, type, name, element, written) \
    if (rule::written(c.member)) writeKey(w, name, c.member);
    BEXO_CONFIG_SETTINGS(BEXO_WRITE_VALUE, BEXO_WRITE_LIST)
#undef BEXO_WRITE_VALUE
#undef BEXO_WRITE_LIST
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
                if (!readKey(r, c, key, value)) return Fail(Sprintf("config.json: %s: %s", key, r.error));
            }
        }
        applyLoadRules(c);
        return c;
    } catch (const std::exception& e) {
        return Fail(Sprintf("config.json: %s", e.what()));
    }
}

}  // namespace bexo::config
