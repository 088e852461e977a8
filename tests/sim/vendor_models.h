#pragma once

// Device models of the vendor battery protocols. Each checks the request in its family's framing
// (command bytes, checksums, lengths) and answers only a request it understands; public knobs set the
// battery and the ways the device misbehaves.

#include <cstdint>
#include <vector>

#include "sim/hid_sim.h"

namespace bexo::sim {

// The output/input-report families with one request and one reply.
enum class Framing { HyperX, SteelSeries, Corsair, AsusROG, KeychronVIA, Rapoo, JBLQuantum, Astro, SonyInzone };

class RequestReplyDevice final : public Model {
public:
    explicit RequestReplyDevice(Framing f) : framing(f) {}
    std::vector<Bytes> OnOutput(std::span<const uint8_t> report) override;

    Framing framing;
    uint8_t level = 50;  // the level byte as sent (a value above 100 is the device's fault)
    bool charging = false;
    bool wrongSignature = false;  // answers with a report of another kind
    int strays = 0;               // reports of another kind sent before the answer
};

// The 20-byte SONiX keyboard receiver.
class SonixKeyboard final : public Model {
public:
    std::vector<Bytes> OnOutput(std::span<const uint8_t> report) override;
    uint8_t level = 70;
    bool cable = false;
    bool setsReplyBit = true;  // the receiver answers 13 CA (bit 7 of the command set)
};

// The 17-byte Compx dongle.
class CompxDongle final : public Model {
public:
    std::vector<Bytes> OnOutput(std::span<const uint8_t> report) override;
    bool linked = true;  // the mouse is on the dongle's link
    bool answersBattery = true;
    uint8_t level = 64;
    bool charging = false;
    uint16_t millivolts = 3870;
    int batteryRequests = 0;
};

// The MCHOSE headset dongle.
class MCHOSEHeadset final : public Model {
public:
    std::vector<Bytes> OnOutput(std::span<const uint8_t> report) override;
    uint8_t level = 60;
    uint8_t status = 0x02;
    int strays = 0;
};

// A Sony controller streaming its input reports over USB or Bluetooth.
class SonyController final : public Model {
public:
    enum class Generation { DualShock4, DualSense };
    SonyController(Generation g, bool bt) : generation(g), bluetooth(bt) {}
    std::optional<StreamItem> Streamed() override;

    Generation generation;
    bool bluetooth;
    uint8_t status = 0x05;
    bool shortReports = false;  // over Bluetooth, not yet switched to full reports: 10-byte report 0x01
};

// The Razer feature-report mouse.
class RazerMouse final : public Model {
public:
    std::optional<Bytes> OnSetFeature(std::span<const uint8_t> report) override;
    uint8_t raw = 128;  // battery as 0 to 255
    bool charging = false;
    bool chargeCommandFails = false;
    // The mouse answers each command with the reply of the one before (the first time with what it
    // still holds from an earlier session).
    bool oneBehind = false;
    Bytes leftover;

private:
    Bytes answer(std::span<const uint8_t> request) const;
};

// The 65-byte feature-report mice.
class Feature65Mouse final : public Model {
public:
    std::optional<Bytes> OnSetFeature(std::span<const uint8_t> report) override;
    uint8_t level = 77;
    uint8_t charge = 0;
    bool echo = true;
};

// Reply builders with the families' framing, for the decoder tables.
Bytes SwitchProReport(uint8_t id, uint8_t battery);

}  // namespace bexo::sim
