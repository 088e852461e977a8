// Display names of HID devices that the table-B protocols and the generic battery reader read.
#include <array>

#include "base/format.h"
#include "base/unicode.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

struct KnownModel {
    uint16_t vid, pid;
    const char* name;
};

// Models whose product string is missing or is the receiver's, not the device's.
constexpr std::array knownModels{
    KnownModel{0x054C, 0x05C4, "DualShock 4 Controller"},
    KnownModel{0x054C, 0x09CC, "DualShock 4 Controller"},
    KnownModel{0x054C, 0x0CE6, "DualSense Wireless Controller"},
    KnownModel{0x054C, 0x0DF2, "DualSense Edge Controller"},
    KnownModel{0x054C, 0x0E09, "Sony INZONE H9"},
    KnownModel{0x054C, 0x0E0B, "Sony INZONE H7"},
    KnownModel{0x054C, 0x0E55, "Sony INZONE Buds"},
    KnownModel{0x054C, 0x0E9A, "Sony INZONE H5"},
    KnownModel{0x057E, 0x2009, "Nintendo Switch Pro Controller"},
    KnownModel{0x291D, 0x385D, "MCHOSE V9 PRO"},
    KnownModel{0x3434, 0x0610, "Keychron Q1 Max"},
    KnownModel{0x3434, 0x0611, "Keychron Q1 Max"},
    KnownModel{0x3434, 0x0910, "Keychron K2 Pro / Max"},
    KnownModel{0x3434, 0x0911, "Keychron K2 Pro / Max"},
    KnownModel{0x3554, 0xF58A, "VXE / VGN Wireless Mouse"},
    KnownModel{0x3554, 0xF58E, "VXE / VGN Wireless Mouse"},
    KnownModel{0x373B, 0x1085, "Kysona / Compx Wireless Mouse"},
    KnownModel{0x373B, 0x11D9, "ATK / Compx Wireless Mouse (8K)"},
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
