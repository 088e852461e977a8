// The arrival listener: receivers that push battery and connection notifications get a reader each, and
// a relevant notification asks the manager for a pass at once.
#include <set>

#include "hid/usb_ids.h"
#include "sources/hid/hid_sources.h"

namespace bexo::battery {

using namespace std::chrono_literals;

bool isPushCapableReceiver(const hid::DeviceInfo& d) {
    if (d.VendorID == hid::kVendorLogitech && d.UsagePage == 0xFF00 &&
        (d.InputReportLen == 7 || d.InputReportLen == 20))
        return true;
    return d.UsagePage == 0xFF02 && d.InputReportLen == 17 && d.OutputReportLen == 17;
}

bool isRelevantHIDEvent(const hid::DeviceInfo& d, std::span<const uint8_t> r, const HidppFeatureCache* cache,
                        Time now) {
    if (r.size() < 4) return false;
    if (d.VendorID == hid::kVendorLogitech && (r[0] == 0x10 || r[0] == 0x11)) {
        // The receiver's device connection report.
        if (r[2] == 0x41) return true;
        const std::optional<HidppFeatureCache::Entry> known =
            cache ? cache->Find(hidDeviceKey(d.Path), r[1]) : std::nullopt;
        // A device's HID++ 1.0 battery notifications (registers 0x07 and 0x0D) are short reports.
        if (r[0] == 0x10 && (r[2] == 0x07 || r[2] == 0x0D) && !(known && known->Index == r[2])) return true;
        // A reply to a request carries the software ID of the program that asked (ours is 0x0A); a
        // broadcast carries 0, at the index of the device's battery feature once that is known.
        if ((r[3] & 0x0F) != 0) return false;
        if (known) return r[2] == known->Index;
        return r[2] == 0x04 || r[2] == 0x07 || r[2] == 0x0D;
    }
    // The 17-byte dongles push their link status (03) and battery (04) reports, and answer the pass's
    // requests with the same reports.
    if (d.UsagePage == 0xFF02 && r[0] == 0x08 && (r[1] == 0x03 || r[1] == 0x04))
        return !(cache && cache->Talking(hidDeviceKey(d.Path), now));
    return false;
}

HIDEventListener::HIDEventListener(hid::Backend& backend, Clock& clock, std::function<void()> onEvent,
                                   std::shared_ptr<HidppFeatureCache> cache, Options opts)
    : backend_(backend), clock_(clock), onEvent_(std::move(onEvent)), cache_(std::move(cache)), opts_(opts) {}

HIDEventListener::~HIDEventListener() {
    Stop();
    if (loopThread_.joinable()) loopThread_.join();
}

void HIDEventListener::Start() {
    std::lock_guard lock(mu_);
    // Once the loop has ended the listener is not restarted.
    if (loopThread_.joinable() || stopped_) return;
    loopThread_ = std::thread([this] { loop(); });
}

void HIDEventListener::Stop() {
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void HIDEventListener::NotifyDevicesChanged() {
    {
        std::lock_guard lock(mu_);
        if (rescan_) return;
        rescan_ = true;
    }
    // A device came or went: the feature indexes of receiver slots may no longer hold.
    if (cache_) cache_->InvalidateAll();
    cv_.notify_all();
}

int HIDEventListener::Cycles() const {
    std::lock_guard lock(mu_);
    return cycles_;
}

void HIDEventListener::trigger() {
    {
        std::lock_guard lock(triggerMu_);
        const Time now = clock_.Now();
        // One pass for a burst of notifications: a receiver often sends several at once.
        if (!lastEvent_.IsZero() && now.Sub(lastEvent_) <= Duration(1199999999)) return;
        lastEvent_ = now;
    }
    if (onEvent_) onEvent_();
}

void HIDEventListener::reader(hid::Device& dev, const std::atomic<bool>& cycleStop) {
    const hid::DeviceInfo& info = dev.Info();
    while (!cycleStop.load()) {
        auto r = dev.Read(opts_.readTimeout);
        if (!r) {
            if (hid::IsTimeout(r.error())) continue;
            break;  // unplugged: picked up again at the next rescan
        }
        if (!isRelevantHIDEvent(info, *r, cache_.get(), clock_.Now())) continue;
        // A device (dis)connecting behind a receiver may have a different feature table next time.
        if (cache_ && info.VendorID == hid::kVendorLogitech && (*r)[2] == 0x41)
            cache_->Invalidate(hidDeviceKey(info.Path), (*r)[1]);
        trigger();
    }
    (void)dev.Close();
}

void HIDEventListener::loop() {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stopped_) return;
            ++cycles_;
        }
        std::atomic<bool> cycleStop{false};
        std::vector<std::thread> readers;
        std::vector<hid::DevicePtr> devices;
        std::set<std::string> watched;
        if (auto list = hid::Enumerate(backend_)) {
            for (const hid::DeviceInfo& info : *list) {
                if (!isPushCapableReceiver(info) || !watched.insert(info.Path).second) continue;
                auto dev = backend_.OpenReadOnly(info);
                if (!dev) continue;
                devices.push_back(std::move(*dev));
            }
        }
        for (auto& dev : devices)
            readers.emplace_back([this, d = dev.get(), &cycleStop] { reader(*d, cycleStop); });

        bool stop;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stopped_ || rescan_; });
            stop = stopped_;
            if (!stop) rescan_ = false;
        }
        // The readers of a cycle end before the next one enumerates, so an interface never has two.
        cycleStop.store(true);
        for (auto& t : readers)
            t.join();
        if (stop) return;
        std::unique_lock lock(mu_);
        if (cv_.wait_for(lock, opts_.rescanPause, [&] { return stopped_; })) return;
    }
}

void AddHIDSources(Sources& s, const hid::Context& ctx, std::shared_ptr<HidppFeatureCache> cache) {
    s.EnumerateHID = [ctx] { return ctx.HID->EnumerateWithDiagnostics(); };
    s.ScanVendorDrivers = [ctx, cache](const std::vector<hid::DeviceInfo>& list) {
        return scanHIDDriversWithClaimed(ctx, list, cache.get());
    };
    s.ScanGenericHID = [ctx](const std::vector<hid::DeviceInfo>& list, const ClaimedSet& claimed) {
        return scanHIDGenericBattery(ctx, list, claimed);
    };
    s.StartHIDListener = [ctx, cache](std::function<void()> onEvent) -> std::unique_ptr<BackgroundSource> {
        auto l = std::make_unique<HIDEventListener>(*ctx.HID, *ctx.Clock, std::move(onEvent), cache);
        l->Start();
        return l;
    };
}

}  // namespace bexo::battery
