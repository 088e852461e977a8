#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bexo {

using Duration = std::chrono::nanoseconds;

// A wall-clock instant with nanosecond precision. The zero value means "not set" and stands for
// 0001-01-01T00:00:00Z, so it sorts before every real time. Dates are those of std::chrono's proleptic
// Gregorian calendar, which spans the years -32767 to 32767.
class Time {
public:
    constexpr Time() = default;
    static Time FromUnix(int64_t seconds, int64_t nanos = 0);
    static Time FromUnixNanos(int64_t nanos) { return FromUnix(0, nanos); }
    // A civil date and time at the given offset east of UTC. The month is 1 to 12; the other fields are
    // not checked: a day past the month's end or an hour past 23 counts on.
    static Time FromCivil(int year, int month, int day, int hour, int minute, int second, int64_t nanos = 0,
                          int offsetSeconds = 0);

    bool IsZero() const { return sec_ == 0 && nsec_ == 0; }
    int64_t Unix() const;
    int32_t Nanosecond() const { return nsec_; }
    Time Add(Duration d) const;
    // t - other, saturating at the range of Duration.
    Duration Sub(Time other) const;
    bool Before(Time o) const { return *this < o; }
    bool After(Time o) const { return *this > o; }
    Time TruncateToSecond() const;
    auto operator<=>(const Time&) const = default;

private:
    int64_t sec_ = 0;  // seconds since 0001-01-01T00:00:00Z
    int32_t nsec_ = 0;
};

// The system's wall clock.
Time Now();

// Something that tells the time; tests give the code a clock they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Time Now() = 0;
};
Clock& SystemClock();

// Offset of the local time zone from UTC at instant t, in seconds east (platform adapter).
int LocalUTCOffset(Time t);

// RFC 3339 at the given offset; an offset of zero is written "Z". With fraction, up to nine digits
// with trailing zeros dropped (none at all for a whole second).
std::string FormatRFC3339(Time t, int offsetSeconds, bool fraction);
// With fraction, in the local zone; the zero time is written 0001-01-01T00:00:00Z.
std::string FormatRFC3339Local(Time t);
// Whole seconds in UTC, e.g. 2025-03-01T14:05:09Z.
std::string FormatRFC3339UTC(Time t);
// Accepts RFC 3339 with an optional fraction of 1 to 9 digits and "Z" or a numeric offset.
std::optional<Time> ParseRFC3339(std::string_view s);

}  // namespace bexo
