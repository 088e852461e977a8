// The radio sections of a device trace, and then every source over what they built: device trees with
// odd names, parents in loops, GATT values of any size, frames of any shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "replay/radio_trace.h"

namespace {

class StoppedClock final : public bexo::Clock {
public:
    bexo::Time Now() override { return bexo::Time::FromUnix(1'700'000'000); }
};

void check(const std::vector<bexo::battery::DeviceBattery>& list) {
    for (const auto& d : list) {
        if (d.Level < -1 || d.Level > 100) std::abort();
        for (const auto& s : d.SubBatteries)
            if (s.Level < 0 || s.Level > 100) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bexo::Json doc = bexo::Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (doc.is_discarded()) return 0;
    StoppedClock clock;
    bexo::battery::Sources s;
    std::vector<std::shared_ptr<void>> keep;
    if (!bexo::replay::LoadRadioSections(doc, clock, s, keep)) return 0;
    check(s.ReadBluetoothPnP());
    check(s.ReadBLEGATT());
    const auto paired = s.ReadPairedBluetooth();
    for (const auto& p : paired)
        if (p.Identity.empty()) std::abort();
    const auto heard = s.ReadBLEAdvertisements(clock.Now());
    for (const auto& h : heard)
        if (h.Signal < -127 || h.Signal > 20) std::abort();
    bexo::battery::EarbudGroups groups;
    check(bexo::battery::ResolveEarbuds(groups, heard, paired, std::nullopt, clock.Now()).Devices);
    check(s.ReadXInput());
    check(s.ReadSystemBattery());
    s.DiagnoseBluetooth();
    return 0;
}
