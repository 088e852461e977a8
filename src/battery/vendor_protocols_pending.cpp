// Placeholder definitions of the vendor protocols so that the dispatch links and runs before they are
// written: every query reads nothing, and the two always-recording queries give their default record
// without any I/O. The protocols replace this file.
#include "base/format.h"
#include "base/unicode.h"
#include "battery/vendor_protocols.h"

namespace bexo::battery {
namespace {

DeviceBattery defaultRecord(const hid::Context& ctx, const hid::DeviceInfo& info, std::string name,
                            std::string_view vendor, std::string_view type, std::string_view state,
                            std::string_view protocol) {
    DeviceBattery d;
    d.ID = Sprintf("hid:%04X:%04X", info.VendorID, info.ProductID);
    d.Name = std::move(name);
    d.Vendor = std::string(vendor);
    d.Type = std::string(type);
    d.Connection = "2.4 GHz";
    d.State = std::string(state);
    d.Protocol = std::string(protocol);
    d.VID = info.VendorID;
    d.PID = info.ProductID;
    d.LastUpdated = ctx.Clock->Now();
    return d;
}

}  // namespace

std::optional<DeviceBattery> queryCompxMouse(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}

DeviceBattery queryMCHOSEHeadset(const hid::Context& ctx, const hid::DeviceInfo& info) {
    std::string name(unicode::TrimSpace(info.Product));
    if (name.empty()) name = "MCHOSE Headset";
    return defaultRecord(ctx, info, std::move(name), "MCHOSE", TypeHeadset, StateOffline, "MCHOSE BLK");
}

std::optional<DeviceBattery> queryRazerWireless(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryHyperXHeadset(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> querySteelSeries(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryCorsair(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> querySonyController(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}

DeviceBattery querySonix20ByteKeyboard(const hid::Context& ctx, const hid::DeviceInfo& info) {
    std::string name(unicode::TrimSpace(info.Product));
    if (name.empty() || unicode::ToLower(name) == "gaming keyboard") name = "Teclado Wireless 2.4 GHz";
    return defaultRecord(ctx, info, std::move(name), "SONiX", TypeKeyboard, StateSleeping, "SONiX 20B");
}

std::optional<std::vector<uint8_t>> razerCommand(const hid::Context&, hid::Device&, uint8_t, uint8_t, uint8_t) {
    return std::nullopt;
}

std::optional<DeviceBattery> querySwitchPro(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryGloriousMouse(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryNordic65Mouse(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryAsusROG(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryKeychronVIA(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryRapooMouse(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryJBLQuantum(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> queryAstroHeadset(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}
std::optional<DeviceBattery> querySonyInzone(const hid::Context&, const hid::DeviceInfo&) {
    return std::nullopt;
}

}  // namespace bexo::battery
