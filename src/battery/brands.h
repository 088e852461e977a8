#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "battery/device.h"

namespace bexo::battery {

// Lower-case brand identifier, also the base name of the brand's embedded image. Empty: no brand.
using BrandID = std::string;

struct BrandInfo {
    BrandID ID;
    std::string Label;
    bool IsWordmark = false;  // the image is the written name, a wide lettering: draw it without the label
    bool NameInMark = false;  // a symbol that shows the name itself (JBL's lettered badge): no label either
    bool operator==(const BrandInfo&) const = default;
};
// The text a brand's seal may carry beside its mark: none when the mark already shows the name (a seal
// reading "ATK ATK" says it twice).
inline std::string SealLabel(const BrandInfo& b) {
    return b.IsWordmark || b.NameInMark ? std::string() : b.Label;
}

// A fresh copy of the brand table, in table order.
std::vector<BrandInfo> AllBrands();
// The entry whose ID equals id exactly.
std::optional<BrandInfo> FindBrandByID(std::string_view id);
// The brand to show: the user's choice (custom, the stored brand setting; "none" switches the seal off),
// otherwise the detected one.
BrandInfo ResolveBrand(std::string_view custom, const DeviceBattery& d);
// The brand recognised from the record's name, vendor, protocol and USB vendor ID; empty when none.
BrandInfo DetectBrand(const DeviceBattery& d);
// mouse, headset, keyboard or gamepad from words in a product name; other when none fits.
DeviceType guessDeviceType(std::string_view name);

}  // namespace bexo::battery
