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
    for (const auto& [id, g] : f.Earbuds) {
        require(EarbudKindOfID(id).has_value());
        require(g.Model <= 0xFFFFFF && g.Colour >= -1 && g.Colour <= 255);
        for (int level : {g.Left, g.Right, g.Case})
            require(level >= -1 && level <= 100);
        require(g.Addresses.size() <= kMaxGroupAddresses);
        for (const auto& a : g.Addresses)
            require(a.size() == 12 && a.find_first_not_of("0123456789ABCDEF") == std::string::npos);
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
    // A pass over the loaded earbud groups: a sender the input describes, then the clock much later.
    AdvertSighting s;
    s.Address = "F00000000001";
    s.Model = size > 0 ? data[0] | 0x2000 : 0x200E;
    s.First = s.Levels = BudLevels{size > 1 ? data[1] % 102 - 1 : 50, 50, -1};
    if (!s.Levels.Any()) s.First = s.Levels = BudLevels{50, 50, 50};
    s.Signal = size > 2 ? -int(data[2] % 128) : -50;
    s.FirstHeardAt = s.LastHeardAt = bexo::Time::FromUnix(1740816000);
    const std::vector<PairedBluetooth> paired = {{"c0ffee", "Buds", uint16_t(s.Model)}};
    for (bexo::Time now : {s.LastHeardAt, s.LastHeardAt.Add(std::chrono::hours(1))}) {
        const auto pass = ResolveEarbuds(f.Earbuds, std::span(&s, 1), paired, std::nullopt, now);
        for (const auto& d : pass.Devices)
            require(d.Level >= 0 && d.Level <= 100 && EarbudKindOfID(d.ID).has_value());
    }
    checkRanges(f);
    checkRoundTrip(f);
    return 0;
}
