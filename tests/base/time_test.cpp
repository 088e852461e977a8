#include <gtest/gtest.h>

#include "base/time.h"

namespace bexo {
namespace {

using namespace std::chrono_literals;

TEST(Time, ZeroMeansNotSetAndFormatsAsYearOne) {
    const Time zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(FormatRFC3339(zero, 0, true), "0001-01-01T00:00:00Z");
    EXPECT_EQ(FormatRFC3339Local(zero), "0001-01-01T00:00:00Z");
    EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z"), zero);
    EXPECT_TRUE(zero.Before(Time::FromUnix(0)));
}

TEST(Time, FormatsFractionsAndOffsets) {
    const Time t = Time::FromCivil(2025, 3, 1, 14, 5, 9, 120000000);
    EXPECT_EQ(FormatRFC3339(t, 0, true), "2025-03-01T14:05:09.12Z");
    EXPECT_EQ(FormatRFC3339(t, 0, false), "2025-03-01T14:05:09Z");
    EXPECT_EQ(FormatRFC3339UTC(t), "2025-03-01T14:05:09Z");
    EXPECT_EQ(FormatRFC3339(t, -3 * 3600, true), "2025-03-01T11:05:09.12-03:00");
    EXPECT_EQ(FormatRFC3339(t, 5 * 3600 + 1800, false), "2025-03-01T19:35:09+05:30");
    EXPECT_EQ(FormatRFC3339(Time::FromCivil(2024, 12, 31, 23, 59, 59, 1), 3600, true),
              "2025-01-01T00:59:59.000000001+01:00");
    // The edges of the hand-placed digits: all nine of a fraction, an offset under an hour, a fifth digit
    // of the year.
    EXPECT_EQ(FormatRFC3339(Time::FromCivil(9999, 12, 31, 23, 59, 59, 999999999), 0, true),
              "9999-12-31T23:59:59.999999999Z");
    EXPECT_EQ(FormatRFC3339(t, -1800, false), "2025-03-01T13:35:09-00:30");
    EXPECT_EQ(FormatRFC3339(Time::FromCivil(9999, 12, 31, 23, 59, 59), 3600, false), "10000-01-01T00:59:59+01:00");
}

TEST(Time, ParseAcceptsRfc3339AndRejectsTheRest) {
    const Time want = Time::FromCivil(2025, 3, 1, 14, 5, 9, 500000000);
    EXPECT_EQ(ParseRFC3339("2025-03-01T14:05:09.5Z"), want);
    EXPECT_EQ(ParseRFC3339("2025-03-01T11:05:09.500000000-03:00"), want);
    EXPECT_EQ(ParseRFC3339("2024-02-29T00:00:00Z"), Time::FromCivil(2024, 2, 29, 0, 0, 0));
    for (const char* bad : {"", "2025-03-01", "2025-03-01 14:05:09Z", "2025-03-01T14:05:09", "2025-13-01T00:00:00Z",
                            "2025-02-29T00:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01T14:05:60Z",
                            "2025-03-01T14:05:09.Z", "2025-03-01T14:05:09.1234567890Z", "2025-03-01T14:05:09+0300",
                            "2025-03-01T14:05:09Zjunk", "２025-03-01T14:05:09Z"})
        EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
}

TEST(Time, ArithmeticAndRoundTrip) {
    const Time t = Time::FromUnix(1700000000, 999999999);
    EXPECT_EQ(t.Add(1ns), Time::FromUnix(1700000001, 0));
    EXPECT_EQ(t.Add(-74h).Sub(t), -74h);
    EXPECT_EQ(Time::FromUnix(-1, 0).Add(1500ms), Time::FromUnix(0, 500000000));
    for (int off : {0, 3600, -10800, 19800}) {
        const std::string s = FormatRFC3339(t, off, true);
        EXPECT_EQ(ParseRFC3339(s), t) << s;
    }
    EXPECT_EQ(ParseRFC3339(FormatRFC3339Local(t)), t);
}

}  // namespace
}  // namespace bexo
