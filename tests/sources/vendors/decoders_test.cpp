// Reply decoders of the vendor protocols, over real report bytes and their boundaries.
#include <gtest/gtest.h>

#include "sim/vendor_models.h"
#include "sources/vendors/vendor_decode.h"

namespace bexo::battery {
namespace {

using sim::Bytes;

struct Want {
    int64_t level;
    std::optional<ChargeState> state;  // none: no reading
};

void expectReading(const std::optional<VendorReading>& got, const Want& want, const std::string& what) {
    if (!want.state) {
        EXPECT_FALSE(got) << what << " gave level " << (got ? got->Level : 0);
        return;
    }
    ASSERT_TRUE(got) << what;
    EXPECT_EQ(got->Level, want.level) << what;
    EXPECT_EQ(got->State, *want.state) << what;
}

TEST(SwitchPro, LevelLadderAndChargerBitOnFullReportsOnly) {
    struct Case {
        uint8_t id, byte2;
        Want want;
    };
    const Case cases[] = {
        {0x30, 0x91, {100, ChargeState::Full}},
        {0x30, 0x8E, {100, ChargeState::Discharging}},
        {0x30, 0x3F, {20, ChargeState::Charging}},
        {0x30, 0x0F, {5, ChargeState::Discharging}},
        {0x21, 0x50, {50, ChargeState::Charging}},
        {0x21, 0x60, {75, ChargeState::Discharging}},
        {0x30, 0xE0, {100, ChargeState::Discharging}},
        {0x30, 0xF0, {100, ChargeState::Full}},
        // The simple HID report has buttons in byte 2: Home pressed (0x10) or idle (0x00).
        {0x3F, 0x10, {0, std::nullopt}},
        {0x3F, 0x00, {0, std::nullopt}},
        {0x3F, 0x91, {0, std::nullopt}},
        {0x31, 0x91, {0, std::nullopt}},
    };
    for (const auto& c : cases)
        expectReading(decodeSwitchPro(sim::SwitchProReport(c.id, c.byte2)), c.want,
                      std::to_string(c.id) + "/" + std::to_string(c.byte2));
    expectReading(decodeSwitchPro(Bytes{0x30, 0x00}), {0, std::nullopt}, "two bytes");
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
        {G::DualSense, 0x01, 64, 53, 64, 0x28, {100, ChargeState::Full}, "USB"},
        {G::DualSense, 0x01, 64, 53, 64, 0x18, {85, ChargeState::Charging}, "USB"},
        {G::DualSense, 0x01, 64, 53, 64, 0x2F, {100, ChargeState::Full}, "USB"},
        {G::DualSense, 0x31, 78, 54, 78, 0x03, {35, ChargeState::Discharging}, "Bluetooth"},
        {G::DualSense, 0x31, 78, 54, 78, 0x0A, {100, ChargeState::Discharging}, "Bluetooth"},
        {G::DualSense, 0x31, 78, 54, 78, 0x3A, {100, ChargeState::Discharging}, "Bluetooth"},
        {G::DualShock4, 0x11, 78, 32, 78, 0x1B, {100, ChargeState::Full}, "Bluetooth"},
        {G::DualShock4, 0x11, 78, 32, 78, 0x05, {55, ChargeState::Discharging}, "Bluetooth"},
        {G::DualShock4, 0x01, 64, 30, 64, 0x13, {30, ChargeState::Charging}, "USB"},
        {G::DualShock4, 0x01, 64, 30, 64, 0x1A, {100, ChargeState::Full}, "USB"},
        {G::DualShock4, 0x01, 64, 30, 64, 0x0F, {100, ChargeState::Discharging}, "USB"},
        // Report 0x01 on a Bluetooth collection is the short report, zero-padded: no battery.
        {G::DualSense, 0x01, 78, 53, 78, 0x00, {0, std::nullopt}, ""},
        {G::DualShock4, 0x01, 78, 30, 78, 0x00, {0, std::nullopt}, ""},
        {G::DualShock4, 0x01, 547, 30, 547, 0x00, {0, std::nullopt}, ""},
        // Another generation's report, or one too short for the status byte.
        {G::DualSense, 0x11, 78, 32, 78, 0x05, {0, std::nullopt}, ""},
        {G::DualShock4, 0x31, 78, 54, 78, 0x05, {0, std::nullopt}, ""},
        {G::DualSense, 0x31, 54, 53, 78, 0x05, {0, std::nullopt}, ""},
        {G::DualSense, 0x01, 34, 30, 64, 0x05, {0, std::nullopt}, ""},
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
        {{0x55, 0x65, 80, 0x02}, {80, ChargeState::Discharging}},
        {{0x55, 0x65, 40, 0x03}, {40, ChargeState::Charging}},
        {{0x55, 0x65, 200, 0x04}, {100, ChargeState::Full}},
        {{0x55, 0x65, 95, 0x04}, {95, ChargeState::Full}},
        {{0x55, 0x65, 200, 0x1A}, {-1, ChargeState::Sleeping}},
        {{0x55, 0x65, 30, 0x7F}, {30, ChargeState::Discharging}},
        {{0x55, 0x65, 101, 0x7F}, {-1, ChargeState::Offline}},
        {{0x55, 0x65, 100, 0x02}, {100, ChargeState::Discharging}},
        {{0x55, 0x66, 80, 0x02}, {0, std::nullopt}},
        {{0x55, 0x65, 80}, {0, std::nullopt}},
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
        {"hyperx", decodeHyperX, {0x06, 0xFF, 0xBB, 0x02, 0, 0, 0, 100}, {100, ChargeState::Discharging}},
        {"hyperx 101", decodeHyperX, {0x06, 0xFF, 0xBB, 0x02, 0, 0, 0, 101}, {0, std::nullopt}},
        {"hyperx short", decodeHyperX, {0x06, 0xFF, 0xBB, 0x02, 0, 0, 0}, {0, std::nullopt}},
        {"steelseries charging", decodeSteelSeries, {0x06, 0xB0, 100, 1, 0}, {100, ChargeState::Charging}},
        {"steelseries other cmd", decodeSteelSeries, {0x06, 0xB1, 50, 1, 0}, {0, std::nullopt}},
        {"corsair e4", decodeCorsair, {0x64, 0, 0xE4, 0, 0}, {100, ChargeState::Charging}},
        {"corsair 65", decodeCorsair, {0x64, 0, 0x65, 0, 0}, {0, std::nullopt}},
        {"corsair 0x2a", decodeCorsair, {0x64, 0, 0x2A, 0, 0}, {42, ChargeState::Discharging}},
        {"sonix cable", decodeSonix20, {0x13, 0xCA, 0, 0, 0, 60, 0x10}, {60, ChargeState::Charging}},
        {"sonix full", decodeSonix20, {0x13, 0x4A, 0, 0, 0, 100, 0x10}, {100, ChargeState::Full}},
        {"sonix 101", decodeSonix20, {0x13, 0xCA, 0, 0, 0, 101, 0x00}, {0, std::nullopt}},
        {"sonix other cmd", decodeSonix20, {0x13, 0xCB, 0, 0, 0, 60, 0x00}, {0, std::nullopt}},
        {"compx", decodeCompxBattery, {0x08, 0x04, 0, 0, 0, 0, 100, 1, 0x0F, 0x1E}, {100, ChargeState::Full}},
        {"compx 101", decodeCompxBattery, {0x08, 0x04, 0, 0, 0, 0, 101, 0, 0x0F, 0x1E}, {0, std::nullopt}},
        {"compx short", decodeCompxBattery, {0x08, 0x04, 0, 0, 0, 0, 50, 0, 0x0F}, {0, std::nullopt}},
        {"65 echo", decodeFeature65, {0, 0, 0, 2, 2, 0, 0x83, 1, 99, 0}, {99, ChargeState::Charging}},
        {"65 no echo", decodeFeature65, {0, 0, 0, 2, 2, 0, 0x00, 0, 57, 0}, {0, std::nullopt}},
        {"65 level 101", decodeFeature65, {0, 0, 0, 2, 2, 0, 0x83, 0, 101, 0}, {0, std::nullopt}},
        {"asus", decodeAsusROG, {0x00, 0x12, 0x07, 1, 100, 0}, {100, ChargeState::Full}},
        {"asus other", decodeAsusROG, {0x00, 0x12, 0x01, 1, 80, 0}, {0, std::nullopt}},
        {"keychron full", decodeKeychronVIA, {0x00, 0x07, 1, 100, 0}, {100, ChargeState::Full}},
        {"keychron charge 2", decodeKeychronVIA, {0x00, 0x07, 2, 90, 0}, {90, ChargeState::Discharging}},
        {"rapoo", decodeRapoo, {0x07, 1, 0, 4, 33, 1, 0}, {33, ChargeState::Charging}},
        {"rapoo short", decodeRapoo, {0x07, 1, 0, 4, 33, 1}, {0, std::nullopt}},
        {"jbl", decodeJBLQuantum, {0x06, 0x18, 0, 71, 0}, {71, ChargeState::Discharging}},
        {"jbl 255", decodeJBLQuantum, {0x06, 0x18, 0, 255, 0}, {0, std::nullopt}},
        {"astro", decodeAstro, {0x02, 0x72, 0, 0, 12, 1}, {12, ChargeState::Charging}},
        {"inzone", decodeSonyInzone, {0x02, 0, 0, 0x10, 0, 64, 0}, {64, ChargeState::Discharging}},
        {"inzone other report", decodeSonyInzone, {0x01, 0, 0, 0x10, 0, 64, 0}, {0, std::nullopt}},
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
