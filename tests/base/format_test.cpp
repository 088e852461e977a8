#include <gtest/gtest.h>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/format.h"

namespace bexo {
namespace {

TEST(Sprintf, VerbsFlagsAndWidths) {
    const Error err("device gone");
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        // Widths and precisions count characters, not bytes: table columns line up with accents.
        {Sprintf("[%-6s]", "ação"), "[ação  ]"},
        {Sprintf("[%6s]", "—"), "[     —]"},
        {Sprintf("[%4s]", "—"), "[   —]"},
        {Sprintf("[%.2s]", "ção"), "[çã]"},
        {Sprintf("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, -42, 7), "42|   42|42   |-0042|+7"},
        {Sprintf("%04X:%04X:%02X", 0x46d, 0xc52b, 1), "046D:C52B:01"},
        {Sprintf("%x %#x %X", 255u, 255, uint16_t(0xBEEF)), "ff 0xff BEEF"},
        {Sprintf("%d", int64_t(-9223372036854775807LL - 1)), "-9223372036854775808"},
        {Sprintf("%d", uint64_t(18446744073709551615ULL)), "18446744073709551615"},
        {Sprintf("%.2f V", 3.854), "3.85 V"},
        {Sprintf("%.1f%%/h", 2.45), "2.5%/h"},
        {Sprintf("~%.0fh", 20.0), "~20h"},
        {Sprintf("%v|%v|%v|%v", 12, true, "x", err), "12|true|x|device gone"},
        {Sprintf("%v", 2.5), "2.5"},
        {Sprintf("%s: %w", "open x", err), "open x: device gone"},
        {Sprintf("%c%c", 0x41, 0x1F5B1), "A\U0001F5B1"},
        {Sprintf("100%%"), "100%"},
        // Mistakes show in the text instead of reading past the arguments.
        {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
        {Sprintf("%d", "x"), "%!d(string=x)"},
        {Sprintf("%s", 5), "%!s(int=5)"},
        {Sprintf("a", 1), "a%!(EXTRA int=1)"},
        {Sprintf("50%"), "50%!(NOVERB)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, QuoteEscapesQuotesBackslashesAndControls) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Bexo", "\"C:\\\\Bexo\""},
        {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"\x7f", "\"\\x7f\""},
        {"ação — ✓", "\"ação — ✓\""},  // printable characters stay
        {"bad\xff", "\"bad\\xff\""},   // invalid UTF-8 byte
        {"\u2028", "\"\\u2028\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quote(c.in), c.want);
        EXPECT_EQ(Sprintf("%q", c.in), c.want);
    }
    EXPECT_EQ(Sprintf("Name=%q", "MX \"3\""), "Name=\"MX \\\"3\\\"\"");
}

TEST(Errorf, WrapsCauseWithPercentW) {
    const Error inner("access is denied");
    const Error e = Errorf("CreateFile(%s): %w", "\\\\?\\hid#1", inner);
    EXPECT_EQ(e.Message(), "CreateFile(\\\\?\\hid#1): access is denied");
    ASSERT_NE(e.Cause(), nullptr);
    EXPECT_EQ(e.Cause()->Message(), "access is denied");
    EXPECT_EQ(Errorf("plain %v", inner).Cause(), nullptr) << "only %w keeps a cause";
    const Error w = Wrap("loading", e);
    EXPECT_EQ(w.Message(), "loading: CreateFile(\\\\?\\hid#1): access is denied");
    EXPECT_EQ(w.Root().Message(), "access is denied");
}

}  // namespace
}  // namespace bexo

namespace bexo {
namespace {

// The shortest texts must be exactly what the standard library's std::to_chars writes, which the
// native build still has to compare with: a table of awkward values and a spread of random bit patterns.
TEST(ShortestDecimal, MatchesToChars) {
    auto want = [](double v, std::chars_format f) {
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v, f);
        return std::string(buf, r.ptr);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  0.3,
                                  1e21,
                                  1e20,
                                  123456789012345678.0,
                                  1e-7,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  100.0,
                                  1234.5,
                                  0.00123,
                                  9.999999999999999e22,
                                  4.35,
                                  2.675,
                                  1e23};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; i++) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        values.push_back(static_cast<double>(rng() % 100000) / 100.0);
    }
    for (double v : values) {
        ASSERT_EQ(ShortestScientific(v), want(v, std::chars_format::scientific)) << v;
        if (std::fabs(v) < 1e30) {
            ASSERT_EQ(ShortestFixed(v), want(v, std::chars_format::fixed)) << v;
        }
    }
}

}  // namespace
}  // namespace bexo
