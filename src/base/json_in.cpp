#include "base/json_in.h"

#include <limits>

namespace bexo {

bool JsonReader::Fail(std::string what) {
    error = std::move(what);
    return false;
}

bool JsonReader::Text(const Json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return Fail("expected a string");
    out = v.get<std::string>();
    return true;
}

bool JsonReader::Integer(const Json& v, int64_t& out, bool saturate) {
    if (v.is_null()) return true;
    if (!v.is_number_integer()) return Fail("expected an integer");
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(kMax)) {
        if (!saturate) return Fail("number out of range");
        out = kMax;
        return true;
    }
    out = v.get<int64_t>();
    return true;
}

bool JsonReader::Number(const Json& v, double& out) {
    if (v.is_null()) return true;
    if (!v.is_number()) return Fail("expected a number");
    out = v.get<double>();
    return true;
}

bool JsonReader::Boolean(const Json& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return Fail("expected true or false");
    out = v.get<bool>();
    return true;
}

bool JsonReader::Stamp(const Json& v, Time& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return Fail("expected a time");
    const auto t = ParseRFC3339(v.get_ref<const std::string&>());
    if (!t) return Fail("expected an RFC 3339 time");
    out = *t;
    return true;
}

bool JsonReader::Texts(const Json& v, std::vector<std::string>& out) {
    if (v.is_null()) {
        out.clear();
        return true;
    }
    if (!v.is_array()) return Fail("expected a list");
    std::vector<std::string> items;
    for (const auto& e : v) {
        std::string s;
        if (!Text(e, s)) return false;
        items.push_back(std::move(s));
    }
    out = std::move(items);
    return true;
}

std::string LowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace bexo
