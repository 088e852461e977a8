#include "sim/vendor_models.h"

#include <algorithm>

namespace bexo::sim {
namespace {

bool startsWith(std::span<const uint8_t> report, std::initializer_list<uint8_t> head) {
    return report.size() >= head.size() && std::equal(head.begin(), head.end(), report.begin());
}

// Bytes after the head of a request must be zero for the devices to take it.
bool restZero(std::span<const uint8_t> report, size_t from, size_t to) {
    to = std::min(to, report.size());
    for (size_t i = from; i < to; ++i)
        if (report[i]) return false;
    return true;
}

}  // namespace

std::vector<Bytes> RequestReplyDevice::OnOutput(std::span<const uint8_t> r) {
    const uint8_t lvl = level, chg = charging ? 1 : 0;
    Bytes reply;
    Bytes stray;
    switch (framing) {
        case Framing::HyperX:
            if (!startsWith(r, {0x06, 0xFF, 0xBB, 0x02})) return {};
            reply = {0x06, 0xFF, 0xBB, 0x02, 0x00, 0x00, 0x00, lvl};
            stray = {0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50};
            break;
        case Framing::SteelSeries:
            if (!startsWith(r, {0x06, 0xB0})) return {};
            reply = {0x06, 0xB0, lvl, chg, 0x00};
            stray = {0x06, 0x40, lvl, chg, 0x00};
            break;
        case Framing::Corsair:
            if (!startsWith(r, {0xC9, 0x64})) return {};
            reply = {0x64, 0x00, uint8_t(lvl | (charging ? 0x80 : 0)), 0x00, 0x00};
            stray = {0x03, 0x00, 0x02, 0x00, 0x00};
            break;
        case Framing::AsusROG:
            if (!startsWith(r, {0x00, 0x12, 0x07}) || !restZero(r, 3, 64)) return {};
            reply = {0x00, 0x12, 0x07, chg, lvl, 0x00};
            stray = {0x00, 0x12, 0x01, 0x00, 0x2A, 0x00};
            break;
        case Framing::KeychronVIA:
            if (!startsWith(r, {0x00, 0x07, 0x01})) return {};
            reply = {0x00, 0x07, chg, lvl, 0x00};
            stray = {0x00, 0x02, 0x01, 0x30, 0x00};
            break;
        case Framing::Rapoo:
            if (!startsWith(r, {0x07, 0x01, 0x00, 0x04})) return {};
            reply = {0x07, 0x01, 0x00, 0x04, lvl, chg, 0x00};
            stray = {0x05, 0x01, 0x00, 0x04, 0x40, 0x00, 0x00};
            break;
        case Framing::JBLQuantum:
            if (!startsWith(r, {0x06, 0x18})) return {};
            reply = {0x06, 0x18, 0x00, lvl, chg};
            stray = {0x06, 0x1A, 0x00, 0x22, 0x00};
            break;
        case Framing::Astro:
            if (!startsWith(r, {0x02, 0x72})) return {};
            reply = {0x02, 0x72, 0x00, 0x00, lvl, chg};
            stray = {0x02, 0x70, 0x00, 0x00, 0x33, 0x00};
            break;
        case Framing::SonyInzone:
            if (!startsWith(r, {0x02, 0x00, 0x00, 0x10})) return {};
            reply = {0x02, 0x00, 0x00, 0x10, 0x00, lvl, chg};
            stray = {0x01, 0x00, 0x00, 0x10, 0x00, 0x21, 0x00};
            break;
    }
    std::vector<Bytes> out(size_t(strays), stray);
    out.push_back(wrongSignature ? stray : reply);
    return out;
}

std::vector<Bytes> SonixKeyboard::OnOutput(std::span<const uint8_t> r) {
    if (r.size() != 20 || !startsWith(r, {0x13, 0x4A})) return {};
    uint8_t sum = 0;
    for (size_t i = 0; i < 19; ++i)
        sum = uint8_t(sum + r[i]);
    if (r[19] != sum) return {};
    return {Bytes{0x13, uint8_t(setsReplyBit ? 0xCA : 0x4A), 0x00, 0x00, 0x00, level, uint8_t(cable ? 0x10 : 0x00)}};
}

std::vector<Bytes> CompxDongle::OnOutput(std::span<const uint8_t> r) {
    if (r.size() != 17 || r[0] != 0x08) return {};
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i)
        sum = uint8_t(sum + r[i]);
    if (uint8_t(sum + r[16]) != 0x55) return {};  // the dongle drops a request with a bad checksum
    if (r[1] == 0x03) return {Bytes{0x08, 0x03, 0x00, 0x00, 0x00, 0x00, uint8_t(linked ? 1 : 0)}};
    if (r[1] == 0x04) {
        ++batteryRequests;
        if (!answersBattery || !linked) return {};
        return {Bytes{0x08, 0x04, 0x00, 0x00, 0x00, 0x00, level, uint8_t(charging ? 1 : 0), uint8_t(millivolts >> 8),
                      uint8_t(millivolts & 0xFF)}};
    }
    return {};
}

std::vector<Bytes> MCHOSEHeadset::OnOutput(std::span<const uint8_t> r) {
    if (!startsWith(r, {0x55, 0x65, 0x01})) return {};
    std::vector<Bytes> out(size_t(strays), Bytes{0x55, 0x66, 0x00, 0x00});
    out.push_back(Bytes{0x55, 0x65, level, status});
    return out;
}

std::optional<StreamItem> SonyController::Streamed() {
    Bytes r;
    if (bluetooth && shortReports) {
        r = {0x01, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00, 0x00, 0x00};
    } else if (generation == Generation::DualSense) {
        r.assign(bluetooth ? 78 : 64, 0);
        r[0] = bluetooth ? 0x31 : 0x01;
        r[bluetooth ? 54 : 53] = status;
    } else {
        r.assign(bluetooth ? 78 : 64, 0);
        r[0] = bluetooth ? 0x11 : 0x01;
        r[bluetooth ? 32 : 30] = status;
    }
    return Report(std::move(r));
}

Bytes SwitchProReport(uint8_t id, uint8_t battery) {
    Bytes r(64, 0);
    r[0] = id;
    r[1] = 0x4C;  // timer
    r[2] = battery;
    return r;
}

Bytes RazerMouse::answer(std::span<const uint8_t> q) const {
    Bytes a(91, 0);
    if (q.size() != 91) {
        a[1] = 0x03;  // failure
        return a;
    }
    std::copy(q.begin(), q.end(), a.begin());
    uint8_t x = 0;
    for (size_t i = 3; i <= 88; ++i)
        x ^= q[i];
    const bool known = q[7] == 0x07 && (q[8] == 0x80 || q[8] == 0x84) && q[6] == 2 && q[2] == 0x1F;
    if (x != q[89]) {
        a[1] = 0x03;  // failure
    } else if (!known) {
        a[1] = 0x05;  // not supported
    } else if (q[8] == 0x84 && chargeCommandFails) {
        a[1] = 0x03;
    } else {
        a[1] = 0x02;
        a[10] = q[8] == 0x80 ? raw : uint8_t(charging ? 1 : 0);
    }
    uint8_t y = 0;
    for (size_t i = 3; i <= 88; ++i)
        y ^= a[i];
    a[89] = y;
    return a;
}

std::optional<Bytes> RazerMouse::OnSetFeature(std::span<const uint8_t> q) {
    Bytes a = answer(q);
    if (!oneBehind) return a;
    std::swap(a, leftover);
    return a;
}

std::optional<Bytes> Feature65Mouse::OnSetFeature(std::span<const uint8_t> q) {
    if (q.size() != 65 || q[3] != 0x02 || q[4] != 0x02 || q[6] != 0x83) return std::nullopt;
    Bytes a(65, 0);
    a[3] = 0x02;
    a[4] = 0x02;
    a[6] = echo ? 0x83 : 0x00;
    a[7] = charge;
    a[8] = level;
    return a;
}

}  // namespace bexo::sim
