#pragma once

// The vendor battery protocols that the HID dispatch runs on one interface each. Every query opens and
// closes the device itself through the context, never returns an error, and bounds every wait by its
// time-out. A query with a success flag returns std::nullopt for "no reading"; the two always-recording
// queries return their default record when nothing is read.

#include <cstdint>
#include <optional>
#include <vector>

#include "battery/device.h"
#include "hid/hid.h"

namespace bexo::battery {

// Table A of the dispatch.
std::optional<DeviceBattery> queryCompxMouse(const hid::Context& ctx, const hid::DeviceInfo& info);
DeviceBattery queryMCHOSEHeadset(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryRazerWireless(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryHyperXHeadset(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> querySteelSeries(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryCorsair(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> querySonyController(const hid::Context& ctx, const hid::DeviceInfo& info);
DeviceBattery querySonix20ByteKeyboard(const hid::Context& ctx, const hid::DeviceInfo& info);

// The Razer feature-report command: the 91-byte reply when its status byte says success.
std::optional<std::vector<uint8_t>> razerCommand(const hid::Context& ctx, hid::Device& dev, uint8_t commandClass,
                                                 uint8_t commandID, uint8_t dataSize);

// Table B of the dispatch.
std::optional<DeviceBattery> querySwitchPro(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryGloriousMouse(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryNordic65Mouse(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryAsusROG(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryKeychronVIA(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryRapooMouse(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryJBLQuantum(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> queryAstroHeadset(const hid::Context& ctx, const hid::DeviceInfo& info);
std::optional<DeviceBattery> querySonyInzone(const hid::Context& ctx, const hid::DeviceInfo& info);

// The display name of a device read by a table-B protocol or by the generic battery reader: a known
// model's fixed name, else its product string, else one made from the manufacturer and the IDs.
std::string cleanHIDDeviceName(const hid::DeviceInfo& info);

}  // namespace bexo::battery
