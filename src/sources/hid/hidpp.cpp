// Logitech HID++ 2.0: battery features of a receiver's paired devices (or a directly attached device).
#include <array>

#include "base/format.h"
#include "base/unicode.h"
#include "battery/brands.h"
#include "sources/hid/hid_sources.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kSoftwareID = 0x0A;
constexpr uint8_t kShortReport = 0x10, kLongReport = 0x11;
constexpr size_t kShortLen = 7, kLongLen = 20;
constexpr uint8_t kErrorV1 = 0x8F, kErrorV2 = 0xFF;
constexpr uint8_t kReceiverIndex = 0xFF;
constexpr int kMaxReads = 4;
constexpr hid::Millis kWait = 200ms;

constexpr uint16_t kUnifiedBattery = 0x1004, kBatteryStatus = 0x1000, kBatteryVoltage = 0x1001;
constexpr std::array<uint16_t, 3> kBatteryFeatures{kUnifiedBattery, kBatteryStatus, kBatteryVoltage};

uint8_t batteryFunction(uint16_t feature) {
    return feature == kUnifiedBattery ? 0x1A : 0x0A;
}

// Status byte of the unified battery and battery level features.
ChargeState levelState(uint8_t status) {
    switch (status) {
        case 1:
        case 2:
            return ChargeState::Charging;
        case 3:
            return ChargeState::Full;
        default:
            return ChargeState::Discharging;
    }
}

struct Reading {
    int64_t level = -1;
    ChargeState state = ChargeState::None;
    uint16_t mv = 0;
};

std::optional<Reading> decodeBattery(uint16_t feature, const std::vector<uint8_t>& r) {
    if (r.size() < 7) return std::nullopt;
    Reading out;
    if (feature == kBatteryVoltage) {
        out.mv = static_cast<uint16_t>(r[4] << 8 | r[5]);
        out.level = voltageToLiIonPercent(out.mv);
        out.state = (r[6] & 0x80) ? ChargeState::Charging : ChargeState::Discharging;
    } else {
        if (r[4] > 100) return std::nullopt;
        out.level = r[4];
        out.state = levelState(r[6]);
    }
    return out;
}

}  // namespace

std::optional<HidppFeatureCache::Entry> HidppFeatureCache::Find(const std::string& path, uint8_t device) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find({path, device});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void HidppFeatureCache::Put(const std::string& path, uint8_t device, Entry e) {
    std::lock_guard lock(mu_);
    entries_[{path, device}] = e;
}

void HidppFeatureCache::Invalidate(const std::string& path, uint8_t device) {
    std::lock_guard lock(mu_);
    entries_.erase({path, device});
}

void HidppFeatureCache::InvalidateAll() {
    std::lock_guard lock(mu_);
    entries_.clear();
}

std::optional<std::vector<uint8_t>> hidppRequest(hid::Device& dev, uint8_t deviceIndex, uint8_t featureIndex,
                                                 uint8_t function, std::span<const uint8_t> params) {
    // The interface decides the message size: a 7-byte output report only carries short messages.
    const bool isShort = dev.Info().OutputReportLen == kShortLen;
    std::vector<uint8_t> msg(isShort ? kShortLen : kLongLen, 0);
    msg[0] = isShort ? kShortReport : kLongReport;
    msg[1] = deviceIndex;
    msg[2] = featureIndex;
    msg[3] = function;
    for (size_t i = 0; i < params.size() && 4 + i < msg.size(); ++i)
        msg[4 + i] = params[i];

    // Stale notifications in the queue must not be taken for the reply.
    dev.Flush();
    if (!dev.Write(msg, kWait)) return std::nullopt;
    for (int i = 0; i < kMaxReads; ++i) {
        auto r = dev.Read(kWait);
        if (!r) return std::nullopt;
        const std::vector<uint8_t>& rep = *r;
        // Notifications and replies for other slots share the stream, and so do the receiver's other
        // reports (which are not HID++ messages); they are skipped.
        if (rep.size() < kShortLen || (rep[0] != kShortReport && rep[0] != kLongReport) || rep[1] != deviceIndex)
            continue;
        // The receiver answers empty slots and unknown features with an error reply: nothing more comes.
        if (rep[2] == kErrorV1 || rep[2] == kErrorV2) return std::nullopt;
        if (rep[2] == featureIndex && (rep[3] & 0x0F) == (function & 0x0F)) return std::move(*r);
    }
    return std::nullopt;
}

HidppFeature hidppFindFeature(hid::Device& dev, uint8_t deviceIndex, uint8_t function,
                              std::span<const uint16_t> candidates) {
    for (uint16_t id : candidates) {
        const uint8_t params[] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF), 0};
        auto r = hidppRequest(dev, deviceIndex, 0, function, params);
        if (r && (*r)[4] != 0) return {(*r)[4], id};
    }
    return {};
}

int64_t voltageToLiIonPercent(int64_t mv) {
    if (mv <= 3300) return 0;
    if (mv >= 4200) return 100;
    return (mv - 3300) * 100 / 900;
}

std::vector<DeviceBattery> queryLogitechHIDPP(const hid::Context& ctx, const hid::DeviceInfo& info,
                                              HidppFeatureCache* cache) {
    std::vector<DeviceBattery> out;
    auto opened = ctx.HID->Open(info);
    if (!opened) return out;
    hid::Device& dev = **opened;
    const Time now = ctx.Clock->Now();
    std::string base(unicode::TrimSpace(info.Product));
    if (base.empty()) base = "Logitech Wireless";

    for (const uint8_t index :
         {uint8_t{kReceiverIndex}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{6}}) {
        std::optional<Reading> reading;
        HidppFeature feature;
        // A known feature index is asked directly; when that fails it is looked up again, so the cache
        // never changes what is read, only how many requests it takes.
        if (cache) {
            if (auto e = cache->Find(info.Path, index)) {
                feature = {e->Index, e->Feature};
                if (auto r = hidppRequest(dev, index, feature.Index, batteryFunction(feature.ID), {}))
                    reading = decodeBattery(feature.ID, *r);
                if (!reading) cache->Invalidate(info.Path, index);
            }
        }
        if (!reading) {
            feature = hidppFindFeature(dev, index, 0x0A, kBatteryFeatures);
            if (feature.Index == 0) continue;
            auto r = hidppRequest(dev, index, feature.Index, batteryFunction(feature.ID), {});
            if (!r) continue;
            reading = decodeBattery(feature.ID, *r);
            if (!reading) continue;
            if (cache) cache->Put(info.Path, index, {feature.Index, feature.ID});
        }

        DeviceBattery d;
        d.ID = Sprintf("hidpp:%04X:%04X:%02X", info.VendorID, info.ProductID, index);
        d.Name = index == kReceiverIndex ? base : Sprintf("%s #%d", base, index);
        d.Vendor = "Logitech";
        d.Type = guessDeviceType(d.Name);
        d.Connection = "2.4 GHz (HID++)";
        d.Level = d.LastKnown = reading->level;
        d.State = reading->state;
        d.VoltageMV = reading->mv;
        d.VID = info.VendorID;
        d.PID = info.ProductID;
        d.Protocol = Sprintf("HID++ 2.0 (0x%04X)", feature.ID);
        d.LastUpdated = now;
        out.push_back(std::move(d));
    }
    (void)dev.Close();
    return out;
}

}  // namespace bexo::battery
