#pragma once

// Request builders and reply decoders of the vendor battery protocols, as pure functions over bytes so
// that every boundary can be tested with real reports. Offsets count the report-ID byte as byte 0. A
// decoder returns std::nullopt for a reply that is not the answer it waits for or whose level is out of
// range; it never invents a level.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "battery/device.h"

namespace bexo::battery {

struct VendorReading {
    int64_t Level = -1;
    ChargeState State = ChargeState::None;
    uint16_t VoltageMV = 0;
};

// The charge rule shared by most protocols: 1 means on power (full at 100), anything else on battery.
ChargeState chargeByteState(uint8_t charge, int64_t level);

// Output/input-report headsets, keyboard and mice.
std::optional<VendorReading> decodeHyperX(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeSteelSeries(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeCorsair(std::span<const uint8_t> reply);
std::array<uint8_t, 20> sonix20Request();
std::optional<VendorReading> decodeSonix20(std::span<const uint8_t> reply);

// The 17-byte dongle: command 0x03 asks for the link, 0x04 for the battery.
std::array<uint8_t, 17> compxRequest(uint8_t command);
// True when the link reply says the mouse is not connected to the dongle.
bool compxLinkDown(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeCompxBattery(std::span<const uint8_t> reply);

// The headset status reply: nullopt when it is not a status reply; otherwise the record's level and
// state after it, starting from level -1 and state offline.
std::optional<VendorReading> decodeMCHOSEStatus(std::span<const uint8_t> reply);

// Sony game controllers. Which generation is read follows the product ID.
enum class SonyGeneration { DualShock4, DualSense };
struct SonyReading {
    VendorReading Reading;
    std::string Connection;  // "USB" or "Bluetooth"
};
// inputReportLen is the collection's input length: report 0x01 is the USB report only on the 64-byte
// USB collection.
std::optional<SonyReading> decodeSonyController(SonyGeneration gen, uint16_t inputReportLen,
                                                std::span<const uint8_t> report);

// The Razer feature report: the request and the level of a battery reply's raw byte.
std::array<uint8_t, 91> razerRequest(uint8_t commandClass, uint8_t commandID, uint8_t dataSize);
// A reply is the answer to (commandClass, commandID) when its status says success and it echoes both.
bool razerReplyAccepted(std::span<const uint8_t> reply, uint8_t commandClass, uint8_t commandID);
int64_t razerLevel(uint8_t raw);

// Table B.
std::optional<VendorReading> decodeSwitchPro(std::span<const uint8_t> report);
std::array<uint8_t, 65> feature65Request();
std::optional<VendorReading> decodeFeature65(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeAsusROG(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeKeychronVIA(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeRapoo(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeJBLQuantum(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeAstro(std::span<const uint8_t> reply);
std::optional<VendorReading> decodeSonyInzone(std::span<const uint8_t> reply);

}  // namespace bexo::battery
