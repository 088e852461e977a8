#include "battery/brands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bexo::battery {
namespace {

DeviceBattery device(std::string name, std::string vendor = "", std::string protocol = "", uint16_t vid = 0,
                     std::string id = "bt:0000", std::string type = "") {
    DeviceBattery d;
    d.ID = std::move(id);
    d.Name = std::move(name);
    d.Vendor = std::move(vendor);
    d.Protocol = std::move(protocol);
    d.VID = vid;
    d.Type = std::move(type);
    return d;
}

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
    EXPECT_EQ(wordmarks, (std::set<std::string>{"atk", "8bitdo", "sony", "samsung", "lamzu", "glorious", "rapoo",
                                                "astro", "zaopin", "edifier", "fifine", "bose"}));
    // A seal carries the label only beside a mark that does not show the name already: never "ATK ATK"
    // or JBL's lettered badge followed by "JBL".
    for (const BrandInfo& b : all) {
        const bool showsName = b.IsWordmark || b.ID == "jbl";
        EXPECT_EQ(SealLabel(b), showsName ? "" : b.Label) << b.ID;
    }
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
        {device("Logitech G Pro X Superlight"), "logitech", "name"},
        {device("Wireless Headset", "", "XInput"), "xbox", "protocol alone"},
        {device("Mouse", "Razer Inc."), "razer", "vendor alone"},
        {device("  LOG\xC4\xB0TECH MX  "), "logitech", "Unicode lower-casing: I with dot above"},
        {device("SENNHEISER MOMENTUM 4"), "sennheiser", "upper case"},
        {device("Xbox Wireless Controller", "8BitDo"), "8bitdo", "8bitdo before xbox"},
        {device("Sony DualSense"), "playstation", "playstation before sony"},
        {device("Corsair HS80 for Xbox"), "corsair", "corsair before xbox"},
        {device("Attack Shark X11"), "attackshark", ""},
        {device("VXE Dragonfly R1"), "atk", ""},
        {device("Endgame Gear OP1w"), "endgamegear", ""},
        {device("QuietComfort Ultra"), "bose", ""},
        {device("Galaxy Buds2 Pro"), "samsung", ""},
        {device("Pixel Buds Pro"), "google", ""},
        {device("ROG Keris"), "asus", ""},
        {device("Joy-Con (L)"), "nintendo", ""},
        {device("Quantum 910"), "jbl", ""},
        {device("Logitech K380", "SONiX"), "logitech", "logitech comes before the chip maker"},
        {device("Apple-style keyboard", "SONiX"), "", "sonix stops before apple"},
        {device("Keyboard", "SONiX", "", 0x046D), "", "sonix stops before the vendor ID"},
        {device("Headset"), "", "nothing to go by"},
        {device(""), "", "empty record"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectBrand(c.d), entry(c.want)) << c.d.Name << " / " << c.why;
}

TEST(Brands, DetectFromVendorID) {
    const struct {
        uint16_t vid;
        std::string id;
        std::string type;
        std::string want;
    } cases[] = {
        {0x046D, "hid:046D:C539", "mouse", "logitech"},
        {0x9886, "hid:9886:0001", "headset", "astro"},
        {0x373B, "hid:373B:1001", "mouse", "atk"},
        {0x1532, "hid:046D:C539", "mouse", "razer"},  // the record's own vendor ID wins over the ID text
        {0x054C, "hid:054C:0CE6", "gamepad", "playstation"},
        {0x054C, "hid:054C:0CD3", "headset", "sony"},
        {0x054C, "hid:054C:0CD3", "", "sony"},
        {0x1234, "hid:1234:0001", "mouse", ""},
        // Vendor ID 0 (Bluetooth sources, dock records): read it from a "hid:" ID.
        {0, "hid:3434:0A20", "keyboard", "keychron"},
        {0, "HID:3434:0A20", "keyboard", "keychron"},
        {0, "hid:54c:0ce6", "gamepad", "playstation"},
        {0, "hid:3434", "keyboard", ""},         // no ':' after the number
        {0, "hid::3434", "keyboard", ""},        // no number
        {0, "hid:zz34:1", "keyboard", ""},       // not hexadecimal
        {0, "hid:13434:0A20", "keyboard", ""},   // more than 16 bits
        {0, "hidpp:046D:4082:01", "mouse", ""},  // only "hid:" carries a vendor ID
        {0, "bt:2a5f0c0e-0000-0000-0000-000000000000", "mouse", ""},
    };
    for (const auto& c : cases) {
        const DeviceBattery d = device("Device", "", "", c.vid, c.id, c.type);
        EXPECT_EQ(DetectBrand(d), entry(c.want)) << c.id << " vid " << c.vid;
    }
}

TEST(Brands, ResolveBrandCustomValue) {
    const DeviceBattery logi = device("MX Master 3S");
    const DeviceBattery plain = device("Headset");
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
        std::string_view want;
    } cases[] = {
        {"Logitech G Pro X Superlight", TypeMouse},
        {"Logitech G PRO X Wireless Headset", TypeMouse},  // "g pro" belongs to the first group
        {"Razer Viper V2", TypeMouse},
        {"ATK X1", TypeMouse},
        {"Mouse Darkstar", TypeMouse},
        {"Darkstar", TypeKeyboard},  // "rk" is a plain substring test
        {"Galaxy Buds2", TypeHeadset},
        {"AirPods Pro", TypeHeadset},
        {"HyperX Cloud II", TypeHeadset},
        {"Xbox Wireless Headset", TypeHeadset},  // headset before gamepad
        {"FONE DE OUVIDO", TypeHeadset},
        {"Keychron K2", TypeKeyboard},
        {"TECLADO Sem Fio", TypeKeyboard},
        {"8BitDo Retro Keyboard", TypeKeyboard},  // keyboard before gamepad
        {"DualSense Wireless Controller", TypeGamepad},
        {"8BitDo Ultimate", TypeGamepad},
        {"Controle Xbox", TypeGamepad},
        {"Flip 6 Speaker", TypeOther},
        {"", TypeOther},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessDeviceType(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace bexo::battery
