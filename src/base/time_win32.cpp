#include <windows.h>

#include "base/time.h"

namespace bexo {

// The offset of the local zone at that instant: convert the UTC time to local time with the zone's
// rules and compare the two.
int LocalUTCOffset(Time t) {
    constexpr int64_t kFileTimeToUnix = 11644473600LL;
    const int64_t ticks = (t.Unix() + kFileTimeToUnix) * 10000000LL;
    if (ticks < 0) return 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
    FILETIME lft;
    if (!SystemTimeToFileTime(&local, &lft)) return 0;
    const int64_t lticks = (static_cast<int64_t>(lft.dwHighDateTime) << 32) | lft.dwLowDateTime;
    return static_cast<int>((lticks - ticks) / 10000000LL);
}

}  // namespace bexo
