// Both advertisement decoders on raw bytes, and the handler's walk over an advertisement whose items
// and buffers are cut from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "replay/radio_sim.h"
#include "sources/radio/ble_adverts.h"
#include "sources/radio/ble_com.h"

namespace {

using namespace bexo;
using namespace bexo::battery;

class StoppedClock final : public Clock {
public:
    Time Now() override { return Time::FromUnix(1'700'000'000); }
};

void checkLevel(int v) {
    if (v < -1 || v > 100) std::abort();
}

void checkLevels(const BudLevels& b) {
    checkLevel(b.Left);
    checkLevel(b.Right);
    checkLevel(b.Case);
    if (b.Left < 0 && b.Right < 0 && b.Case < 0) std::abort();  // success needs one level
}

// Reads the input front to back; past the end everything is zero.
struct Cursor {
    std::span<const uint8_t> d;
    size_t i = 0;
    uint8_t byte() { return i < d.size() ? d[i++] : 0; }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> out;
        while (n-- && i < d.size())
            out.push_back(d[i++]);
        return out;
    }
};

sim::FakeAdvert::Buffer buffer(Cursor& c) {
    sim::FakeAdvert::Buffer b;
    const uint8_t flags = c.byte();
    b.Bytes = c.bytes(c.byte());
    if (flags & 1) b.Length = uint32_t(c.byte()) << (flags & 0x0E);  // lengths that lie, up to past 4096
    b.FailLength = flags & 0x10;
    b.NoByteAccess = flags & 0x20;
    b.NullBytes = flags & 0x40;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    if (auto a = ParseAppleContinuityBattery(in)) checkLevels(a->Levels);
    if (auto f = ParseFastPairBatteryData(in)) checkLevels(*f);

    Cursor c{in};
    sim::FakeAdvert adv;
    const uint8_t flags = c.byte();
    adv.FailAddress = flags & 1;
    adv.NullAdvertisement = flags & 2;
    if (flags & 4) adv.LocalName = std::u16string(u"x");
    if (flags & 8) adv.ManufacturerCount = c.byte();
    if (flags & 16) adv.SectionCount = c.byte();
    adv.Address = uint64_t(c.byte()) << 40 | c.byte();
    adv.SignalDBm = int16_t(int8_t(c.byte()));
    adv.FailSignal = flags & 32;
    const int nm = c.byte() % 20, ns = c.byte() % 20;
    for (int k = 0; k < nm; ++k) {
        sim::FakeAdvert::Manufacturer m;
        m.Company = (c.byte() & 1) ? kBluetoothCompanyApple : c.byte();
        m.Data = buffer(c);
        adv.ManufacturerData.push_back(std::move(m));
    }
    for (int k = 0; k < ns; ++k) {
        sim::FakeAdvert::Section s;
        s.Type = (c.byte() & 1) ? 0x16 : c.byte();
        s.Data = buffer(c);
        if (c.byte() & 1) s.Data.Bytes.insert(s.Data.Bytes.begin(), {0x2C, 0xFE});
        adv.Sections.push_back(std::move(s));
    }

    StoppedClock clock;
    AdvertTable table;
    com::AdvertContext ctx{&table, &clock, nullptr, sim::FakeStrings()};
    com::AdvertHandler handler;
    com::InitAdvertHandler(handler, &ctx);
    if (com::Call<com::HRESULT>(&handler, 3, static_cast<void*>(nullptr), adv.Args()) != 0) std::abort();
    if (!adv.AllReleased()) std::abort();
    for (const auto& e : table.Entries()) {
        if (e.HasLevels) {
            checkLevels(e.First);
            checkLevels(e.Levels);
        }
        if (e.Address.size() != 12 || e.Model > 0xFFFFFF || e.Colour < -1 || e.Colour > 255) std::abort();
    }
    // And on through the grouping, with a paired pair of the model the input names.
    EarbudGroups groups;
    const std::vector<PairedBluetooth> paired = {{"c0ffee", "Buds", uint16_t(c.byte() | c.byte() << 8)}};
    for (int pass = 0; pass < 2; ++pass) {
        const auto heard = scanBLEAdverts(table, clock.Now());
        for (const auto& d : ResolveEarbuds(groups, heard, paired, std::nullopt, clock.Now()).Devices) {
            if (d.Level < 0 || d.Level > 100) std::abort();
            if (!EarbudKindOfID(d.ID)) std::abort();
        }
        if (groups.size() > heard.size() + 1) std::abort();
    }
    return 0;
}
