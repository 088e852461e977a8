#include "base/time.h"

#include <cstdio>
#include <limits>

namespace bexo {
namespace {

constexpr int64_t kUnixToInternal = 62135596800;  // seconds from 0001-01-01 to 1970-01-01
constexpr int64_t kNanos = 1000000000;

namespace chr = std::chrono;

// Days since 1970-01-01 of a proleptic Gregorian date, and back. A day past the month's end counts on
// into the next month.
int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    return chr::sys_days(chr::year(y) / chr::month(m) / chr::day(d)).time_since_epoch().count();
}

chr::year_month_day civilFromDays(int64_t z) {
    return chr::year_month_day(chr::sys_days(chr::days(z)));
}

int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

class systemClock final : public Clock {
public:
    Time Now() override { return bexo::Now(); }
};

}  // namespace

Time Time::FromUnix(int64_t seconds, int64_t nanos) {
    Time t;
    seconds += floorDiv(nanos, kNanos);
    nanos -= floorDiv(nanos, kNanos) * kNanos;
    t.sec_ = seconds + kUnixToInternal;
    t.nsec_ = static_cast<int32_t>(nanos);
    return t;
}

Time Time::FromCivil(int year, int month, int day, int hour, int minute, int second, int64_t nanos, int offsetSeconds) {
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return FromUnix(days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds, nanos);
}

int64_t Time::Unix() const {
    return sec_ - kUnixToInternal;
}

Time Time::Add(Duration d) const {
    Time t = *this;
    const int64_t ns = d.count();
    t.sec_ += floorDiv(ns, kNanos);
    int64_t n = t.nsec_ + (ns - floorDiv(ns, kNanos) * kNanos);
    if (n >= kNanos) {
        n -= kNanos;
        ++t.sec_;
    }
    t.nsec_ = static_cast<int32_t>(n);
    return t;
}

Duration Time::Sub(Time o) const {
    const int64_t ds = sec_ - o.sec_;
    const int64_t dn = nsec_ - o.nsec_;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (ds > kMax / kNanos - 1) return Duration(kMax);
    if (ds < kMin / kNanos + 1) return Duration(kMin);
    return Duration(ds * kNanos + dn);
}

Time Time::TruncateToSecond() const {
    Time t = *this;
    t.nsec_ = 0;
    return t;
}

Time Now() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return Time::FromUnixNanos(ns.count());
}

Clock& SystemClock() {
    static systemClock clock;
    return clock;
}

namespace {

// Writes v (0 to 10^width - 1) as width digits, zero-padded, and returns the end.
char* putDigits(char* p, unsigned v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10)
        p[i] = static_cast<char>('0' + v % 10);
    return p + width;
}

}  // namespace

// Every status pass writes a time per device: the digits are placed by hand, without printf.
std::string FormatRFC3339(Time t, int offsetSeconds, bool fraction) {
    const int64_t local = t.Unix() + offsetSeconds;
    const int64_t days = floorDiv(local, 86400);
    const int64_t secs = local - days * 86400;
    const chr::year_month_day date = civilFromDays(days);
    const int y = static_cast<int>(date.year());
    const unsigned m = static_cast<unsigned>(date.month()), d = static_cast<unsigned>(date.day());
    const unsigned hh = static_cast<unsigned>(secs / 3600), mm = static_cast<unsigned>(secs / 60 % 60),
                   ss = static_cast<unsigned>(secs % 60);
    char buf[64];
    char* p = buf;
    if (y >= 0 && y <= 9999) {
        p = putDigits(p, static_cast<unsigned>(y), 4);
    } else {
        p += std::snprintf(p, 16, "%04d", y);
    }
    *p++ = '-';
    p = putDigits(p, m, 2);
    *p++ = '-';
    p = putDigits(p, d, 2);
    *p++ = 'T';
    p = putDigits(p, hh, 2);
    *p++ = ':';
    p = putDigits(p, mm, 2);
    *p++ = ':';
    p = putDigits(p, ss, 2);
    if (const int32_t ns = t.Nanosecond(); fraction && ns > 0 && ns < 1'000'000'000) {
        // Nine digits, the trailing zeros dropped.
        *p++ = '.';
        char* frac = p;
        p = putDigits(p, static_cast<unsigned>(ns), 9);
        while (p > frac && p[-1] == '0')
            --p;
    }
    if (offsetSeconds == 0) {
        *p++ = 'Z';
    } else {
        const int a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
        *p++ = offsetSeconds < 0 ? '-' : '+';
        if (a / 3600 <= 99) {
            p = putDigits(p, static_cast<unsigned>(a / 3600), 2);
        } else {
            p += std::snprintf(p, 16, "%d", a / 3600);
        }
        *p++ = ':';
        p = putDigits(p, static_cast<unsigned>(a / 60 % 60), 2);
    }
    return std::string(buf, p);
}

std::string FormatRFC3339Local(Time t) {
    return FormatRFC3339(t, t.IsZero() ? 0 : LocalUTCOffset(t), true);
}

std::string FormatRFC3339UTC(Time t) {
    return FormatRFC3339(t, 0, false);
}

std::optional<Time> ParseRFC3339(std::string_view s) {
    size_t i = 0;
    auto digits = [&](int count, int64_t& v) {
        if (i + count > s.size()) return false;
        v = 0;
        for (int k = 0; k < count; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        i += count;
        return true;
    };
    auto lit = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    int64_t y, mo, d, h, mi, se;
    if (!digits(4, y) || !lit('-') || !digits(2, mo) || !lit('-') || !digits(2, d)) return std::nullopt;
    if (!(lit('T') || lit('t'))) return std::nullopt;
    if (!digits(2, h) || !lit(':') || !digits(2, mi) || !lit(':') || !digits(2, se)) return std::nullopt;
    const chr::year_month_day date(chr::year(static_cast<int>(y)), chr::month(static_cast<unsigned>(mo)),
                                   chr::day(static_cast<unsigned>(d)));
    if (!date.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    int64_t nanos = 0;
    if (lit('.')) {
        int count = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (++count > 9) return std::nullopt;
            nanos = nanos * 10 + (s[i] - '0');
            ++i;
        }
        if (count == 0) return std::nullopt;
        for (int k = count; k < 9; ++k)
            nanos *= 10;
    }
    int offset = 0;
    if (lit('Z') || lit('z')) {
        offset = 0;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const bool neg = s[i] == '-';
        ++i;
        int64_t oh, om;
        if (!digits(2, oh) || !lit(':') || !digits(2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = static_cast<int>((oh * 3600 + om * 60) * (neg ? -1 : 1));
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return Time::FromCivil(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                           static_cast<int>(mi), static_cast<int>(se), nanos, offset);
}

}  // namespace bexo
