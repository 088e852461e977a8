// Reply decoders of the vendor protocols, over real report bytes and their boundaries.
#include <gtest/gtest.h>

#include "sim/vendor_models.h"
#include "sources/vendors/vendor_decode.h"

namespace bexo::battery {
namespace {

using sim::Bytes;

struct Want {
    int64_t level;
    const char* state;  // nullptr: no reading
};

void expectReading(const std::optional<VendorReading>& got, const Want& want, const std::string& what) {
    if (!want.state) {
        EXPECT_FALSE(got) << what << " gave level " << (got ? got->Level : 0);
        return;
    }
    ASSERT_TRUE(got) << what;
    EXPECT_EQ(got->Level, want.level) << what;
    EXPECT_EQ(got->State, want.state) << what;
}

TEST(SwitchPro, LevelLadderAndChargerBitOnFullReportsOnly) {
    struct Case {
        uint8_t id, byte2;
        Want want;
    };
    const Case cases[] = {
        {0x30, 0x91, {100, "full"}},
        {0x30, 0x8E, {100, "discharging"}},
        {0x30, 0x3F, {20, "charging"}},
        {0x30, 0x0F, {5, "discharging"}},
        {0x21, 0x50, {50, "charging"}},
        {0x21, 0x60, {75, "discharging"}},
        {0x30, 0xE0, {100, "discharging"}},
        {0x30, 0xF0, {100, "full"}},
        // The simple HID report has buttons in byte 2: Home pressed (0x10) or idle (0x00).
        {0x3F, 0x10, {0, nullptr}},
        {0x3F, 0x00, {0, nullptr}},
        {0x3F, 0x91, {0, nullptr}},
        {0x31, 0x91, {0, nullptr}},
    };
    for (const auto& c : cases)
        expectReading(decodeSwitchPro(sim::SwitchProReport(c.id, c.byte2)), c.want,
                      std::to_string(c.id) + "/" + std::to_string(c.byte2));
    expectReading(decodeSwitchPro(Bytes{0x30, 0x00}), {0, nullptr}, "two bytes");
}

TEST(SonyController, StatusBytesOfBothGenerationsOverUSBAndBluetooth) {
    using G = SonyGeneration;
    struct Case {
        G gen;
        uint8_t id;
        size_t len, at;
        uint16_t collection;
        uint8_t status;
        Want want;
        const char* link;
    };
    const Case cases[] = {
        {G::DualSense, 0x01, 64, 53, 64, 0x28, {100, "full"}, "USB"},
        {G::DualSense, 0x01, 64, 53, 64, 0x18, {85, "charging"}, "USB"},
        {G::DualSense, 0x01, 64, 53, 64, 0x2F, {100, "full"}, "USB"},
        {G::DualSense, 0x31, 78, 54, 78, 0x03, {35, "discharging"}, "Bluetooth"},
        {G::DualSense, 0x31, 78, 54, 78, 0x0A, {100, "discharging"}, "Bluetooth"},
        // The charger's fault states and values without meaning carry no level.
        {G::DualSense, 0x31, 78, 54, 78, 0xA5, {0, nullptr}, ""},
        {G::DualSense, 0x01, 64, 53, 64, 0xB3, {0, nullptr}, ""},
        {G::DualSense, 0x01, 64, 53, 64, 0xF0, {0, nullptr}, ""},
        {G::DualSense, 0x31, 78, 54, 78, 0x3A, {0, nullptr}, ""},
        {G::DualShock4, 0x11, 78, 32, 78, 0x1B, {100, "full"}, "Bluetooth"},
        {G::DualShock4, 0x11, 78, 32, 78, 0x05, {55, "discharging"}, "Bluetooth"},
        {G::DualShock4, 0x01, 64, 30, 64, 0x13, {30, "charging"}, "USB"},
        {G::DualShock4, 0x01, 64, 30, 64, 0x1A, {100, "full"}, "USB"},
        {G::DualShock4, 0x11, 78, 32, 78, 0x1B, {100, "full"}, "Bluetooth"},
        // On the cable, 14 is a voltage or temperature fault and 15 a charging error; 12 and 13 mean nothing.
        {G::DualShock4, 0x01, 64, 30, 64, 0x1E, {0, nullptr}, ""},
        {G::DualShock4, 0x11, 78, 32, 78, 0x1F, {0, nullptr}, ""},
        {G::DualShock4, 0x01, 64, 30, 64, 0x1C, {0, nullptr}, ""},
        {G::DualShock4, 0x01, 64, 30, 64, 0x0F, {100, "discharging"}, "USB"},
        // Report 0x01 on a Bluetooth collection is the short report, zero-padded: no battery.
        {G::DualSense, 0x01, 78, 53, 78, 0x00, {0, nullptr}, ""},
        {G::DualShock4, 0x01, 78, 30, 78, 0x00, {0, nullptr}, ""},
        {G::DualShock4, 0x01, 547, 30, 547, 0x00, {0, nullptr}, ""},
        // Another generation's report, or one too short for the status byte.
        {G::DualSense, 0x11, 78, 32, 78, 0x05, {0, nullptr}, ""},
        {G::DualShock4, 0x31, 78, 54, 78, 0x05, {0, nullptr}, ""},
        {G::DualSense, 0x31, 54, 53, 78, 0x05, {0, nullptr}, ""},
        {G::DualSense, 0x01, 34, 30, 64, 0x05, {0, nullptr}, ""},
    };
    for (const auto& c : cases) {
        Bytes r(c.len, 0);
        r[0] = c.id;
        if (c.at < r.size()) r[c.at] = c.status;
        const auto got = decodeSonyController(c.gen, c.collection, r);
        const std::string what = std::to_string(int(c.gen)) + " id " + std::to_string(c.id) + " len " +
                                 std::to_string(c.len) + " status " + std::to_string(c.status);
        expectReading(got ? std::optional(got->Reading) : std::nullopt, c.want, what);
        if (got) {
            EXPECT_EQ(got->Connection, c.link) << what;
        }
    }
}

TEST(MCHOSEStatus, LevelAndStatusBytes) {
    struct Case {
        Bytes reply;
        Want want;
    };
    const Case cases[] = {
        {{0x55, 0x65, 80, 0x02}, {80, "discharging"}}, {{0x55, 0x65, 40, 0x03}, {40, "charging"}},
        {{0x55, 0x65, 200, 0x04}, {100, "full"}},      {{0x55, 0x65, 95, 0x04}, {95, "full"}},
        {{0x55, 0x65, 200, 0x1A}, {-1, "sleeping"}},   {{0x55, 0x65, 30, 0x7F}, {30, "discharging"}},
        {{0x55, 0x65, 101, 0x7F}, {-1, "offline"}},    {{0x55, 0x65, 100, 0x02}, {100, "discharging"}},
        {{0x55, 0x66, 80, 0x02}, {0, nullptr}},        {{0x55, 0x65, 80}, {0, nullptr}},
    };
    for (const auto& c : cases)
        expectReading(decodeMCHOSEStatus(c.reply), c.want, "status " + std::to_string(c.reply.back()));
}

TEST(SimpleProtocols, SignaturesLevelsAndBoundaries) {
    using Decode = std::optional<VendorReading> (*)(std::span<const uint8_t>);
    struct Case {
        const char* what;
        Decode decode;
        Bytes reply;
        Want want;
    };
    const Case cases[] = {
        {"hyperx", decodeHyperX, {0x06, 0xFF, 0xBB, 0x02, 0, 0, 0, 100}, {100, "discharging"}},
        {"hyperx 101", decodeHyperX, {0x06, 0xFF, 0xBB, 0x02, 0, 0, 0, 101}, {0, nullptr}},
        {"hyperx short", decodeHyperX, {0x06, 0xFF, 0xBB, 0x02, 0, 0, 0}, {0, nullptr}},
        // The headset's own report of its charge state is no level.
        {"hyperx charge push", decodeHyperX, {0x06, 0xFF, 0xBB, 0x03, 1, 0, 0, 0}, {0, nullptr}},
        {"hyperx other id", decodeHyperX, {0x06, 0x00, 0x00, 0x02, 0, 0, 0, 50}, {0, nullptr}},
        {"steelseries charging", decodeSteelSeries, {0x06, 0xB0, 100, 1, 0}, {100, "charging"}},
        {"steelseries other cmd", decodeSteelSeries, {0x06, 0xB1, 50, 1, 0}, {0, nullptr}},
        // Corsair: bit 7 of the level is the microphone boom; byte 4 the battery state, 0 no headset.
        {"corsair boom up, charging", decodeCorsair, {0x64, 0, 0xE4, 0xB1, 5}, {100, "charging"}},
        {"corsair boom up, on battery", decodeCorsair, {0x64, 0, 0xE4, 0xB1, 1}, {100, "discharging"}},
        {"corsair low", decodeCorsair, {0x64, 0, 0x0C, 0xB1, 2}, {12, "discharging"}},
        {"corsair critical", decodeCorsair, {0x64, 0, 0x03, 0xB1, 3}, {3, "discharging"}},
        {"corsair full", decodeCorsair, {0x64, 0, 0x64, 0xB1, 4}, {100, "full"}},
        {"corsair switched off", decodeCorsair, {0x64, 0, 0x2A, 0x34, 0}, {-1, "offline"}},
        {"corsair 101", decodeCorsair, {0x64, 0, 0x65, 0xB1, 1}, {0, nullptr}},
        {"corsair unknown state", decodeCorsair, {0x64, 0, 0x2A, 0xB1, 9}, {0, nullptr}},
        {"corsair short", decodeCorsair, {0x64, 0, 0x2A, 0xB1}, {0, nullptr}},
        {"sonix cable", decodeSonix20, {0x13, 0xCA, 0, 0, 0, 60, 0x10}, {60, "charging"}},
        {"sonix full", decodeSonix20, {0x13, 0x4A, 0, 0, 0, 100, 0x10}, {100, "full"}},
        {"sonix 101", decodeSonix20, {0x13, 0xCA, 0, 0, 0, 101, 0x00}, {0, nullptr}},
        {"sonix other cmd", decodeSonix20, {0x13, 0xCB, 0, 0, 0, 60, 0x00}, {0, nullptr}},
        {"compx", decodeCompxBattery, {0x08, 0x04, 0, 0, 0, 0, 100, 1, 0x0F, 0x1E}, {100, "full"}},
        {"compx 101", decodeCompxBattery, {0x08, 0x04, 0, 0, 0, 0, 101, 0, 0x0F, 0x1E}, {0, nullptr}},
        {"compx short", decodeCompxBattery, {0x08, 0x04, 0, 0, 0, 0, 50, 0, 0x0F}, {0, nullptr}},
        {"65 echo", decodeFeature65, {0, 0, 0, 2, 2, 0, 0x83, 1, 99, 0}, {99, "charging"}},
        {"65 no echo", decodeFeature65, {0, 0, 0, 2, 2, 0, 0x00, 0, 57, 0}, {0, nullptr}},
        {"65 level 101", decodeFeature65, {0, 0, 0, 2, 2, 0, 0x83, 0, 101, 0}, {0, nullptr}},
        {"asus", decodeAsusROG, {0x00, 0x12, 0x07, 1, 100, 0}, {100, "full"}},
        {"asus other", decodeAsusROG, {0x00, 0x12, 0x01, 1, 80, 0}, {0, nullptr}},
        {"keychron full", decodeKeychronVIA, {0x00, 0x07, 1, 100, 0}, {100, "full"}},
        {"keychron charge 2", decodeKeychronVIA, {0x00, 0x07, 2, 90, 0}, {90, "discharging"}},
        {"rapoo", decodeRapoo, {0x07, 1, 0, 4, 33, 1, 0}, {33, "charging"}},
        {"rapoo short", decodeRapoo, {0x07, 1, 0, 4, 33, 1}, {0, nullptr}},
        {"jbl", decodeJBLQuantum, {0x06, 0x18, 0, 71, 0}, {71, "discharging"}},
        {"jbl 255", decodeJBLQuantum, {0x06, 0x18, 0, 255, 0}, {0, nullptr}},
        {"astro", decodeAstro, {0x02, 0x72, 0, 0, 12, 1}, {12, "charging"}},
        {"inzone", decodeSonyInzone, {0x02, 0, 0, 0x10, 0, 64, 0}, {64, "discharging"}},
        {"inzone other report", decodeSonyInzone, {0x01, 0, 0, 0x10, 0, 64, 0}, {0, nullptr}},
    };
    for (const auto& c : cases)
        expectReading(c.decode(c.reply), c.want, c.what);
}

TEST(Requests, FramingAndChecksums) {
    const auto sonix = sonix20Request();
    EXPECT_EQ(sonix[0], 0x13);
    EXPECT_EQ(sonix[1], 0x4A);
    EXPECT_EQ(sonix[19], 0x5D);
    EXPECT_EQ(compxRequest(0x03)[16], 0x4A);
    EXPECT_EQ(compxRequest(0x04)[16], 0x49);
    const auto razer = razerRequest(0x07, 0x80, 2);
    EXPECT_EQ(razer[2], 0x1F);
    EXPECT_EQ(razer[89], 0x02 ^ 0x07 ^ 0x80);
    EXPECT_EQ(razerRequest(0x07, 0x84, 2)[89], 0x02 ^ 0x07 ^ 0x84);
}

TEST(Razer, RawScaleAndEcho) {
    const std::pair<uint8_t, int64_t> scale[] = {{255, 100}, {128, 50}, {0, 0}, {254, 99}, {3, 1}};
    for (auto [raw, want] : scale)
        EXPECT_EQ(razerLevel(raw), want) << int(raw);

    Bytes reply(91, 0);
    reply[1] = 0x02;
    reply[7] = 0x07;
    reply[8] = 0x80;
    EXPECT_TRUE(razerReplyAccepted(reply, 0x07, 0x80));
    EXPECT_FALSE(razerReplyAccepted(reply, 0x07, 0x84)) << "the reply of another command";
    reply[1] = 0x01;  // busy
    EXPECT_FALSE(razerReplyAccepted(reply, 0x07, 0x80));
    reply[1] = 0x02;
    EXPECT_FALSE(razerReplyAccepted(std::span(reply).first(11), 0x07, 0x80));
}

}  // namespace
}  // namespace bexo::battery
