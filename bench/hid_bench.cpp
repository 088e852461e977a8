// The HID side of a refresh pass over the trace player's devices, which answer at once: one pass over a
// fleet of 20 interfaces, and what a HID++ receiver with one paired device and five empty slots costs in
// writes and reads, on the first pass and once its feature index is known.
#include <benchmark/benchmark.h>

#include "base/format.h"
#include "battery/manager.h"
#include "replay_sources.h"

namespace {

using namespace bexo;

// A receiver answering for the slots in paired (unified battery at index 6) and with error replies for
// every other slot and the receiver itself.
Json receiver(uint16_t pid, std::initializer_list<int> paired) {
    Json replies = Json::array();
    for (int slot : paired) {
        replies.push_back(
            {{"to", Sprintf("11 %02x 00 ?a 10 04", slot)}, {"send", {Sprintf("11 %02x 00 0a 06", slot)}}});
        replies.push_back(
            {{"to", Sprintf("11 %02x 06 1a", slot)}, {"send", {Sprintf("11 %02x 06 1a 37 00 00", slot)}}});
    }
    for (int slot : {0xFF, 1, 2, 3, 4, 5, 6})
        replies.push_back({{"to", Sprintf("11 %02x", slot)}, {"send", {Sprintf("10 %02x 8f 00 0a 09 00", slot)}}});
    return {{"vendor_id", 0x046D}, {"product_id", pid}, {"usage_page", 0xFF00},      {"usage", 2},
            {"input_len", 20},     {"output_len", 20},  {"product", "USB Receiver"}, {"replies", replies}};
}

Json batteryDevice(uint16_t vid, uint16_t pid) {
    return {{"vendor_id", vid},
            {"product_id", pid},
            {"usage_page", 0x0C},
            {"usage", 1},
            {"input_len", 4},
            {"feature_len", 4},
            {"product", "Headset"},
            {"battery_values", {{{"report", "feature"}, {"usage_page", 6}, {"usage", 32}, {"value", 70}}}}};
}

// 20 interfaces: 4 receivers (two collections each: one asked, one skipped as claimed), 8 devices with
// the standard battery usage, 4 vendor collections no protocol reads.
Json fleet() {
    Json hid = Json::array();
    for (uint16_t i = 0; i < 4; ++i) {
        hid.push_back(receiver(static_cast<uint16_t>(0xC530 + i), {1}));
        Json second = receiver(static_cast<uint16_t>(0xC530 + i), {1});
        second["usage"] = 4;
        hid.push_back(second);
    }
    for (uint16_t i = 0; i < 8; ++i)
        hid.push_back(batteryDevice(0x1234, static_cast<uint16_t>(0x100 + i)));
    for (uint16_t i = 0; i < 4; ++i)
        hid.push_back(
            {{"vendor_id", 0x4321}, {"product_id", i}, {"usage_page", 0xFF00}, {"input_len", 64}, {"output_len", 64}});
    return {{"hid", hid}};
}

struct Counted {
    int writes = 0, reads = 0;
    replay::IoLog log() {
        return [this](const std::string& l) {
            if (l.find(" write ") != std::string::npos) ++writes;
            if (l.find(" read ") != std::string::npos) ++reads;
        };
    }
};

void BM_HIDPassOverTwentyInterfaces(benchmark::State& state) {
    Counted c;
    replay::HIDReplay r{std::make_unique<replay::ReplayBackend>(*replay::ParseHIDSection(fleet()), c.log())};
    battery::ManagerDeps deps;
    replay::FillHIDSources(r, deps.sources);
    deps.statusPath = "";
    battery::Manager m(nullptr, std::move(deps));
    size_t devices = m.Refresh().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Refresh());
    state.counters["devices"] = static_cast<double>(devices);
    state.counters["writes/pass"] = benchmark::Counter(c.writes, benchmark::Counter::kAvgIterations);
    state.counters["reads/pass"] = benchmark::Counter(c.reads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HIDPassOverTwentyInterfaces)->Unit(benchmark::kMicrosecond);

// arg 0: the first pass (feature lookups); arg 1: later passes (feature index known).
void BM_ReceiverOnePairedFiveEmpty(benchmark::State& state) {
    Counted c;
    replay::HIDReplay r{std::make_unique<replay::ReplayBackend>(
        *replay::ParseHIDSection(Json{{"hid", {receiver(0xC52B, {1})}}}), c.log())};
    const hid::Context ctx = r.Context();
    auto list = *hid::Enumerate(*r.backend);
    const bool warm = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        if (!warm) r.cache->InvalidateAll();
        if (warm && r.cache->Find(list[0].Path, 1) == std::nullopt)
            battery::queryLogitechHIDPP(ctx, list[0], r.cache.get());
        const int w0 = c.writes, r0 = c.reads;
        state.ResumeTiming();
        auto out = battery::queryLogitechHIDPP(ctx, list[0], r.cache.get());
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        state.counters["writes"] = c.writes - w0;
        state.counters["reads"] = c.reads - r0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReceiverOnePairedFiveEmpty)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
