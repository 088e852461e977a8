// Whatever a device sends back, every vendor protocol query ends within its waits and never hands out a
// level outside 0 to 100 or a state outside the vocabulary. The input picks the query and the
// collection's report lengths, then scripts the device: each answer it gives is the next chunk.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

#include "hid/usb_ids.h"
#include "sim/hid_sim.h"
#include "sources/vendors/vendor_protocols.h"

namespace {

using namespace bexo;
using sim::Bytes;

class Script {
public:
    Script(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    bool Empty() const { return i_ >= n_; }
    // One chunk: a length byte, then that many bytes (what is left when fewer remain).
    Bytes Chunk() {
        const size_t len = Byte();
        Bytes b;
        while (b.size() < len && !Empty())
            b.push_back(Byte());
        return b;
    }

private:
    const uint8_t* d_;
    size_t n_, i_ = 0;
};

// Answers every request and every read from the script; a tag byte chooses what happens.
class ScriptedDevice final : public sim::Model {
public:
    explicit ScriptedDevice(Script& s) : s_(s) {}
    std::vector<Bytes> OnOutput(std::span<const uint8_t>) override {
        std::vector<Bytes> out(s_.Byte() % 4);
        for (auto& r : out)
            r = s_.Chunk();
        return out;
    }
    std::optional<Bytes> OnSetFeature(std::span<const uint8_t>) override {
        if (s_.Byte() % 4 == 0) return std::nullopt;
        return s_.Chunk();
    }
    std::optional<sim::StreamItem> Streamed() override {
        if (s_.Empty()) return std::nullopt;
        switch (s_.Byte() % 4) {
            case 0:
                return sim::StreamItem{sim::StreamItem::Kind::Timeout, {}};
            case 1:
                return sim::StreamItem{sim::StreamItem::Kind::Error, {}};
            default:
                return sim::StreamItem{sim::StreamItem::Kind::Report, s_.Chunk()};
        }
    }

private:
    Script& s_;
};

using Query = std::function<std::optional<battery::DeviceBattery>(const hid::Context&, const hid::DeviceInfo&)>;

const Query queries[] = {
    battery::queryCompxMouse,
    [](const hid::Context& c, const hid::DeviceInfo& i) { return std::optional(battery::queryMCHOSEHeadset(c, i)); },
    battery::queryRazerWireless,
    battery::queryHyperXHeadset,
    battery::querySteelSeries,
    battery::queryCorsair,
    battery::querySonyController,
    [](const hid::Context& c, const hid::DeviceInfo& i) {
        return std::optional(battery::querySonix20ByteKeyboard(c, i));
    },
    battery::querySwitchPro,
    battery::queryGloriousMouse,
    battery::queryNordic65Mouse,
    battery::queryAsusROG,
    battery::queryKeychronVIA,
    battery::queryRapooMouse,
    battery::queryJBLQuantum,
    battery::queryAstroHeadset,
    battery::querySonyInzone,
};
constexpr uint16_t sonyProducts[] = {hid::kProductDualShock4,        hid::kProductDualShock4V2,
                                     hid::kProductDualShock4Adapter, hid::kProductDualSense,
                                     hid::kProductDualSenseEdge,     hid::kProductInzoneH9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);
    const size_t which = script.Byte() % std::size(queries);
    const uint8_t lens = script.Byte();
    static constexpr uint16_t lengths[] = {0, 8, 17, 20, 64};
    hid::DeviceInfo info =
        sim::Interface(hid::kVendorSony, sonyProducts[script.Byte() % std::size(sonyProducts)], 0xFF00, 1,
                       lengths[lens % 5], lengths[(lens / 5) % 5], (lens & 0x80) ? 91 : 65);
    if (lens & 0x40) info.InputReportLen = 78;

    test::FakeClock clock;
    sim::Bus bus(clock);
    auto& entry = bus.Add(info, std::make_shared<ScriptedDevice>(script));
    const uint8_t flags = script.Byte();
    entry.Bad.ReplyDelay = std::chrono::milliseconds((flags & 0x0F) * 40);
    entry.Bad.ReadErrorAt = (flags >> 4) % 5;
    const Time start = clock.Now();

    const auto rec = queries[which](bus.Context(), entry.Info);

    // The longest wait of any query: the dongle's link read, two battery attempts and their pauses.
    if (clock.Now().Sub(start) > std::chrono::milliseconds(250 + 40 + 900 + 40 + 900)) std::abort();
    if (entry.Log.OpenHandles != 0) std::abort();
    if (!rec) return 0;
    if (rec->Level < -1 || rec->Level > 100 || rec->LastKnown != rec->Level) std::abort();
    // One of the six states: None, or a value outside the enumeration, has no text.
    if (battery::ChargeStateText(rec->State).empty()) std::abort();
    if (rec->ID.rfind("hid:054C:", 0) != 0) std::abort();
    return 0;
}
