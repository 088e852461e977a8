// Trace files come from users: whatever the loader accepts must be in range, and the player's devices
// must answer any write and read without crashing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "replay_hid.h"
#include "trace.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The run's clock, moved by the target.
class StepClock final : public bexo::Clock {
public:
    bexo::Time Now() override { return now; }
    bexo::Time now = bexo::Time::FromUnix(1'700'000'000);
};

// A drained level never leaves the span between its ends.
void requireLevel(const bexo::replay::TraceDrain& d, double t) {
    const int level = d.LevelAt(t);
    require(level >= std::min(d.from, d.to) && level <= std::max(d.from, d.to));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bexo;
    const bexo::Json doc = bexo::Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !replay::CheckSections(doc)) return 0;
    auto devices = replay::ParseHIDSection(doc);
    if (!devices) {
        require(!devices.error().Message().empty());
        return 0;
    }
    std::vector<std::vector<uint8_t>> writes;
    for (const auto& d : *devices) {
        require(!d.info.Path.empty());
        for (const auto& r : d.replies) {
            std::vector<uint8_t> w;
            for (const auto& b : r.to)
                w.push_back(b.value);
            writes.push_back(std::move(w));
            if (r.drain) {
                require(r.drain->overS > 0 && r.drain->overS <= replay::kMaxTraceSeconds);
                for (const auto& item : r.send)
                    require(item.kind != replay::TraceReport::Kind::Bytes ||
                            static_cast<size_t>(r.drain->byte) < item.bytes.size());
                for (double t : {0.0, r.drain->overS / 3, r.drain->overS, 1e9})
                    requireLevel(*r.drain, t);
            }
            for (const auto& item : r.send)
                require(!item.atS || (*item.atS >= 0 && *item.atS <= replay::kMaxTraceSeconds));
        }
        for (const auto& v : d.batteryValues)
            if (v.drain) requireLevel(*v.drain, v.drain->overS / 2);
        for (size_t i = 0; i < d.timedStream.size(); ++i) {
            require(d.timedStream[i].atS && *d.timedStream[i].atS <= replay::kMaxTraceSeconds);
            require(i == 0 || *d.timedStream[i - 1].atS <= *d.timedStream[i].atS);
            require(d.timedStream[i].id.empty() || (d.timedStream[i].level >= 0 && d.timedStream[i].level <= 100));
        }
        for (const auto& r : d.stream)
            require(!r.atS);
    }
    StepClock clock;
    replay::ReplayBackend backend(std::move(*devices), {}, {&clock, clock.now, false});
    auto en = backend.EnumerateWithDiagnostics();
    require(en.has_value());
    for (const auto& info : en->Devices) {
        for (auto open : {&hid::Backend::Open, &hid::Backend::OpenFeature}) {
            auto dev = (backend.*open)(info);
            if (!dev) continue;
            for (const auto& w : writes) {
                (void)(*dev)->Write(w, hid::Millis(1));
                auto r = (*dev)->Read(hid::Millis(1));
                if (r) require(r->size() == hid::ReportBufferLen(info.InputReportLen));
                (void)(*dev)->SetFeature(w);
                auto f = (*dev)->GetFeature(w.empty() ? 0 : w[0]);
                if (f) require(f->size() == hid::ReportBufferLen(info.FeatureReportLen));
            }
            (void)hid::ReadGenericBatteryStrength(backend, info);
        }
    }
    // The timed reports and announcements come in time order, each once, whatever handles are open.
    auto listener = en->Devices.empty() ? nullptr : backend.OpenReadOnly(en->Devices[0]).value_or(nullptr);
    const bexo::Time start = clock.now;
    double last = 0;
    for (int i = 0; i < 64; ++i) {
        const auto next = backend.NextTimedAt();
        if (!next) break;
        require(*next >= last && *next <= replay::kMaxTraceSeconds);
        last = *next;
        clock.now = start.Add(bexo::Duration(static_cast<int64_t>(std::ceil(*next * 1e9))));
        backend.ReleaseDue();
        require(backend.NextTimedAt().value_or(*next + 1) > *next);
        if (listener) (void)listener->Read(hid::Millis(0));
    }
    for (const auto& c : backend.LevelChanges(replay::kMaxTraceSeconds)) {
        require(c.level >= 0 && c.level <= 100 && !c.id.empty());
        require(c.atS >= 0 && c.atS < replay::kMaxTraceSeconds);
    }
    return 0;
}
