// The arrival listener: receivers that push battery and connection notifications get a reader each, and
// a relevant notification asks the manager for a pass at once.
#include <set>

#include "hid/counting.h"
#include "hid/usb_ids.h"
#include "sources/hid/hid_sources.h"

namespace bexo::battery {

using namespace std::chrono_literals;

bool isPushCapableReceiver(const hid::DeviceInfo& d) {
    // A receiver's HID++ collections, and those of a Logitech device over Bluetooth (page 0xFF43).
    if (d.VendorID == hid::kVendorLogitech && (d.UsagePage == 0xFF00 || d.UsagePage == 0xFF43) &&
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
                                   std::shared_ptr<HidppFeatureCache> cache, Options opts,
                                   std::shared_ptr<PollPlan> plan)
    : backend_(backend),
      clock_(clock),
      onEvent_(std::move(onEvent)),
      cache_(std::move(cache)),
      opts_(opts),
      plan_(std::move(plan)) {}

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

void HIDEventListener::trigger(bool debounced) {
    if (debounced) {
        std::lock_guard lock(triggerMu_);
        const Time now = clock_.Now();
        // One pass for a burst of notifications: a receiver often sends several at once.
        if (!lastEvent_.IsZero() && now.Sub(lastEvent_) <= Duration(1199999999)) return;
        lastEvent_ = now;
    }
    if (onEvent_) onEvent_();
}

HIDNews applyHIDNews(const hid::DeviceInfo& info, std::span<const uint8_t> r, HidppFeatureCache& cache, PollPlan& plan,
                     Time now) {
    if (!isRelevantHIDEvent(info, r, &cache, now)) return HIDNews::None;
    const bool hidpp = info.VendorID == hid::kVendorLogitech && (r[0] == 0x10 || r[0] == 0x11);
    const std::string key = hidDeviceKey(info.Path);
    if (hidpp && r[2] == 0x41) {
        // The receiver's device connection notification: byte 4 bit 6 set means the link is not
        // established; bytes 5 and 6 are the device's wireless product ID, low byte first.
        const bool linkUp = r.size() < 5 || !(r[4] & 0x40);
        const uint16_t pid = r.size() >= 7 ? static_cast<uint16_t>(r[5] | r[6] << 8) : 0;
        const std::string id = cache.Connected(key, r[1], pid, linkUp);
        if (!id.empty()) {
            if (linkUp)
                plan.Forget(id);  // asked in the next pass, which this notification starts
            else
                plan.MarkOffline(id, now);
        }
        return HIDNews::Told;
    }
    if (hidpp) {
        const std::optional<HidppFeatureCache::Entry> known = cache.Find(key, r[1]);
        if (known && !known->Register && !known->RecordID.empty() && r[2] == known->Index && (r[3] & 0x0F) == 0) {
            if (auto reading = decodeHidppBattery(known->Feature, r, known->LevelsOnly);
                reading && plan.Push(known->RecordID, reading->Level, reading->State, reading->Approximate, now))
                return HIDNews::Told;
        }
        // What cannot be read from the notification is asked of the device.
        if (known && !known->RecordID.empty()) plan.AskSoon(known->RecordID);
        return HIDNews::Ask;
    }
    // A dongle's own report: its interface is asked at the next pass.
    plan.AskSoon(info.Path);
    return HIDNews::Ask;
}

void HIDEventListener::handle(const hid::DeviceInfo& info, std::span<const uint8_t> r) {
    const Time now = clock_.Now();
    if (!plan_ || !cache_) {
        if (!isRelevantHIDEvent(info, r, cache_.get(), now)) return;
        // A device (dis)connecting behind a receiver may have a different feature table next time.
        if (cache_ && info.VendorID == hid::kVendorLogitech && (r[0] == 0x10 || r[0] == 0x11) && r[2] == 0x41)
            cache_->Invalidate(hidDeviceKey(info.Path), r[1]);
        trigger();
        return;
    }
    switch (applyHIDNews(info, r, *cache_, *plan_, now)) {
        case HIDNews::None:
            return;
        case HIDNews::Told:
            trigger(false);  // shown without a request: every one reaches the manager
            return;
        case HIDNews::Ask:
            trigger();
            return;
    }
}

void HIDEventListener::reader(hid::Device& dev, const std::atomic<bool>& cycleStop) {
    const hid::DeviceInfo& info = dev.Info();
    while (!cycleStop.load()) {
        auto r = dev.Read(opts_.readTimeout);
        if (!r) {
            if (hid::IsTimeout(r.error())) continue;
            break;  // unplugged: picked up again at the next rescan
        }
        handle(info, *r);
    }
    (void)dev.Close();
    if (cache_ && isHidppCollection(info)) cache_->SetWatched(hidDeviceKey(info.Path), false);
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
                // Watched from before it opens, so a pass that sees the handle knows the receiver is read.
                const bool receiver = cache_ && isHidppCollection(info);
                if (receiver) cache_->SetWatched(hidDeviceKey(info.Path), true);
                auto dev = backend_.OpenReadOnly(info);
                if (!dev) {
                    if (receiver) cache_->SetWatched(hidDeviceKey(info.Path), false);
                    continue;
                }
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

void AddHIDSources(Sources& s, const hid::Context& base, std::shared_ptr<HidppFeatureCache> cache,
                   std::shared_ptr<PollPlan> plan) {
    // Every request of a pass goes through a counting wrapper, which lives as long as the sources.
    hid::Context ctx = base;
    std::shared_ptr<hid::CountingBackend> counting;
    if (plan) {
        counting = std::make_shared<hid::CountingBackend>(*base.HID);
        ctx.HID = counting.get();
        s.Plan = plan;
    }
    s.EnumerateHID = [ctx] { return ctx.HID->EnumerateWithDiagnostics(); };
    s.ScanVendorDrivers = [ctx, cache, plan, counting](const std::vector<hid::DeviceInfo>& list) {
        return scanHIDDriversWithClaimed(ctx, list, cache.get(), plan.get());
    };
    s.ScanGenericHID = [ctx, plan, counting](const std::vector<hid::DeviceInfo>& list, const ClaimedSet& claimed) {
        return scanHIDGenericBattery(ctx, list, claimed, plan.get());
    };
    s.StartHIDListener = [base, cache, plan](std::function<void()> onEvent) -> std::unique_ptr<BackgroundSource> {
        auto l = std::make_unique<HIDEventListener>(*base.HID, *base.Clock, std::move(onEvent), cache,
                                                    HIDEventListener::Options{}, plan);
        l->Start();
        return l;
    };
}

}  // namespace bexo::battery
