#include "battery/manager.h"

namespace bexo::battery {

// Linux gives us no desktop-wide last-input time: the interval is never stretched.
Duration UserIdleDuration() {
    return Duration(0);
}

}  // namespace bexo::battery
