#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace bexo {

// A parsed document, keys in document order (so that a later spelling of a key wins, as it reads).
using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects our files and the release feed are read with; none of
// them needs more than four levels.
inline constexpr size_t kMaxJsonDepth = 32;

// Parses a whole JSON document into a Json. A key given twice keeps its first place and its last
// value, as nlohmann's own parser does, but is found through a hash, so an object of n keys costs n
// steps rather than n². A document nested deeper than maxDepth is refused as soon as it gets there,
// before it costs more memory. Errors: "not valid JSON", "nested deeper than N levels".
Result<Json> ParseJson(std::string_view text, size_t maxDepth = kMaxJsonDepth);

// The reading rules of every JSON file of ours: null leaves the default in place, and a value of the
// wrong type fails the read, with the reason kept in error. Key matching ignores ASCII letter case
// (compare LowerASCII of the key).
struct JsonReader {
    std::string error;

    bool Fail(std::string what);
    bool Text(const Json& v, std::string& out);
    // A number beyond the signed 64-bit range fails, or with saturate gives the nearest limit.
    bool Integer(const Json& v, int64_t& out, bool saturate = false);
    bool Number(const Json& v, double& out);
    bool Boolean(const Json& v, bool& out);
    // An RFC 3339 text.
    bool Stamp(const Json& v, Time& out);
    // A list of texts; null empties it.
    bool Texts(const Json& v, std::vector<std::string>& out);
};

std::string LowerASCII(std::string_view s);

}  // namespace bexo
