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
    bool IsWordmark = false;  // the image is the written name: draw it without the label
    bool operator==(const BrandInfo&) const = default;
};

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
