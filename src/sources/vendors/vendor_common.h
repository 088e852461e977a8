#pragma once

// Plumbing shared by the vendor protocol queries: the record every HID protocol starts from, the time
// of a reading, and the pauses and request/reply exchanges that go through the query's context.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "battery/device.h"
#include "hid/hid.h"
#include "sources/vendors/vendor_decode.h"

namespace bexo::battery {

// A record with the "hid:VVVV:PPPP" ID, the IDs copied and no level.
DeviceBattery hidRecord(const hid::DeviceInfo& info, std::string name, std::string vendor, DeviceType type,
                        std::string connection, std::string protocol);
// Level and last-known level together, the state and the voltage.
void applyReading(DeviceBattery& rec, const VendorReading& r);
Time readingTime(const hid::Context& ctx);
void pause(const hid::Context& ctx, hid::Millis d);

using OpenFn = Result<hid::DevicePtr> (hid::Backend::*)(const hid::DeviceInfo&);
// Opens the interface with the given opener; nullptr when there is no backend or the open fails. The
// pointer closes the device on every way out of the query.
hid::DevicePtr openWith(const hid::Context& ctx, const hid::DeviceInfo& info, OpenFn opener);

// Flush, write the request (zero-padded to the output length), then read up to `reads` replies until
// `accept` takes one. A failed write or a read error or time-out ends the exchange.
template <class Accept>
auto exchange(hid::Device& dev, std::span<const uint8_t> request, hid::Millis writeTimeout, hid::Millis readTimeout,
              int reads, Accept accept) -> decltype(accept(std::span<const uint8_t>{})) {
    dev.Flush();
    if (!dev.Write(request, writeTimeout)) return std::nullopt;
    for (int i = 0; i < reads; ++i) {
        auto reply = dev.Read(readTimeout);
        if (!reply) return std::nullopt;
        if (auto r = accept(std::span<const uint8_t>(*reply))) return r;
    }
    return std::nullopt;
}

// A zero-filled request of the interface's output length (at least `minLen`) starting with `head`.
std::vector<uint8_t> requestOf(const hid::DeviceInfo& info, std::initializer_list<uint8_t> head, size_t minLen = 0);

}  // namespace bexo::battery
