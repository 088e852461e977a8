#include <gtest/gtest.h>

#include "base/utf.h"

namespace bexo::utf {
namespace {

TEST(Utf8, DecodeRejectsMalformedSequencesOneByteAtATime) {
    struct Case {
        std::string in;
        std::u32string want;
    };
    const Case cases[] = {
        {"a\xC3\xA7", U"aç"},
        {"\xF0\x9F\x96\xB1", U"\U0001F5B1"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong "/"
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xE2\x82", U"\uFFFD\uFFFD"},                      // truncated
        {"\xEF\xBF\xBD", U"\uFFFD"},                        // a real U+FFFD
    };
    for (const auto& c : cases) {
        std::u32string got;
        for (size_t pos = 0; pos < c.in.size();)
            got += Decode(c.in, pos);
        EXPECT_EQ(got, c.want);
    }
    EXPECT_TRUE(Valid("ação \xEF\xBF\xBD"));
    EXPECT_FALSE(Valid("a\xC3"));
}

TEST(Utf8, CountingAndCutting) {
    const std::string s = "Fone Ação🎧";  // ç and ã are 2 bytes, the headphone 4
    EXPECT_EQ(CountRunes(s), 10u);
    EXPECT_EQ(FirstRunes(s, 8), "Fone Açã");
    EXPECT_EQ(FirstRunes(s, 99), s);
    // A cut never lands inside a character.
    EXPECT_EQ(CutAtBoundary(s, 7), "Fone A");
    EXPECT_EQ(CutAtBoundary(s, 8), "Fone Aç");
    EXPECT_EQ(CutAtBoundary(s, 13), "Fone Ação");
    EXPECT_EQ(CutAtBoundary(s, 14), "Fone Ação");
    EXPECT_EQ(CutAtBoundary(s, 99), s);
}

TEST(Utf16, RoundTripAndUnpairedSurrogates) {
    const std::string s = "Bexo — ✓ 🖱";
    const std::u16string w = ToUtf16(s);
    EXPECT_EQ(w.size(), 11u);  // the mouse is a surrogate pair
    EXPECT_EQ(FromUtf16(w), s);
    EXPECT_EQ(FromUtf16(u"a\xD800z"), "a\uFFFDz");
    EXPECT_EQ(ToUtf16("\xFF"), u"\uFFFD");
}

}  // namespace
}  // namespace bexo::utf
