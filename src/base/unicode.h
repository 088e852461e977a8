#pragma once

#include <string>
#include <string_view>
#include <vector>

// Character classes and lower-casing for every script, from tables compiled into the program (see
// tools/gen-unicode-tables), so that the Windows and Linux programs give the same answers.
namespace bexo::unicode {

// The simple (one character to one character) lower-case mapping of the Unicode character database.
char32_t ToLower(char32_t c);
// General categories Lu, Ll, Lt, Lm and Lo.
bool IsLetter(char32_t c);
// General category Nd: decimal digits of any script.
bool IsDigit(char32_t c);
// '\t', '\n', '\v', '\f', '\r', ' ', U+0085, U+00A0 and category Zs.
bool IsSpace(char32_t c);

// Every code point lower-cased; bytes that are not valid UTF-8 are kept unchanged.
std::string ToLower(std::string_view s);
// s without leading and trailing white space.
std::string_view TrimSpace(std::string_view s);
// s split at runs of white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);

}  // namespace bexo::unicode
