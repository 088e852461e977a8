// Trace files come from users: whatever the loader accepts must be in range, and the player's devices
// must answer any write and read without crashing.
#include <cstdlib>
#include <string>

#include "replay_hid.h"
#include "trace.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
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
        }
    }
    replay::ReplayBackend backend(std::move(*devices), {});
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
    return 0;
}
