/*
 * Turns a JSON trace document into checked device records and works out how a simulated battery
 * level moves over time. ReadTraceDocument guarantees no more than a JSON object, CheckSections
 * looks at its top-level keys, and ParseHIDSection walks the "hid" list, filling one
 * HIDTraceDevice per entry through a single Parser. The parser's helpers hand the place text down,
 * write results through references and stop at the first bad value, whose message becomes the
 * returned error. Paths are made up and compared for duplicates only after the whole list is read,
 * since both steps need to see every entry.
 */
#include "trace.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/format.h"

namespace bexo::replay {
namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so a caller has to test
// for a negative result before shifting it or adding it in.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Drops blanks and tabs wherever they stand, even between the two digits of a byte, so "1 0f f"
// and "10 ff" read alike. Other white space, such as a line break, stays in and makes the text
// fail as hex.
std::string compact(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t') s += c;
    return s;
}

// The parse of one section, carrying the place of the value being read.
class Parser {
public:
    // Filled on every path that returns false, which is what lets ParseHIDSection dereference it
    // after a failed device() without testing it.
    std::optional<Error> err;

    // Returns false so that a check can report and leave in one return statement. The first
    // message is kept, so the innermost place is the one named.
    bool fail(const std::string& place, const std::string& what) {
        if (!err) err = Error(place + ": " + what);
        return false;
    }

    // A JSON number or "0x…" text, within [0, max].
    bool number(const Json& v, const std::string& place, int64_t max, int64_t& out, int64_t min = 0) {
        int64_t n = 0;
        if (v.is_number_integer()) {
            // Compared as unsigned before the conversion: 18446744073709551615 would otherwise
            // become -1, which a field with a negative lower bound would accept. max must not be
            // negative here, or the cast would turn it into a huge limit.
            if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max))
                return fail(place, Sprintf("%s is out of range", v.dump()));
            n = v.get<int64_t>();
        } else if (v.is_string()) {
            const std::string s = v.get<std::string>();
            // A length of 3 to 10 means "0x" and one to eight digits, so the largest text is
            // 0xFFFFFFFF and n cannot overflow.
            if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
                return fail(place, Sprintf("%q is not a number", s));
            for (size_t i = 2; i < s.size(); ++i) {
                const int d = hexDigit(s[i]);
                if (d < 0) return fail(place, Sprintf("%q is not a number", s));
                // "0x1F" runs through 0 * 16 + 1 = 1 and then 1 * 16 + 15 = 31.
                n = n * 16 + d;
            }
        } else {
            return fail(place, Sprintf("%s is not a number", v.dump()));
        }
        // Applies to both forms. Hex text carries no sign, so "0x80000000" is 2147483648 and not
        // the lowest 32-bit value; a negative number has to be written as a JSON number. out is
        // set only after this test, so a refused value leaves the caller's variable untouched.
        if (n < min || n > max) return fail(place, Sprintf("%s is out of range", v.dump()));
        out = n;
        return true;
    }

    template <class T>
    bool u16(const Json& obj, const char* key, const std::string& place, T& out) {
        // An absent key counts as success and leaves out as it was, so the field's initial value
        // is the default. The test must also come before obj[key], because indexing a const Json
        // with an absent key is undefined.
        if (!obj.contains(key)) return true;
        int64_t n;
        if (!number(obj[key], place + "." + key, 0xFFFF, n)) return false;
        out = static_cast<T>(n);
        return true;
    }

    // Absent and empty can look the same in out afterwards, which is why callers that refuse an
    // empty name also ask contains, or check for the key first.
    bool text(const Json& obj, const char* key, const std::string& place, std::string& out) {
        if (!obj.contains(key)) return true;
        if (!obj[key].is_string()) return fail(place + "." + key, Sprintf("%s is not a text", obj[key].dump()));
        out = obj[key].get<std::string>();
        return true;
    }

    // Call this before any lookup in obj: it also establishes that obj is an object. Refusing
    // unknown keys turns a misspelled optional key into an error instead of a silent default.
    bool keys(const Json& obj, const std::string& place, std::initializer_list<const char*> allowed) {
        if (!obj.is_object()) return fail(place, Sprintf("%s is not an object", obj.dump()));
        for (const auto& [k, v] : obj.items()) {
            bool ok = false;
            for (const char* a : allowed)
                ok |= k == a;
            if (!ok) return fail(place, Sprintf("unknown key %q", k));
        }
        return true;
    }

    // A number of seconds from the trace's start: 0 to thirty days, whole or fractional; above is only
    // what must be more than 0.
    bool seconds(const Json& v, const std::string& place, bool positive, double& out) {
        if (!v.is_number()) return fail(place, Sprintf("%s is not a number", v.dump()));
        const double d = v.get<double>();
        if (!std::isfinite(d) || d < 0 || d > kMaxTraceSeconds || (positive && d <= 0))
            return fail(place, Sprintf("%s is out of range", v.dump()));
        out = d;
        return true;
    }

    // A whole percent, 0 to 100.
    bool percent(const Json& obj, const char* key, const std::string& place, int& out) {
        if (!obj.contains(key)) return fail(place, Sprintf("%q is missing", key));
        int64_t n;
        // number() would also take a text such as "0x32", so percentages are held to JSON integers
        // first; 50.0 is refused here as well.
        if (!obj[key].is_number_integer())
            return fail(place + "." + key, Sprintf("%s is not a whole number", obj[key].dump()));
        if (!number(obj[key], place + "." + key, 100, n)) return false;
        out = static_cast<int>(n);
        return true;
    }

    // The two marks set only the kind and leave bytes empty; any other text must be hex and keeps
    // the default kind, Bytes. In the comma expressions the assignment happens first and true is
    // what gets returned.
    bool reportText(const Json& v, const std::string& place, TraceReport& out) {
        if (!v.is_string()) return fail(place, Sprintf("%s is not a text", v.dump()));
        const std::string s = v.get<std::string>();
        if (s == "!timeout") return out.kind = TraceReport::Kind::Timeout, true;
        if (s == "!gone") return out.kind = TraceReport::Kind::Gone, true;
        auto bytes = ParseHex(s);
        if (!bytes) return fail(place, Sprintf("%q is not hex", s));
        out.bytes = std::move(*bytes);
        return true;
    }

    // A report text, or where timed items are allowed {"at_s": …, "report": …} with, for the soak's
    // measure, the "id" of the record whose "level" it makes true.
    bool report(const Json& v, const std::string& place, bool timed, TraceReport& out) {
        // Where timed items are not allowed, an object is passed on to reportText, which refuses
        // it as not a text. A plain text is accepted in both cases and leaves atS empty.
        if (!v.is_object() || !timed) return reportText(v, place, out);
        if (!keys(v, place, {"at_s", "report", "id", "level", "comment"})) return false;
        if (!v.contains("at_s")) return fail(place, "\"at_s\" is missing");
        if (!v.contains("report")) return fail(place, "\"report\" is missing");
        double at = 0;
        if (!seconds(v["at_s"], place + ".at_s", false, at) || !reportText(v["report"], place + ".report", out))
            return false;
        // Set for 0 as well, so an item at the very start still counts as timed.
        out.atS = at;
        // True when exactly one of the two is there: a level without a record, or a record without
        // a level, gives nothing to measure.
        if (v.contains("id") != v.contains("level")) return fail(place, "\"id\" and \"level\" go together");
        if (v.contains("id")) {
            if (!text(v, "id", place, out.id)) return false;
            if (out.id.empty()) return fail(place + ".id", "\"\" is not a record ID");
            if (!percent(v, "level", place, out.level)) return false;
        }
        return true;
    }

    bool reports(const Json& obj, const char* key, const std::string& place, std::vector<TraceReport>& out,
                 bool timed = false) {
        // A missing list is the same as an empty one. Items are appended, so out is expected to
        // come in empty.
        if (!obj.contains(key)) return true;
        const Json& list = obj[key];
        const std::string at = place + "." + key;
        if (!list.is_array()) return fail(at, Sprintf("%s is not a list", list.dump()));
        for (size_t i = 0; i < list.size(); ++i) {
            TraceReport r;
            if (!report(list[i], Sprintf("%s[%d]", at, i), timed, r)) return false;
            out.push_back(std::move(r));
        }
        return true;
    }

    // {"from": 80, "to": 60, "over_s": 86400, "byte": 4, "announce": "11 01 04 00", "id": "…"}; byte and
    // announce belong to a reply's drain (a battery value's drain replaces the value).
    bool drain(const Json& d, const std::string& place, bool inReply, TraceDrain& out) {
        // "byte" and "announce" are unknown keys for a battery value's drain, so they are refused
        // there rather than ignored.
        if (inReply ? !keys(d, place, {"from", "to", "over_s", "byte", "announce", "id", "comment"})
                    : !keys(d, place, {"from", "to", "over_s", "id", "comment"}))
            return false;
        if (!percent(d, "from", place, out.from) || !percent(d, "to", place, out.to)) return false;
        if (!d.contains("over_s")) return fail(place, "\"over_s\" is missing");
        if (!seconds(d["over_s"], place + ".over_s", true, out.overS)) return false;
        if (!text(d, "id", place, out.id)) return false;
        if (d.contains("id") && out.id.empty()) return fail(place + ".id", "\"\" is not a record ID");
        // A battery value's drain is complete here: byte stays -1, meaning the value itself, and
        // announce stays empty.
        if (!inReply) return true;
        if (!d.contains("byte")) return fail(place, "\"byte\" is missing");
        int64_t n;
        if (!number(d["byte"], place + ".byte", 0xFFFF, n)) return false;
        out.byte = static_cast<int>(n);
        if (d.contains("announce")) {
            const std::string at = place + ".announce";
            if (!d["announce"].is_string()) return fail(at, Sprintf("%s is not a text", d["announce"].dump()));
            auto bytes = ParseHex(d["announce"].get<std::string>());
            // ParseHex accepts an empty text, but an empty announce already means that nothing is
            // announced, so a written one must hold at least one byte.
            if (!bytes || bytes->empty()) return fail(at, Sprintf("%s is not hex", d["announce"].dump()));
            // The level goes right after the prefix or over one of its bytes.
            if (static_cast<size_t>(out.byte) > bytes->size())
                return fail(place + ".byte", Sprintf("%d is past the end of the announcement", out.byte));
            out.announce = std::move(*bytes);
        }
        return true;
    }

    // Builds value and mask nibble by nibble: "1? ff" gives value 0x10 with mask 0xF0, then value
    // 0xFF with mask 0xFF. Unlike ParseHex, it refuses an empty text.
    bool pattern(const Json& v, const std::string& place, std::vector<PatternByte>& out) {
        if (!v.is_string()) return fail(place, Sprintf("%s is not a text", v.dump()));
        const std::string s = compact(v.get<std::string>());
        if (s.empty() || s.size() % 2) return fail(place, Sprintf("%q is not hex", v.get<std::string>()));
        for (size_t i = 0; i < s.size(); i += 2) {
            // Both start at 0 instead of the type's default mask of 0xFF, because bits are only
            // ever added below and a '?' has to leave its nibble clear.
            PatternByte b{0, 0};
            for (int k = 0; k < 2; ++k) {
                const char c = s[i + k];
                const int shift = k == 0 ? 4 : 0;
                if (c == '?') continue;
                const int d = hexDigit(c);
                if (d < 0) return fail(place, Sprintf("%q is not hex", v.get<std::string>()));
                b.value |= static_cast<uint8_t>(d << shift);
                b.mask |= static_cast<uint8_t>(0xF << shift);
            }
            out.push_back(b);
        }
        return true;
    }

    // Fills a fresh out: lists are appended to and absent keys keep their defaults. index goes
    // into the made-up path of a stand-alone entry, so two entries with equal vendor and product
    // IDs still get different paths; that path is built after the IDs it contains have been read.
    bool device(const Json& d, const std::string& place, size_t index, HIDTraceDevice& out) {
        if (!keys(d, place, {"vendor_id", "product_id", "version",     "usage_page",           "usage",
                             "input_len", "output_len", "feature_len", "manufacturer",         "product",
                             "path",      "device",     "report_ids",  "inspect_fails",        "access",
                             "replies",   "stream",     "features",    "stream_after_feature", "battery_values",
                             "fails",     "comment"}))
            return false;
        hid::DeviceInfo& info = out.info;
        if (!u16(d, "vendor_id", place, info.VendorID) || !u16(d, "product_id", place, info.ProductID) ||
            !u16(d, "version", place, info.VersionNumber) || !u16(d, "usage_page", place, info.UsagePage) ||
            !u16(d, "usage", place, info.Usage) || !u16(d, "input_len", place, info.InputReportLen) ||
            !u16(d, "output_len", place, info.OutputReportLen) ||
            !u16(d, "feature_len", place, info.FeatureReportLen) ||
            !text(d, "manufacturer", place, info.Manufacturer) || !text(d, "product", place, info.Product) ||
            !text(d, "path", place, info.Path) || !text(d, "device", place, out.device))
            return false;
        // An empty name already means a device of its own, so one that is written out but empty is
        // refused instead of quietly separating the collection from its siblings.
        if (d.contains("device") && out.device.empty()) return fail(place + ".device", "\"\" is not a device name");
        if (d.contains("report_ids")) {
            const Json& list = d["report_ids"];
            if (!list.is_array()) return fail(place + ".report_ids", Sprintf("%s is not a list", list.dump()));
            for (size_t i = 0; i < list.size(); ++i) {
                int64_t id;
                if (!number(list[i], Sprintf("%s.report_ids[%d]", place, i), 0xFF, id)) return false;
                out.reportIDs.push_back(static_cast<uint8_t>(id));
            }
        }
        // The collections of a device get their paths once the section is read (devicePaths).
        if (info.Path.empty() && out.device.empty())
            info.Path = Sprintf("\\\\?\\hid#vid_%04x&pid_%04x#trace&%d#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                                info.VendorID, info.ProductID, index);
        if (d.contains("inspect_fails")) {
            if (!d["inspect_fails"].is_boolean())
                return fail(place + ".inspect_fails", Sprintf("%s is not true or false", d["inspect_fails"].dump()));
            out.inspectFails = d["inspect_fails"].get<bool>();
        }
        // Starting from "rw" lets an absent key go through the same choice below as a written one.
        std::string access = "rw";
        if (!text(d, "access", place, access)) return false;
        if (access == "rw")
            out.access = HIDTraceDevice::Access::ReadWrite;
        else if (access == "ro")
            out.access = HIDTraceDevice::Access::ReadOnly;
        else if (access == "none")
            out.access = HIDTraceDevice::Access::None;
        else
            return fail(place + ".access", Sprintf("%q is not rw, ro or none", access));

        if (d.contains("replies")) {
            const Json& list = d["replies"];
            if (!list.is_array()) return fail(place + ".replies", Sprintf("%s is not a list", list.dump()));
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string at = Sprintf("%s.replies[%d]", place, i);
                if (!keys(list[i], at, {"to", "send", "drain", "comment"})) return false;
                // Only "to" is required; without "send" the reply simply has an empty list of
                // reports.
                if (!list[i].contains("to")) return fail(at, "\"to\" is missing");
                TraceReply r;
                if (!pattern(list[i]["to"], at + ".to", r.to) || !reports(list[i], "send", at, r.send, true))
                    return false;
                // Read after "send", since the drain's byte is checked against those reports.
                // Timeout and Gone items have no bytes and are skipped. For a report of three
                // bytes, byte 2 passes and byte 3 is refused: the offset just past the end is
                // allowed for an announcement but not here.
                if (list[i].contains("drain")) {
                    TraceDrain dr;
                    if (!drain(list[i]["drain"], at + ".drain", true, dr)) return false;
                    // The level replaces a byte of every report the reply sends.
                    for (size_t k = 0; k < r.send.size(); ++k)
                        if (r.send[k].kind == TraceReport::Kind::Bytes &&
                            static_cast<size_t>(dr.byte) >= r.send[k].bytes.size())
                            return fail(at + ".drain.byte", Sprintf("%d is past the end of send[%d] (%d bytes)",
                                                                    dr.byte, k, r.send[k].bytes.size()));
                    r.drain = std::move(dr);
                }
                out.replies.push_back(std::move(r));
            }
        }
        // Plain and timed items share one list in the document and are separated here.
        std::vector<TraceReport> stream;
        if (!reports(d, "stream", place, stream, true)) return false;
        // The condition asks whether atS is present, not whether it is nonzero, so an item at 0
        // seconds goes to timedStream.
        for (auto& r : stream)
            (r.atS ? out.timedStream : out.stream).push_back(std::move(r));
        // Stable, so items with the same time keep their order in the document: times 5, 2, 5
        // become 2, then the first 5, then the second.
        std::stable_sort(out.timedStream.begin(), out.timedStream.end(),
                         [](const TraceReport& a, const TraceReport& b) { return *a.atS < *b.atS; });
        if (d.contains("features")) {
            const Json& f = d["features"];
            if (!f.is_object()) return fail(place + ".features", Sprintf("%s is not an object", f.dump()));
            for (const auto& [k, v] : f.items()) {
                const std::string at = Sprintf("%s.features.%s", place, k);
                int64_t id;
                // JSON object keys are texts, so the key is parsed once more to allow decimal IDs:
                // "5" becomes the number 5. "0x05" is not valid JSON and falls back to the text
                // itself, which number() reads as hex. Anything else, such as "5.0", also falls
                // back and is refused there.
                Json key = Json::parse(k, nullptr, false);
                if (key.is_discarded() || !key.is_number_integer()) key = Json(k);
                if (!number(key, at, 0xFF, id)) return false;
                if (!v.is_string()) return fail(at, Sprintf("%s is not a text", v.dump()));
                auto bytes = ParseHex(v.get<std::string>());
                if (!bytes) return fail(at, Sprintf("%q is not hex", v.get<std::string>()));
                // Two spellings of one ID, such as "5" and "0x05", land on the same entry, and the
                // one visited later replaces the other.
                out.features[static_cast<uint8_t>(id)] = std::move(*bytes);
            }
        }
        if (d.contains("stream_after_feature")) {
            const Json& f = d["stream_after_feature"];
            const std::string at = place + ".stream_after_feature";
            if (!f.is_object()) return fail(at, Sprintf("%s is not an object", f.dump()));
            for (const auto& [k, v] : f.items()) {
                int64_t id;
                Json key = Json::parse(k, nullptr, false);
                if (key.is_discarded() || !key.is_number_integer()) key = Json(k);
                if (!number(key, at + "." + k, 0xFF, id)) return false;
                std::vector<TraceReport> list;
                // Timed items are not allowed in these lists, so an object in one is refused. The
                // list is looked up again by its key so that errors name the key and the position.
                if (!reports(f, k.c_str(), at, list)) return false;
                out.streamAfterFeature[static_cast<uint8_t>(id)] = std::move(list);
            }
        }
        if (d.contains("battery_values")) {
            const Json& list = d["battery_values"];
            if (!list.is_array()) return fail(place + ".battery_values", Sprintf("%s is not a list", list.dump()));
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string at = Sprintf("%s.battery_values[%d]", place, i);
                const Json& b = list[i];
                if (!keys(b, at,
                          {"report", "report_id", "usage_page", "usage", "link_collection", "min", "max", "value",
                           "drain", "comment"}))
                    return false;
                TraceBatteryValue v;
                // The default when "report" is absent; it passes through the same choice as a
                // written value.
                std::string report = "feature";
                if (!text(b, "report", at, report)) return false;
                if (report == "feature")
                    v.cap.Type = hid::ReportType::Feature;
                else if (report == "input")
                    v.cap.Type = hid::ReportType::Input;
                else
                    return fail(at + ".report", Sprintf("%q is not feature or input", report));
                int64_t n;
                if (b.contains("report_id")) {
                    if (!number(b["report_id"], at + ".report_id", 0xFF, n)) return false;
                    v.cap.ReportID = static_cast<uint8_t>(n);
                }
                if (!u16(b, "usage_page", at, v.cap.UsagePage) || !u16(b, "usage", at, v.cap.Usage) ||
                    !u16(b, "link_collection", at, v.cap.LinkCollection))
                    return false;
                // The range of a signed 32-bit integer, which keeps the casts to int32_t below
                // free of loss.
                constexpr int64_t kLongMin = -2147483648LL, kLongMax = 2147483647LL;
                if (b.contains("min")) {
                    if (!number(b["min"], at + ".min", kLongMax, n, kLongMin)) return false;
                    v.cap.LogicalMin = static_cast<int32_t>(n);
                }
                if (b.contains("max")) {
                    if (!number(b["max"], at + ".max", kLongMax, n, kLongMin)) return false;
                    v.cap.LogicalMax = static_cast<int32_t>(n);
                }
                if (!b.contains("value")) return fail(at, "\"value\" is missing");
                // The parser hands back the raw field as an unsigned 32-bit value.
                if (!number(b["value"], at + ".value", 0xFFFFFFFFLL, v.value)) return false;
                // The plain value stays required even with a drain, since "value" was checked
                // before this point.
                if (b.contains("drain")) {
                    TraceDrain dr;
                    if (!drain(b["drain"], at + ".drain", false, dr)) return false;
                    v.drain = std::move(dr);
                }
                out.batteryValues.push_back(v);
            }
        }
        if (d.contains("fails")) {
            const Json& list = d["fails"];
            if (!list.is_array()) return fail(place + ".fails", Sprintf("%s is not a list", list.dump()));
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string at = Sprintf("%s.fails[%d]", place, i);
                // An item that is not a text becomes an empty name, which is not in kOps, so one
                // error covers both a wrong type and an unknown operation.
                const std::string op = list[i].is_string() ? list[i].get<std::string>() : "";
                static const std::set<std::string> kOps = {"open",        "write", "set_feature",
                                                           "get_feature", "caps",  "strings"};
                if (!kOps.count(op)) return fail(at, Sprintf("%s is not an operation that can fail", list[i].dump()));
                out.fails.insert(op);
            }
        }
        return true;
    }
};

}  // namespace

// Cuts the run into equal steps of one percent. From 80 to 60 over 86400 s there are 20 steps of
// 4320 s: at 10000 s, 20 * 10000 / 86400 is about 2.3, so k is 2 and the level 78. Before the
// start it is from, and from overS on it is to.
int TraceDrain::LevelAt(double t) const {
    const int n = Steps();
    // With from equal to to there are no steps and the level never changes.
    if (n == 0 || t <= 0) return from;
    if (t >= overS) return to;
    // The steps reached by t; the small allowance keeps a step's own moment (StepAt) on its step.
    const int k = std::min(n, static_cast<int>(std::floor(n * t / overS + 1e-9)));
    // k only counts steps, so the direction is chosen here: down for a battery that discharges, up
    // for one that charges.
    return from > to ? from - k : from + k;
}

// Works on a copy, so the stored prefix can serve every level. byte must be 0 or more, which holds
// for a reply's drain but not for a battery value's, where it is -1.
std::vector<uint8_t> TraceDrain::Announcement(int level) const {
    std::vector<uint8_t> out = announce;
    // Makes room when the level goes right after the prefix: "11 01 04 00" with byte 4 grows to
    // five bytes, and level 80 makes it 11 01 04 00 50. With byte 3 the size stays four and the
    // last byte is overwritten.
    if (out.size() <= static_cast<size_t>(byte)) out.resize(byte + 1, 0);
    out[byte] = static_cast<uint8_t>(level);
    return out;
}

// An empty or blank text yields an empty list, not nothing, so callers that need at least one byte
// must check for it. A "0x" prefix is refused, as 'x' is no hex digit.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
    const std::string s = compact(text);
    // An odd count leaves half a byte over; refusing it here also keeps s[i + 1] within the text
    // below.
    if (s.size() % 2) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

// The blank goes in front of every byte but the first, so there is none at the end, and no bytes
// give an empty text. ParseHex reads the result back to the same bytes.
std::string HexText(std::span<const uint8_t> bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i)
        out += Sprintf(i ? " %02x" : "%02x", bytes[i]);
    return out;
}

// Checks the form of the document only; its sections and their values are left to CheckSections
// and the section readers.
Result<Json> ReadTraceDocument(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(Sprintf("cannot read %s", path));
    std::stringstream ss;
    ss << in.rdbuf();
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, which has
    // to be tested before anything else is done with it.
    Json doc = Json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded()) return Fail(Sprintf("%s: not a JSON document", path));
    if (!doc.is_object()) return Fail(Sprintf("%s: the trace must be a JSON object", path));
    return doc;
}

// Without this check a misspelled section would go unnoticed, since ParseHIDSection treats an
// absent "hid" as no devices.
Status CheckSections(const Json& doc) {
    // "hid" is read here; the other device sections are read by their own section readers.
    static const std::set<std::string> kSections = {"hid",    "bluetooth", "gatt",   "adverts",
                                                    "xinput", "power",     "comment"};
    for (const auto& [k, v] : doc.items())
        if (!kSections.count(k)) return Fail(Sprintf("%q: unknown section", k));
    return {};
}

namespace {

// The collections of one device are numbered as Windows numbers them: one instance for the device, and
// per collection "&colNN" in the hardware part and its position at the end of the instance.
void devicePaths(std::vector<HIDTraceDevice>& list) {
    // Per device name: ordinal holds its number in order of first appearance, collections how many
    // of its entries have been seen so far.
    std::map<std::string, int> ordinal, collections;
    for (auto& d : list) {
        if (d.device.empty()) continue;
        // The size is taken before the insertion, so the first name gets 0 and the next new one 1;
        // a name already present keeps its number.
        const int dev = ordinal.try_emplace(d.device, int(ordinal.size())).first->second;
        // Counted before the test for a given path, so a collection that brings its own path still
        // takes up a number. If the first of two has a path, the second still becomes col02 with
        // position 0001.
        const int col = collections[d.device]++;
        if (!d.info.Path.empty()) continue;
        d.info.Path =
            Sprintf("\\\\?\\hid#vid_%04x&pid_%04x&col%02d#8&7ace%04x&0&%04d#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                    d.info.VendorID, d.info.ProductID, col + 1, dev, col);
    }
}

}  // namespace

// Stops at the first bad entry and returns its error without the devices read before it. An absent
// section is no error and gives an empty list.
Result<std::vector<HIDTraceDevice>> ParseHIDSection(const Json& doc) {
    std::vector<HIDTraceDevice> out;
    if (!doc.contains("hid")) return out;
    const Json& list = doc["hid"];
    if (!list.is_array()) return Fail(Sprintf("hid: %s is not a list", list.dump()));
    Parser p;
    for (size_t i = 0; i < list.size(); ++i) {
        HIDTraceDevice d;
        if (!p.device(list[i], Sprintf("hid[%d]", i), i, d)) return Fail(*p.err);
        out.push_back(std::move(d));
    }
    // Has to run before the comparison below, because until then the collections without a path of
    // their own would all share the empty one.
    devicePaths(out);
    // Windows compares device paths without regard to letter case; two entries with one path would be
    // one interface enumerated twice. The paths are compared as made up for the collections of a device.
    std::map<std::string, size_t> paths;
    // The first entry with a path keeps its place in the map, so the error names both the later
    // entry and the earlier one. Only the key is put in lower case; the stored path keeps its
    // spelling.
    for (size_t i = 0; i < out.size(); ++i) {
        std::string key = out[i].info.Path;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (auto [it, fresh] = paths.try_emplace(key, i); !fresh)
            return Fail(Sprintf("hid[%d].path: %q is also the path of hid[%d]", i, out[i].info.Path, it->second));
    }
    return out;
}

}  // namespace bexo::replay
