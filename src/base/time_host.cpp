#include <ctime>

#include "base/time.h"

namespace bexo {

int LocalUTCOffset(Time t) {
    const time_t secs = static_cast<time_t>(t.Unix());
    struct tm local {};
    if (!localtime_r(&secs, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

}  // namespace bexo
