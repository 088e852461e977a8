// config.json is edited by hand: whatever its bytes, loading never crashes, never keeps a value outside
// the load rules, and what it keeps is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = bexo::config::Parse(text);
    if (!parsed) return 0;
    const bexo::config::Config& c = *parsed;
    if (c.Theme.empty() || c.TaskbarMonitor.empty()) std::abort();
    if (c.PollIntervalSec < 5) std::abort();
    if (c.LowBatteryPercent < 1 || c.LowBatteryPercent > 50) std::abort();
    for (const auto& [id, v] : c.AlertOverrides)
        if (v < -1 || v > 50) std::abort();
    auto again = bexo::config::Parse(bexo::config::Serialize(c));
    if (!again || !(*again == c)) std::abort();
    return 0;
}
