// The compiled-in character tables answer the same under Windows as on Linux, with no system call.
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace bexo::wintest {
namespace {

TEST(Unicode, SameAnswersAsTheNativeProgram) {
    const struct {
        char32_t c, lower;
        bool letter, digit, space;
    } cases[] = {
        {0x00C9, 0x00E9, true, false, false},    // E with acute
        {0x03A3, 0x03C3, true, false, false},    // Greek sigma
        {0x0414, 0x0434, true, false, false},    // Cyrillic De
        {0x0531, 0x0561, true, false, false},    // Armenian Ayb
        {0x10400, 0x10428, true, false, false},  // Deseret, a surrogate pair in UTF-16
        {0x4E2D, 0x4E2D, true, false, false},    // CJK ideograph
        {0x0663, 0x0663, false, true, false},    // Arabic-Indic three
        {0x2122, 0x2122, false, false, false},   // trade mark sign
        {0x00A0, 0x00A0, false, false, true},    // no-break space
        {0x3000, 0x3000, false, false, true},    // ideographic space
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(t.c));
        EXPECT_EQ(static_cast<uint32_t>(unicode::ToLower(t.c)), static_cast<uint32_t>(t.lower));
        EXPECT_EQ(unicode::IsLetter(t.c), t.letter);
        EXPECT_EQ(unicode::IsDigit(t.c), t.digit);
        EXPECT_EQ(unicode::IsSpace(t.c), t.space);
    }
    EXPECT_EQ(unicode::ToLower("\xC3\x89"
                               "COUTEURS \xD0\x9C\xD0\xab\xD0\xa8\xD0\xac \xFF"),
              "\xC3\xA9"
              "couteurs \xD0\xBC\xD1\x8B\xD1\x88\xD1\x8C \xFF");
    EXPECT_EQ(unicode::TrimSpace("\xE3\x80\x80 Mouse\xC2\xA0"), "Mouse");
    EXPECT_EQ(unicode::Fields("a\xE3\x80\x80"
                              "b\xC2\xA0"
                              "c")
                  .size(),
              3u);
}

}  // namespace
}  // namespace bexo::wintest
