#include "hid/hid.h"

#include <algorithm>
#include <thread>

namespace bexo::hid {

bool IsTimeout(const Error& e) {
    return e.Root().Message() == TimeoutMessage;
}

Error TimeoutError() {
    return Error(std::string(TimeoutMessage));
}

Result<std::vector<DeviceInfo>> Enumerate(Backend& backend) {
    auto en = backend.EnumerateWithDiagnostics();
    if (!en) return Fail(en.error());
    return std::move(en->Devices);
}

Context PlatformContext() {
    return Context{&PlatformBackend(), &SystemClock(), [](Millis d) { std::this_thread::sleep_for(d); }};
}

std::vector<uint8_t> PadReport(std::span<const uint8_t> data, size_t len) {
    std::vector<uint8_t> out(data.begin(), data.end());
    if (out.size() < len) out.resize(len, 0);
    return out;
}

bool IsBatteryUsage(uint16_t usagePage, uint16_t usage) {
    return (usagePage == 0x06 && usage == 0x20) || (usagePage == 0x85 && usage == 0x66) ||
           (usagePage == 0x84 && usage == 0x66);
}

std::optional<int> BatteryPercent(int64_t value, int32_t logicalMin, int32_t logicalMax) {
    int64_t lo = logicalMin, hi = logicalMax;
    // Many devices leave the logical range out of their descriptor; they report percent.
    if (lo >= hi) lo = 0, hi = 100;
    if (value < lo || value > hi) return std::nullopt;
    const int64_t span = hi - lo;
    const int64_t pct = ((value - lo) * 100 + span / 2) / span;
    if (pct < 0 || pct > 100) return std::nullopt;
    return static_cast<int>(pct);
}

namespace {

std::optional<int> readBatteryOfType(Device& dev, ReportType type) {
    auto caps = dev.ValueCaps(type);
    if (!caps) return std::nullopt;
    for (const ValueCap& cap : *caps) {
        if (!IsBatteryUsage(cap.UsagePage, cap.Usage)) continue;
        auto report = type == ReportType::Feature ? dev.GetFeature(cap.ReportID) : dev.GetInputReport(cap.ReportID);
        if (!report) continue;
        auto value = dev.UsageValue(cap, *report);
        if (!value) continue;
        if (auto pct = BatteryPercent(*value, cap.LogicalMin, cap.LogicalMax)) return pct;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> ReadGenericBatteryStrength(Backend& backend, const DeviceInfo& info) {
    auto dev = backend.OpenFeature(info);
    if (!dev) return std::nullopt;
    std::optional<int> pct = readBatteryOfType(**dev, ReportType::Feature);
    if (!pct) pct = readBatteryOfType(**dev, ReportType::Input);
    (void)(*dev)->Close();
    return pct;
}

}  // namespace bexo::hid
