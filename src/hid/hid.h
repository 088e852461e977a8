#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace bexo::hid {

// One HID interface (one top-level collection) as enumerated.
struct DeviceInfo {
    std::string Path;
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
    uint16_t UsagePage = 0;  // 0 when the capabilities are unavailable
    uint16_t Usage = 0;
    uint16_t InputReportLen = 0;  // report lengths include the report-ID byte
    uint16_t OutputReportLen = 0;
    uint16_t FeatureReportLen = 0;
    std::string Manufacturer;
    std::string Product;
};

struct Enumeration {
    std::vector<DeviceInfo> Devices;    // interfaces that could be inspected
    std::vector<std::string> Failures;  // paths that failed to open or to give their attributes
};

// Lists every present HID interface with its identity and report sizes.
Result<Enumeration> EnumerateWithDiagnostics();

}  // namespace bexo::hid
