// Display names of HID devices that the table-B protocols and the generic battery reader read.
#include <array>

#include "base/format.h"
#include "base/unicode.h"
#include "hid/usb_ids.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

struct KnownModel {
    uint16_t vid, pid;
    const char* name;
};

// Models whose product string is missing or is the receiver's, not the device's.
constexpr std::array knownModels{
    KnownModel{hid::kVendorSony, hid::kProductDualShock4, "DualShock 4 Controller"},
    KnownModel{hid::kVendorSony, hid::kProductDualShock4V2, "DualShock 4 Controller"},
    KnownModel{hid::kVendorSony, hid::kProductDualSense, "DualSense Wireless Controller"},
    KnownModel{hid::kVendorSony, hid::kProductDualSenseEdge, "DualSense Edge Controller"},
    KnownModel{hid::kVendorSony, hid::kProductInzoneH9, "Sony INZONE H9"},
    KnownModel{hid::kVendorSony, hid::kProductInzoneH7, "Sony INZONE H7"},
    KnownModel{hid::kVendorSony, hid::kProductInzoneBuds, "Sony INZONE Buds"},
    KnownModel{hid::kVendorSony, hid::kProductInzoneH5, "Sony INZONE H5"},
    KnownModel{hid::kVendorNintendo, hid::kProductSwitchPro, "Nintendo Switch Pro Controller"},
    KnownModel{hid::kVendorMCHOSE, 0x385D, "MCHOSE V9 PRO"},
    KnownModel{hid::kVendorKeychron, 0x0610, "Keychron Q1 Max"},
    KnownModel{hid::kVendorKeychron, 0x0611, "Keychron Q1 Max"},
    KnownModel{hid::kVendorKeychron, 0x0910, "Keychron K2 Pro / Max"},
    KnownModel{hid::kVendorKeychron, 0x0911, "Keychron K2 Pro / Max"},
    KnownModel{hid::kVendorLamzuVGN, 0xF58A, "VXE / VGN Wireless Mouse"},
    KnownModel{hid::kVendorLamzuVGN, 0xF58E, "VXE / VGN Wireless Mouse"},
    KnownModel{hid::kVendorCompx, 0x1085, "Kysona / Compx Wireless Mouse"},
    KnownModel{hid::kVendorCompx, hid::kProductCompx8K, "ATK / Compx Wireless Mouse (8K)"},
};

}  // namespace

std::string cleanHIDDeviceName(const hid::DeviceInfo& info) {
    for (const auto& m : knownModels)
        if (m.vid == info.VendorID && m.pid == info.ProductID) return m.name;
    // Receivers often name themselves instead of the device behind them.
    const std::string_view product = unicode::TrimSpace(info.Product);
    const std::string lower = unicode::ToLower(product);
    if (!product.empty() && lower != "2.4g wireless receiver" && lower != "wireless receiver")
        return std::string(product);
    const std::string_view manufacturer = unicode::TrimSpace(info.Manufacturer);
    if (!manufacturer.empty()) return Sprintf("%s Wireless (%04X:%04X)", manufacturer, info.VendorID, info.ProductID);
    return Sprintf("Wireless Device (%04X:%04X)", info.VendorID, info.ProductID);
}

}  // namespace bexo::battery
