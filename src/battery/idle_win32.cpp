#include <windows.h>

#include "battery/manager.h"

namespace bexo::battery {

Duration UserIdleDuration() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info)) return Duration(0);
    // Both tick counts are 32-bit milliseconds that wrap after 49.7 days; the unsigned subtraction
    // stays right across the wrap.
    const DWORD idle = GetTickCount() - info.dwTime;
    return std::chrono::milliseconds(idle);
}

}  // namespace bexo::battery
