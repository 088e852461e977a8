#include "battery/brands.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/unicode.h"
#include "hid/usb_ids.h"

namespace bexo::battery {
namespace {

struct BrandRow {
    std::string_view id;
    std::string_view label;
    bool wordmark;
};

// Wordmark: the brand's image spells the name, so the label text is not drawn beside it.
constexpr std::array<BrandRow, 35> kBrands = {{
    {"mchose", "MCHOSE", false},
    {"atk", "ATK", false},
    {"8bitdo", "8BitDo", true},
    {"logitech", "Logitech", false},
    {"razer", "Razer", false},
    {"steelseries", "SteelSeries", false},
    {"corsair", "Corsair", false},
    {"hyperx", "HyperX", true},
    {"playstation", "PlayStation", false},
    {"sony", "Sony", true},
    {"xbox", "Xbox", false},
    {"apple", "Apple", false},
    {"samsung", "Samsung", true},
    {"google", "Google", false},
    {"keychron", "Keychron", false},
    {"asus", "ASUS ROG", false},
    {"jbl", "JBL", true},
    {"nintendo", "Nintendo", false},
    {"pulsar", "Pulsar", false},
    {"lamzu", "Lamzu", true},
    {"glorious", "Glorious", true},
    {"rapoo", "Rapoo", true},
    {"astro", "Astro", true},
    {"redragon", "Redragon", false},
    {"attackshark", "Attack Shark", false},
    {"aula", "Aula", false},
    {"ajazz", "Ajazz", false},
    {"wooting", "Wooting", false},
    {"zaopin", "Zaopin", true},
    {"endgamegear", "Endgame Gear", false},
    {"edifier", "Edifier", true},
    {"fifine", "Fifine", true},
    {"sennheiser", "Sennheiser", false},
    {"bose", "Bose", true},
    {"dareu", "Dareu", false},
}};

struct KeywordRule {
    std::initializer_list<std::string_view> words;
    std::string_view brand;  // empty: a chip maker's name, the product's brand is unknown
};

// First match wins, so the order matters: small makers whose names or model words would otherwise be
// caught by a bigger brand's words come first; "sonix" (a controller chip vendor that shows up as the
// vendor string of many unbranded keyboards and mice) stops detection before the generic words below it.
const KeywordRule kKeywordRules[] = {
    {{"mchose"}, "mchose"},
    {{"8bitdo"}, "8bitdo"},
    {{"attack shark", "attackshark"}, "attackshark"},
    {{"atk", "vxe"}, "atk"},
    {{"redragon"}, "redragon"},
    {{"aula"}, "aula"},
    {{"ajazz", "a-jazz"}, "ajazz"},
    {{"wooting"}, "wooting"},
    {{"zaopin"}, "zaopin"},
    {{"endgame gear", "endgamegear", "xm2w", "op1w"}, "endgamegear"},
    {{"edifier"}, "edifier"},
    {{"fifine"}, "fifine"},
    {{"sennheiser", "momentum"}, "sennheiser"},
    {{"bose", "quietcomfort"}, "bose"},
    {{"dareu"}, "dareu"},
    {{"logitech", "g pro", "mx master", "mx anywhere", "lightspeed"}, "logitech"},
    {{"razer", "viper", "deathadder", "blackshark"}, "razer"},
    {{"steelseries", "arctis", "aerox"}, "steelseries"},
    {{"corsair"}, "corsair"},
    {{"hyperx"}, "hyperx"},
    {{"dualsense", "dualshock", "playstation"}, "playstation"},
    {{"sony", "inzone", "wh-1000", "wf-1000"}, "sony"},
    {{"xbox", "xinput"}, "xbox"},
    {{"sonix"}, ""},
    {{"airpods", "apple", "magic mouse", "magic keyboard", "beats"}, "apple"},
    {{"galaxy buds", "samsung"}, "samsung"},
    {{"pixel buds", "google"}, "google"},
    {{"keychron"}, "keychron"},
    {{"rog", "asus"}, "asus"},
    {{"jbl", "quantum"}, "jbl"},
    {{"nintendo", "switch pro", "joy-con"}, "nintendo"},
    {{"pulsar"}, "pulsar"},
    {{"lamzu"}, "lamzu"},
    {{"glorious"}, "glorious"},
    {{"rapoo"}, "rapoo"},
    {{"astro"}, "astro"},
};

struct VendorRow {
    uint16_t vid;
    std::string_view brand;
};

// USB vendor IDs, for records whose texts name no brand. Sony's is decided by the device type.
constexpr VendorRow kVendors[] = {
    {hid::kVendorMicrosoft, "xbox"},  {hid::kVendorLogitech, "logitech"},       {hid::kVendorNintendo, "nintendo"},
    {hid::kVendorBose, "bose"},       {hid::kVendorKingston, "hyperx"},         {hid::kVendorAsus, "asus"},
    {hid::kVendorJBL, "jbl"},         {hid::kVendorSteelSeries, "steelseries"}, {hid::kVendorSennheiser, "sennheiser"},
    {hid::kVendorRazer, "razer"},     {hid::kVendorCorsair, "corsair"},         {hid::kVendorRapoo, "rapoo"},
    {hid::kVendorDareu, "dareu"},     {hid::kVendorMCHOSE, "mchose"},           {hid::kVendor8BitDo, "8bitdo"},
    {hid::kVendorWooting, "wooting"}, {hid::kVendorEndgameGear, "endgamegear"}, {hid::kVendorKeychron, "keychron"},
    {hid::kVendorLamzuVGN, "lamzu"},  {hid::kVendorPulsar, "pulsar"},           {hid::kVendorCompx, "atk"},
    {hid::kVendorAstro, "astro"},
};

struct TypeRule {
    std::initializer_list<std::string_view> words;
    DeviceType type;
};

// Plain substring tests in this order: "g pro" makes every G Pro a mouse, and short words such as "rk"
// or "v9" match inside longer ones.
const TypeRule kTypeRules[] = {
    {{"mouse", "viper", "deathadder", "superlight", "g pro", "aerox", "atk", "vxe"}, DeviceType::Mouse},
    {{"headset", "headphone", "buds", "airpods", "v9", "cloud", "arctis", "barracuda", "blackshark", "hs70", "hs80",
      "audio", "fone"},
     DeviceType::Headset},
    {{"keyboard", "teclado", "keychron", "aula", "ajazz", "rk"}, DeviceType::Keyboard},
    {{"controller", "gamepad", "xbox", "dualsense", "dualshock", "8bitdo", "controle"}, DeviceType::Gamepad},
};

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (text.find(w) != std::string_view::npos) return true;
    return false;
}

BrandInfo brandOf(std::string_view id) {
    if (auto b = FindBrandByID(id)) return *b;
    return {};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The vendor ID written in a "hid:VVVV:PPPP" identifier (lower-cased): the hexadecimal number after
// "hid:", which must be followed by ':'. 0 when there is none, it is not closed by ':' or it does not
// fit in 16 bits.
uint16_t vendorFromID(std::string_view lowerID) {
    constexpr std::string_view prefix = "hid:";
    if (!lowerID.starts_with(prefix)) return 0;
    uint32_t v = 0;
    size_t i = prefix.size(), digits = 0;
    for (; i < lowerID.size() && hexDigit(lowerID[i]) >= 0; ++i, ++digits) {
        v = v * 16 + static_cast<uint32_t>(hexDigit(lowerID[i]));
        if (v > 0xFFFF) return 0;
    }
    if (digits == 0 || i >= lowerID.size() || lowerID[i] != ':') return 0;
    return static_cast<uint16_t>(v);
}

}  // namespace

std::vector<BrandInfo> AllBrands() {
    std::vector<BrandInfo> out;
    out.reserve(kBrands.size());
    for (const auto& b : kBrands)
        out.push_back({std::string(b.id), std::string(b.label), b.wordmark});
    return out;
}

std::optional<BrandInfo> FindBrandByID(std::string_view id) {
    for (const auto& b : kBrands)
        if (b.id == id) return BrandInfo{std::string(b.id), std::string(b.label), b.wordmark};
    return std::nullopt;
}

BrandInfo ResolveBrand(std::string_view custom, const DeviceBattery& d) {
    const std::string v = unicode::ToLower(unicode::TrimSpace(custom));
    if (v == "none") return {};
    if (!v.empty())
        if (auto b = FindBrandByID(v)) return *b;
    return DetectBrand(d);
}

BrandInfo DetectBrand(const DeviceBattery& d) {
    const std::string joined = d.Name + " " + d.Vendor + " " + d.Protocol;
    const std::string text = unicode::ToLower(unicode::TrimSpace(joined));
    for (const auto& rule : kKeywordRules)
        if (containsAny(text, rule.words)) return rule.brand.empty() ? BrandInfo{} : brandOf(rule.brand);

    uint16_t vid = d.VID;
    if (vid == 0) vid = vendorFromID(unicode::ToLower(d.ID));
    if (vid == hid::kVendorSony) return brandOf(d.Type == DeviceType::Gamepad ? "playstation" : "sony");
    for (const auto& v : kVendors)
        if (v.vid == vid) return brandOf(v.brand);
    return {};
}

DeviceType guessDeviceType(std::string_view name) {
    const std::string text = unicode::ToLower(name);
    for (const auto& rule : kTypeRules)
        if (containsAny(text, rule.words)) return rule.type;
    return DeviceType::Other;
}

}  // namespace bexo::battery
