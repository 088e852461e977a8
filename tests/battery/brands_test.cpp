#include "battery/brands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bexo::battery {
namespace {

// Detection must hand out the table's own entry, label and word-mark flag included.
BrandInfo entry(const std::string& id) {
    if (id.empty()) return {};
    auto b = FindBrandByID(id);
    EXPECT_TRUE(b.has_value()) << id;
    return b.value_or(BrandInfo{});
}

TEST(Brands, Table) {
    const std::vector<BrandInfo> all = AllBrands();
    std::string order;
    std::set<std::string> ids, wordmarks;
    for (const BrandInfo& b : all) {
        order += b.ID + " ";
        ids.insert(b.ID);
        if (b.IsWordmark) wordmarks.insert(b.ID);
        EXPECT_EQ(FindBrandByID(b.ID), b);
    }
    EXPECT_EQ(order,
              "mchose atk 8bitdo logitech razer steelseries corsair hyperx playstation sony xbox apple samsung google "
              "keychron asus jbl nintendo pulsar lamzu glorious rapoo astro redragon attackshark aula ajazz wooting "
              "zaopin endgamegear edifier fifine sennheiser bose dareu ");
    EXPECT_EQ(ids.size(), 35u);
    EXPECT_EQ(wordmarks, (std::set<std::string>{"8bitdo", "hyperx", "sony", "samsung", "jbl", "lamzu", "glorious",
                                                "rapoo", "astro", "zaopin", "edifier", "fifine", "bose"}));
    EXPECT_EQ(FindBrandByID("asus"), (BrandInfo{"asus", "ASUS ROG", false}));
    EXPECT_EQ(FindBrandByID("attackshark"), (BrandInfo{"attackshark", "Attack Shark", false}));
    EXPECT_EQ(FindBrandByID("endgamegear"), (BrandInfo{"endgamegear", "Endgame Gear", false}));

    // Exact match only.
    EXPECT_FALSE(FindBrandByID("Razer"));
    EXPECT_FALSE(FindBrandByID(" razer"));
    EXPECT_FALSE(FindBrandByID(""));
}

TEST(Brands, DetectFromTexts) {
    const struct {
        DeviceBattery d;
        std::string want;
        const char* why;
    } cases[] = {
        {{.Name = "Logitech G Pro X Superlight"}, "logitech", "name"},
        {{.Name = "Wireless Headset", .Protocol = "XInput"}, "xbox", "protocol alone"},
        {{.Name = "Mouse", .Vendor = "Razer Inc."}, "razer", "vendor alone"},
        {{.Name = "  LOG\xC4\xB0TECH MX  "}, "logitech", "Unicode lower-casing: I with dot above"},
        {{.Name = "SENNHEISER MOMENTUM 4"}, "sennheiser", "upper case"},
        {{.Name = "Xbox Wireless Controller", .Vendor = "8BitDo"}, "8bitdo", "8bitdo before xbox"},
        {{.Name = "Sony DualSense"}, "playstation", "playstation before sony"},
        {{.Name = "Corsair HS80 for Xbox"}, "corsair", "corsair before xbox"},
        {{.Name = "Attack Shark X11"}, "attackshark", ""},
        {{.Name = "VXE Dragonfly R1"}, "atk", ""},
        {{.Name = "Endgame Gear OP1w"}, "endgamegear", ""},
        {{.Name = "QuietComfort Ultra"}, "bose", ""},
        {{.Name = "Galaxy Buds2 Pro"}, "samsung", ""},
        {{.Name = "Pixel Buds Pro"}, "google", ""},
        {{.Name = "ROG Keris"}, "asus", ""},
        {{.Name = "Joy-Con (L)"}, "nintendo", ""},
        {{.Name = "Quantum 910"}, "jbl", ""},
        {{.Name = "Logitech K380", .Vendor = "SONiX"}, "logitech", "logitech comes before the chip maker"},
        {{.Name = "Apple-style keyboard", .Vendor = "SONiX"}, "", "sonix stops before apple"},
        {{.Name = "Keyboard", .Vendor = "SONiX", .VID = 0x046D}, "", "sonix stops before the vendor ID"},
        {{.Name = "Headset"}, "", "nothing to go by"},
        {{}, "", "empty record"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectBrand(c.d), entry(c.want)) << c.d.Name << " / " << c.why;
}

TEST(Brands, DetectFromVendorID) {
    const struct {
        uint16_t vid;
        std::string id;
        DeviceType type;
        std::string want;
    } cases[] = {
        {0x046D, "hid:046D:C539", DeviceType::Mouse, "logitech"},
        {0x9886, "hid:9886:0001", DeviceType::Headset, "astro"},
        {0x373B, "hid:373B:1001", DeviceType::Mouse, "atk"},
        {0x1532, "hid:046D:C539", DeviceType::Mouse, "razer"},  // the record's own vendor ID wins over the ID text
        {0x054C, "hid:054C:0CE6", DeviceType::Gamepad, "playstation"},
        {0x054C, "hid:054C:0CD3", DeviceType::Headset, "sony"},
        {0x054C, "hid:054C:0CD3", DeviceType::None, "sony"},
        {0x1234, "hid:1234:0001", DeviceType::Mouse, ""},
        // Vendor ID 0 (Bluetooth sources, dock records): read it from a "hid:" ID.
        {0, "hid:3434:0A20", DeviceType::Keyboard, "keychron"},
        {0, "HID:3434:0A20", DeviceType::Keyboard, "keychron"},
        {0, "hid:54c:0ce6", DeviceType::Gamepad, "playstation"},
        {0, "hid:3434", DeviceType::Keyboard, ""},         // no ':' after the number
        {0, "hid::3434", DeviceType::Keyboard, ""},        // no number
        {0, "hid:zz34:1", DeviceType::Keyboard, ""},       // not hexadecimal
        {0, "hid:13434:0A20", DeviceType::Keyboard, ""},   // more than 16 bits
        {0, "hidpp:046D:4082:01", DeviceType::Mouse, ""},  // only "hid:" carries a vendor ID
        {0, "bt:2a5f0c0e-0000-0000-0000-000000000000", DeviceType::Mouse, ""},
    };
    for (const auto& c : cases) {
        const DeviceBattery d{.ID = c.id, .Name = "Device", .Type = c.type, .VID = c.vid};
        EXPECT_EQ(DetectBrand(d), entry(c.want)) << c.id << " vid " << c.vid;
    }
}

TEST(Brands, ResolveBrandCustomValue) {
    const DeviceBattery logi{.Name = "MX Master 3S"};
    const DeviceBattery plain{.Name = "Headset"};
    EXPECT_EQ(ResolveBrand("", logi), entry("logitech"));
    EXPECT_EQ(ResolveBrand("none", logi), BrandInfo{});
    EXPECT_EQ(ResolveBrand("  NoNe\t", logi), BrandInfo{});
    EXPECT_EQ(ResolveBrand("razer", logi), entry("razer"));
    EXPECT_EQ(ResolveBrand("razer", plain), entry("razer"));
    EXPECT_EQ(ResolveBrand(" Razer ", plain), entry("razer"));
    EXPECT_EQ(ResolveBrand("acme", logi), entry("logitech"));  // not a table ID: detection decides
    EXPECT_EQ(ResolveBrand("acme", plain), BrandInfo{});
    EXPECT_EQ(ResolveBrand("   ", logi), entry("logitech"));
}

TEST(Brands, GuessDeviceType) {
    const struct {
        const char* name;
        DeviceType want;
    } cases[] = {
        {"Logitech G Pro X Superlight", DeviceType::Mouse},
        {"Logitech G PRO X Wireless Headset", DeviceType::Mouse},  // "g pro" belongs to the first group
        {"Razer Viper V2", DeviceType::Mouse},
        {"ATK X1", DeviceType::Mouse},
        {"Mouse Darkstar", DeviceType::Mouse},
        {"Darkstar", DeviceType::Keyboard},  // "rk" is a plain substring test
        {"Galaxy Buds2", DeviceType::Headset},
        {"AirPods Pro", DeviceType::Headset},
        {"HyperX Cloud II", DeviceType::Headset},
        {"Xbox Wireless Headset", DeviceType::Headset},  // headset before gamepad
        {"FONE DE OUVIDO", DeviceType::Headset},
        {"Keychron K2", DeviceType::Keyboard},
        {"TECLADO Sem Fio", DeviceType::Keyboard},
        {"8BitDo Retro Keyboard", DeviceType::Keyboard},  // keyboard before gamepad
        {"DualSense Wireless Controller", DeviceType::Gamepad},
        {"8BitDo Ultimate", DeviceType::Gamepad},
        {"Controle Xbox", DeviceType::Gamepad},
        {"Flip 6 Speaker", DeviceType::Other},
        {"", DeviceType::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessDeviceType(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace bexo::battery
