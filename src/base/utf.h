#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 is the text of the whole program; UTF-16 appears only at the Windows boundary.
namespace bexo::utf {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at s[pos] and advances pos. A byte that does not start a valid, shortest
// sequence (including surrogates and values past U+10FFFF) decodes as U+FFFD and advances one byte.
char32_t Decode(std::string_view s, size_t& pos);
void Append(std::string& out, char32_t cp);
bool Valid(std::string_view s);
// s with every byte that does not belong to a valid sequence replaced by U+FFFD.
std::string Repair(std::string_view s);
size_t CountRunes(std::string_view s);
// The first n code points of s.
std::string_view FirstRunes(std::string_view s, size_t n);
// The longest prefix of s of at most maxBytes bytes that does not end inside a character.
std::string_view CutAtBoundary(std::string_view s, size_t maxBytes);

std::u16string ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string FromUtf16(std::u16string_view s);

}  // namespace bexo::utf
