// What devices send by themselves is outside input: any report may arrive on a watched receiver or dongle.
// The fuzzer's bytes make up a receiver's known slots, the records the plan keeps and a stream of
// reports; whatever arrives, the plan's kept records hold levels in range, states the record knows and
// counts that only grow.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "hid/usb_ids.h"
#include "sources/hid/hid_sources.h"

namespace {

using namespace bexo;
using namespace bexo::battery;

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    hid::DeviceInfo rx;
    rx.VendorID = in.ConsumeBool() ? hid::kVendorLogitech : in.ConsumeIntegral<uint16_t>();
    rx.ProductID = 0xC52B;
    rx.UsagePage = in.ConsumeBool() ? 0xFF00 : 0xFF02;
    rx.InputReportLen = rx.OutputReportLen = in.ConsumeBool() ? 20 : 17;
    rx.Path = "receiver";
    HidppFeatureCache cache;
    PollPlan plan;
    const Time t0 = Time::FromUnix(1740000000);
    plan.BeginPass(t0, PassScope::All);
    // Slots 1 to 3 known with a battery feature, each with a kept record.
    for (uint8_t slot = 1; slot <= 3; ++slot) {
        const uint16_t features[] = {0x1004, 0x1000, 0x1001};
        HidppFeatureCache::Entry e;
        e.Index = in.ConsumeIntegral<uint8_t>();
        e.Feature = features[in.ConsumeIntegralInRange<int>(0, 2)];
        e.LevelsOnly = in.ConsumeBool();
        e.Register = in.ConsumeBool();
        e.RecordID = "hidpp:" + std::to_string(slot);
        cache.Put("receiver", slot, e);
        cache.NoteRecord("receiver", slot, e.RecordID);
        plan.Asked(e.RecordID,
                   {DeviceBattery{.ID = e.RecordID, .Level = 50, .LastKnown = 50, .State = ChargeState::Discharging}},
                   true);
    }
    uint32_t events = 0;
    for (int i = 0; in.remaining_bytes() > 0 && i < 64; ++i) {
        const std::vector<uint8_t> report = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 24));
        const Time at = t0.Add(std::chrono::seconds(i));
        (void)applyHIDNews(rx, report, cache, plan, at);
        for (uint8_t slot = 1; slot <= 3; ++slot) {
            const std::string id = "hidpp:" + std::to_string(slot);
            if (auto kept = plan.Kept(id)) {
                for (const DeviceBattery& d : *kept) {
                    require(d.Level >= -1 && d.Level <= 100);
                    require(d.LastKnown >= -1 && d.LastKnown <= 100);
                    require(d.State == ChargeState::Discharging || d.State == ChargeState::Charging ||
                            d.State == ChargeState::Full || d.State == ChargeState::Unknown ||
                            d.State == ChargeState::Offline);
                }
            }
        }
        uint32_t now = 0;
        for (const auto& [id, c] : plan.Totals())
            now += c.Events;
        require(now >= events);
        events = now;
    }
    return 0;
}
