#include <gtest/gtest.h>

#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

TEST(CleanHIDDeviceName, FollowsModelThenStringsThenIDs) {
    struct Case {
        uint16_t vid, pid;
        const char *manufacturer, *product, *want;
    };
    const Case cases[] = {
        {0x054C, 0x0CE6, "Sony", "Wireless Controller", "DualSense Wireless Controller"},
        {0x373B, 0x11D9, "", "", "ATK / Compx Wireless Mouse (8K)"},
        {0x1234, 0x0001, "Acme", "  Zap Mouse  ", "Zap Mouse"},
        {0x1234, 0x0001, " Acme ", "2.4G Wireless Receiver", "Acme Wireless (1234:0001)"},
        {0x1234, 0x00AB, "Acme", "WIRELESS RECEIVER", "Acme Wireless (1234:00AB)"},
        {0x3367, 0x00ff, "", "", "Wireless Device (3367:00FF)"},
        {0x3367, 0x00ff, "  ", "\t", "Wireless Device (3367:00FF)"},
    };
    for (const auto& c : cases) {
        hid::DeviceInfo info;
        info.VendorID = c.vid;
        info.ProductID = c.pid;
        info.Manufacturer = c.manufacturer;
        info.Product = c.product;
        EXPECT_EQ(cleanHIDDeviceName(info), c.want) << c.product;
    }
}

}  // namespace
}  // namespace bexo::battery
