// The calendar under the time functions, every day from 0001-01-01 (the zero time) to 2400-12-31 in
// both directions, against a walk that knows only the month lengths and the leap rule. It runs as
// Windows code too (tests/win), where the calendar comes from mingw-w64's C++ library.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/time.h"

namespace bexo {
namespace {

struct Day {
    int y = 1, m = 1, d = 1;

    static bool leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
    int monthLength() const {
        static constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && leap(y) ? 29 : kLength[m - 1];
    }
    void next() {
        if (++d <= monthLength()) return;
        d = 1;
        if (++m <= 12) return;
        m = 1;
        ++y;
    }
    std::string text(int day) const {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT00:00:00Z", y, m, day);
        return buf;
    }
};

TEST(Calendar, EveryDayFromTheZeroTimeTo2400BothWays) {
    const int64_t zero = Time().Unix();
    int64_t n = 0;  // days since the zero time
    bool sawEpoch = false;
    for (Day day; day.y <= 2400; day.next(), ++n) {
        const int64_t unix = zero + n * 86400;
        const std::string text = day.text(day.d);
        // Civil date to days, and days to civil date.
        ASSERT_EQ(Time::FromCivil(day.y, day.m, day.d, 0, 0, 0).Unix(), unix) << text;
        ASSERT_EQ(FormatRFC3339UTC(Time::FromUnix(unix)), text) << n;
        ASSERT_EQ(ParseRFC3339(text), Time::FromUnix(unix)) << text;
        // The day after the last of each month does not exist (29 February only in leap years).
        if (day.d == day.monthLength()) {
            ASSERT_FALSE(ParseRFC3339(day.text(day.d + 1))) << day.text(day.d + 1);
        }
        if (unix == 0) {
            EXPECT_EQ(text, "1970-01-01T00:00:00Z");
            sawEpoch = true;
        }
    }
    EXPECT_TRUE(sawEpoch);
    EXPECT_EQ(n, 876582);  // 2400 years of 365 days and 582 leap days
}

}  // namespace
}  // namespace bexo
