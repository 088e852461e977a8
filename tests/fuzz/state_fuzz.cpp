// state.json is outside input: anything may be in the file. Whatever the parser accepts must hold only
// values in range, read back unchanged after a save, and stay in range after more readings.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "battery/history.h"

namespace {

using namespace bexo::battery;

void require(bool ok) {
    if (!ok) std::abort();
}

void checkRanges(const StateFile& f) {
    for (const auto& [id, d] : f.Devices) {
        require(d.LastKnown >= -1 && d.LastKnown <= 100);
        require(d.Type == DeviceType::None || ParseDeviceType(DeviceTypeText(d.Type)) == d.Type);
        require(std::isfinite(d.DrainPctPerHr) && d.DrainPctPerHr >= 0);
        require(d.DischargeTrace.size() <= kMaxTraceSamples);
        for (const auto& s : d.DischargeTrace)
            require(s.Level >= 0 && s.Level <= 100 && !s.Time.IsZero());
    }
}

void checkRoundTrip(const StateFile& f) {
    const std::string text = SerializeStateFile(f);
    auto again = ParseStateFile(text);
    require(again.has_value());
    require(*again == f);
    require(SerializeStateFile(*again) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = ParseStateFile(text);
    if (!parsed) return 0;
    StateFile& f = *parsed;
    checkRanges(f);
    checkRoundTrip(f);

    // A few readings on top of the loaded history, with levels and gaps taken from the input.
    const ChargeState states[] = {ChargeState::Discharging, ChargeState::Charging, ChargeState::Sleeping};
    for (auto& [id, d] : f.Devices) {
        // The readings add a few hours at most. Started just before the year 9999 they would carry stamps
        // past the latest one the reader accepts, which it rightly drops; start those a month earlier.
        const bexo::Time latestStart = bexo::Time::FromCivil(9998, 12, 1, 0, 0, 0, 0);
        bexo::Time now = d.LastSeenAt.IsZero() ? bexo::Time::FromUnix(1740816000) : d.LastSeenAt;
        if (now.After(latestStart)) now = latestStart;
        for (size_t i = 0; i < 4 && i < size; ++i) {
            const uint8_t b = data[(i * 7 + id.size()) % size];
            now = now.Add(std::chrono::minutes(b % 97));
            const auto out = f.recordSample(id, static_cast<int64_t>(b % 103) - 1, states[b % 3], now);
            require(out.LastKnown >= -1 && out.LastKnown <= 100);
            require(out.Trace.size() <= kMaxTraceSamples);
        }
    }
    checkRanges(f);
    checkRoundTrip(f);
    return 0;
}
