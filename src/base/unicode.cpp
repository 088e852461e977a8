#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf.h"

namespace bexo::unicode {
namespace {

#include "base/unicode_tables.inc"

// The range whose first code point is the last one not above c, or nullptr.
template <class Range, size_t N>
const Range* findRange(const Range (&table)[N], char32_t c) {
    const Range* it =
        std::upper_bound(std::begin(table), std::end(table), c, [](char32_t v, const Range& r) { return v < r.first; });
    if (it == std::begin(table)) return nullptr;
    --it;
    return c <= it->last ? it : nullptr;
}

bool hasClass(char32_t c, CharClass cls) {
    const ClassRange* r = findRange(kClassRanges, c);
    return r && r->cls == cls;
}

// Decodes the code point at s[pos] and advances pos; false for a byte that does not start valid UTF-8
// (pos then moves past that one byte).
bool next(std::string_view s, size_t& pos, char32_t& c) {
    const size_t at = pos;
    c = utf::Decode(s, pos);
    // A real U+FFFD is three bytes long; an invalid byte decodes to it with a width of one.
    return !(c == utf::kReplacement && pos - at == 1);
}

}  // namespace

char32_t ToLower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const LowerRange* r = findRange(kLowerRanges, c);
    if (!r || (c - r->first) % r->stride != 0) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + r->delta);
}

bool IsLetter(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return hasClass(c, CharClass::Letter);
}

bool IsDigit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return hasClass(c, CharClass::Digit);
}

bool IsSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return hasClass(c, CharClass::Space);
}

std::string ToLower(std::string_view s) {
    // Most names are ASCII: copied whole and lowered in place, decoded only from their first other byte.
    std::string out(s);
    size_t pos = 0;
    for (; pos < out.size(); ++pos) {
        const unsigned char b = out[pos];
        if (b >= 0x80) break;
        if (b >= 'A' && b <= 'Z') out[pos] = static_cast<char>(b + ('a' - 'A'));
    }
    if (pos == out.size()) return out;
    out.resize(pos);
    while (pos < s.size()) {
        if (const unsigned char b = s[pos]; b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++pos;
            continue;
        }
        const size_t at = pos;
        char32_t c;
        if (next(s, pos, c)) {
            utf::Append(out, ToLower(c));
        } else {
            out += s[at];
        }
    }
    return out;
}

std::string_view TrimSpace(std::string_view s) {
    size_t begin = s.size(), end = 0;
    for (size_t pos = 0; pos < s.size();) {
        const size_t at = pos;
        char32_t c;
        if (next(s, pos, c) && IsSpace(c)) continue;
        if (begin == s.size()) begin = at;
        end = pos;
    }
    return begin < end ? s.substr(begin, end - begin) : s.substr(s.size());
}

std::vector<std::string_view> Fields(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = std::string_view::npos;
    for (size_t pos = 0; pos < s.size();) {
        const size_t at = pos;
        char32_t c;
        const bool space = next(s, pos, c) && IsSpace(c);
        if (space && start != std::string_view::npos) {
            out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

}  // namespace bexo::unicode
