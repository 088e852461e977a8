#include "base/json_in.h"

#include <limits>
#include <unordered_map>
#include <vector>

#include "base/format.h"

namespace bexo {
namespace {

// Builds the tree from the parser's events. nlohmann's own builder finds every key of an ordered
// object by walking all the keys before it; here an object gets a hash of its keys once it has a few.
class TreeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    TreeBuilder(Json& root, size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool tooDeep = false;

private:
    static constexpr size_t kIndexFrom = 16;  // below this many keys a walk is cheaper than a hash

    struct Frame {
        Json* value;
        std::unordered_map<std::string, size_t> index;  // key to place, once the object has kIndexFrom keys
    };

    // Where the value goes: the root, the end of the open array, or the open object's current key.
    Json* place(Json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            auto& arr = top.value->get_ref<Json::array_t&>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        // The ordered object is a vector of pairs underneath; its own operator[] looks keys up.
        auto& obj = static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
        size_t at = obj.size();
        if (obj.size() < kIndexFrom) {
            for (size_t i = 0; i < obj.size() && at == obj.size(); ++i)
                if (obj[i].first == key_) at = i;
        } else {
            if (top.index.empty())
                for (size_t i = 0; i < obj.size(); ++i)
                    top.index.emplace(obj[i].first, i);
            if (auto it = top.index.find(key_); it != top.index.end()) at = it->second;
        }
        if (at < obj.size()) {
            obj[at].second = std::move(v);
            return &obj[at].second;
        }
        if (!top.index.empty()) top.index.emplace(key_, obj.size());
        obj.emplace_back(std::move(key_), std::move(v));
        return &obj.back().second;
    }
    bool put(Json&& v) { return place(std::move(v)) != nullptr; }
    bool open(Json&& container) {
        if (frames_.size() >= maxDepth_) {
            tooDeep = true;
            return false;
        }
        frames_.push_back({place(std::move(container)), {}});
        return true;
    }

    Json& root_;
    size_t maxDepth_;
    std::vector<Frame> frames_;
    std::string key_;
};

}  // namespace

Result<Json> ParseJson(std::string_view text, size_t maxDepth) {
    Json root;
    TreeBuilder b(root, maxDepth);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &b);
    } catch (const std::exception&) {
        ok = false;
    }
    if (b.tooDeep) return Fail(Sprintf("nested deeper than %d levels", maxDepth));
    if (!ok) return Fail("not valid JSON");
    return root;
}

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
