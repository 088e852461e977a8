#include "base/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bexo::unicode {
namespace {

// The generated tables carry totals that the generator took straight from the character database; the
// lookups must reproduce them over every code point.
namespace generated {
#include "base/unicode_tables.inc"
}

struct CharCase {
    char32_t c;
    char32_t lower;
    bool letter, digit, space;
    const char* what;
};

TEST(Unicode, CharacterTable) {
    const CharCase cases[] = {
        {U'A', U'a', true, false, false, "ASCII capital"},
        {U'z', U'z', true, false, false, "ASCII small"},
        {U'7', U'7', false, true, false, "ASCII digit"},
        {U'_', U'_', false, false, false, "ASCII punctuation"},
        {U'\v', U'\v', false, false, true, "vertical tab"},
        {0x00C9, 0x00E9, true, false, false, "E with acute"},
        {0x0178, 0x00FF, true, false, false, "Y with diaeresis, lower-case far below"},
        {0x0130, U'i', true, false, false, "I with dot above: simple mapping is one character"},
        {0x01C5, 0x01C6, true, false, false, "title-case digraph Lt"},
        {0x1E9E, 0x00DF, true, false, false, "capital sharp s"},
        {0x212A, U'k', true, false, false, "Kelvin sign"},
        {0x03A3, 0x03C3, true, false, false, "Greek capital sigma"},
        {0x03A9, 0x03C9, true, false, false, "Greek capital omega"},
        {0x0400, 0x0450, true, false, false, "Cyrillic Ie with grave"},
        {0x0414, 0x0434, true, false, false, "Cyrillic De"},
        {0x0460, 0x0461, true, false, false, "Cyrillic omega, an alternating pair"},
        {0x0461, 0x0461, true, false, false, "small half of the pair"},
        {0x0531, 0x0561, true, false, false, "Armenian Ayb"},
        {0x10400, 0x10428, true, false, false, "Deseret, outside the BMP"},
        {0x4E2D, 0x4E2D, true, false, false, "CJK ideograph"},
        {0x3042, 0x3042, true, false, false, "Hiragana a"},
        {0x0663, 0x0663, false, true, false, "Arabic-Indic three"},
        {0x096D, 0x096D, false, true, false, "Devanagari seven"},
        {0x2160, 0x2170, false, false, false, "Roman numeral one: lower-cases, yet Nl is no digit"},
        {0x24B6, 0x24D0, false, false, false, "circled A: lower-cases, yet a symbol"},
        {0x00A9, 0x00A9, false, false, false, "copyright sign"},
        {0x2122, 0x2122, false, false, false, "trade mark sign"},
        {0x0301, 0x0301, false, false, false, "combining acute"},
        {0x00A0, 0x00A0, false, false, true, "no-break space"},
        {0x0085, 0x0085, false, false, true, "next line"},
        {0x2007, 0x2007, false, false, true, "figure space"},
        {0x3000, 0x3000, false, false, true, "ideographic space"},
        {0x200B, 0x200B, false, false, false, "zero width space is a format character"},
        {0x2028, 0x2028, false, false, false, "line separator is Zl, not Zs"},
        {0x0378, 0x0378, false, false, false, "unassigned"},
        {0xD800, 0xD800, false, false, false, "surrogate"},
        {0x10FFFF, 0x10FFFF, false, false, false, "last code point"},
        {0x110000, 0x110000, false, false, false, "past the last code point"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(static_cast<uint32_t>(ToLower(t.c)), static_cast<uint32_t>(t.lower));
        EXPECT_EQ(IsLetter(t.c), t.letter);
        EXPECT_EQ(IsDigit(t.c), t.digit);
        EXPECT_EQ(IsSpace(t.c), t.space);
    }
}

TEST(Unicode, LookupsReproduceTheDatabaseTotals) {
    uint32_t lowered = 0, letters = 0, digits = 0, spaces = 0;
    uint64_t digest = 0, letterSum = 0, digitSum = 0, spaceSum = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (const char32_t lc = ToLower(c); lc != c) {
            ++lowered;
            digest += static_cast<uint64_t>(c) ^ (static_cast<uint64_t>(lc) << 21);
        }
        if (IsLetter(c)) ++letters, letterSum += c;
        if (IsDigit(c)) ++digits, digitSum += c;
        if (IsSpace(c)) ++spaces, spaceSum += c;
    }
    EXPECT_EQ(lowered, generated::kLowerMappedCount);
    EXPECT_EQ(digest, generated::kLowerDigest);
    EXPECT_EQ(letters, generated::kLetterCount);
    EXPECT_EQ(letterSum, generated::kLetterSum);
    EXPECT_EQ(digits, generated::kDigitCount);
    EXPECT_EQ(digitSum, generated::kDigitSum);
    EXPECT_EQ(spaces, generated::kSpaceCount);
    EXPECT_EQ(spaceSum, generated::kSpaceSum);
}

TEST(Unicode, LowerCaseText) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"Logitech G PRO", "logitech g pro"},
        {"\xC3\x80\xC3\x89\xC3\x8E Stra\xC3\x9F"
         "e",
         "\xC3\xA0\xC3\xA9\xC3\xAE stra\xC3\x9F"
         "e"},  // ÀÉÎ Straße
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x83"},                              // ΣΟΦΟΣ: no final sigma
        {"\xD0\x9C\xD0\xab\xD0\xa8\xD0\xac", "\xD0\xBC\xD1\x8B\xD1\x88\xD1\x8C"},  // МЫШЬ
        {"\xC4\xB0Z", "iz"},                                                       // İZ: two bytes become one
        {"\xC8\xBA", "\xE2\xB1\xA5"},                                              // Ⱥ: two bytes become three
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                  // Deseret long I
        {"\xEF\xBF\xBD"
         "A",
         "\xEF\xBF\xBD"
         "a"},  // a real U+FFFD stays
        {"A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3"},                                           // stray and truncated bytes kept
        {"\xC0\x81Q\xED\xA0\x80", "\xC0\x81q\xED\xA0\x80"},  // overlong form and encoded surrogate kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(Unicode, TrimAndFields) {
    const struct {
        std::string in;
        std::string trimmed;
        std::vector<std::string> fields;
    } cases[] = {
        {"", "", {}},
        {" \t\r\n", "", {}},
        {"\xE3\x80\x80 Mouse\xC2\xA0\t", "Mouse", {"Mouse"}},  // ideographic space, NBSP
        {"  a\xE3\x80\x80"
         "b\xC2\xA0\xC2\xA0"
         "c  ",
         "a\xE3\x80\x80"
         "b\xC2\xA0\xC2\xA0"
         "c",
         {"a", "b", "c"}},
        {"a\xE2\x80\xA8"
         "b",
         "a\xE2\x80\xA8"
         "b",
         {"a\xE2\x80\xA8"
          "b"}},                                                // U+2028 does not split
        {"\xFF x \xC2", "\xFF x \xC2", {"\xFF", "x", "\xC2"}},  // invalid bytes are not space
        {"\xC2\x85one\xC2\x85", "one", {"one"}},                // NEXT LINE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimSpace(c.in), c.trimmed) << c.in;
        std::vector<std::string> got;
        for (std::string_view f : Fields(c.in))
            got.emplace_back(f);
        EXPECT_EQ(got, c.fields) << c.in;
    }
}

}  // namespace
}  // namespace bexo::unicode
