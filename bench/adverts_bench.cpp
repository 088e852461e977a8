// The work one received advertisement costs on the platform's thread: the handler's walk and decode of
// a busy frame (16 items of each kind, the last of them the earbuds' own), and each decoder alone.
#include <benchmark/benchmark.h>

#include "replay/radio_sim.h"
#include "sources/radio/ble_adverts.h"
#include "sources/radio/ble_com.h"

namespace {

using namespace bexo;
using namespace bexo::battery;

const std::vector<uint8_t> kApple = {0x07, 0x19, 0x01, 0x0e, 0x20, 0x0b, 0x9a, 0x35, 0x01, 0x00, 0x05, 0x5a, 0x7e, 0x21,
                                     0xc4, 0x90, 0x0b, 0x33, 0xe8, 0x71, 0xa2, 0x4f, 0x1c, 0x06, 0xd9, 0xb7, 0x58};
const std::vector<uint8_t> kFastPair = {0x00, 0x60, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5,
                                        0xf6, 0x11, 0x5c, 0x33, 0x3c, 0x3d, 0xe4};

void BM_AppleDecode(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(ParseAppleContinuityBattery(kApple));
}
BENCHMARK(BM_AppleDecode);

void BM_FastPairDecode(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(ParseFastPairBatteryData(kFastPair));
}
BENCHMARK(BM_FastPairDecode);

void BM_HandlerBusyFrame(benchmark::State& st) {
    sim::FakeAdvert adv;
    adv.Address = 0xF0123456789A;
    adv.LocalName = u"AirPods Pro";
    sim::FakeAdvert::Manufacturer other;
    other.Company = 0x0006;
    other.Data.Bytes.assign(24, 0x11);
    adv.ManufacturerData.assign(15, other);
    sim::FakeAdvert::Manufacturer apple;
    apple.Company = 0x004C;
    apple.Data.Bytes = kApple;
    adv.ManufacturerData.push_back(apple);
    sim::FakeAdvert::Section flags;
    flags.Type = 0x01;
    flags.Data.Bytes = {0x06};
    adv.Sections.assign(15, flags);
    sim::FakeAdvert::Section fp;
    fp.Type = 0x16;
    fp.Data.Bytes = {0x2c, 0xfe, 0x00, 0x60, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x11, 0x5c, 0x33, 0x3c, 0x3d, 0xe4};
    adv.Sections.push_back(fp);
    class Stopped final : public Clock {
    public:
        Time Now() override { return Time::FromUnix(1'700'000'000); }
    } clock;
    AdvertTable table;
    com::AdvertContext ctx{&table, &clock, nullptr, sim::FakeStrings()};
    com::AdvertHandler handler;
    com::InitAdvertHandler(handler, &ctx);
    void* args = adv.Args();
    for (auto _ : st)
        com::Call<com::HRESULT>(&handler, 3, static_cast<void*>(nullptr), args);
}
BENCHMARK(BM_HandlerBusyFrame);

}  // namespace
