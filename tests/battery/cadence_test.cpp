// The polling loop on a hand-driven clock: every wait the loop asks for moves the clock instead of
// sleeping, so whole minutes of cadence run in milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "battery/manager.h"
#include "config/store.h"
#include "support/fake_clock.h"
#include "support/process.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

// Records each wait and advances the clock by it, unless a request is already pending. After `budget`
// waits it parks on the real signal until the test stops the manager. A hook runs at each wait (on the
// loop's thread) so a test can act at an exact point of the schedule.
class FakeWaiter final : public Waiter {
public:
    FakeWaiter(test::FakeClock& clock, size_t budget) : clock_(clock), budget_(budget) {}

    Signal::Wake Wait(Signal& wake, Duration d) override {
        size_t n;
        {
            std::lock_guard lock(mu_);
            waits_.push_back(d);
            n = waits_.size();
        }
        if (hook) hook(n);
        if (wake.IsClosed()) return Signal::Wake::Closed;
        if (wake.TryTake()) return Signal::Wake::Notified;
        if (n >= budget_) {
            {
                std::lock_guard lock(mu_);
                parked_ = true;
            }
            cv_.notify_all();
            return wake.Wait();
        }
        clock_.Advance(d);
        return Signal::Wake::Timeout;
    }

    // Blocks until the loop has used its budget of waits.
    void WaitParked() {
        std::unique_lock lock(mu_);
        ASSERT_TRUE(cv_.wait_for(lock, 30s, [this] { return parked_; })) << "the loop never reached its last wait";
    }
    std::vector<Duration> waits() {
        std::lock_guard lock(mu_);
        return waits_;
    }

    std::function<void(size_t)> hook;

private:
    test::FakeClock& clock_;
    size_t budget_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Duration> waits_;
    bool parked_ = false;
};

class Cadence : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    Time start = clock.Now();
    std::mutex mu;
    std::vector<Duration> passAt;  // pass times since start
    std::vector<DeviceBattery> devices;
    Duration idle{0};
    std::function<void(int)> duringPass;  // runs inside a pass (pass number from 1)

    std::unique_ptr<Manager> make(FakeWaiter& waiter, Sources extra = {}, bool persistHistory = true) {
        ManagerDeps deps;
        deps.persistHistory = persistHistory;
        deps.sources = std::move(extra);
        deps.sources.ReadXInput = [this] {
            int n;
            std::vector<DeviceBattery> out;
            {
                std::lock_guard lock(mu);
                passAt.push_back(clock.Now().Sub(start));
                n = static_cast<int>(passAt.size());
                out = devices;
            }
            if (duringPass) duringPass(n);
            return out;
        };
        deps.clock = &clock;
        deps.waiter = &waiter;
        deps.statusPath = tmp.file("run/status.json");
        deps.userIdle = [this] { return idle; };
        return std::make_unique<Manager>(store.get(), std::move(deps));
    }

    void setDevices(std::vector<DeviceBattery> list) {
        std::lock_guard lock(mu);
        devices = std::move(list);
    }
    std::vector<Duration> passes() {
        std::lock_guard lock(mu);
        return passAt;
    }
};

using Delays = std::vector<Duration>;

// Each case: settings, the devices the sources give, changes made at given waits of the loop (a burst
// begun, the devices changed), and the waits the loop must ask for.
TEST_F(Cadence, Schedules) {
    struct Change {
        size_t atWait;
        RefreshMode burst;  // RefreshIdle: none
        std::optional<std::vector<DeviceBattery>> devices;
    };
    struct Case {
        const char* name;
        int64_t pollSec;
        Duration idle;
        std::vector<DeviceBattery> devices;
        std::vector<Change> changes;
        Delays waits;
    };
    const DeviceBattery old{.ID = "old", .Level = 40, .State = ChargeState::Discharging};
    const Case cases[] = {
        {"start-up burst, then the interval", 15, 0s, {}, {}, {3s, 7s, 15s, 15s, 15s, 15s}},
        {"a short interval shortens the burst but keeps its steps", 5, 0s, {}, {}, {3s, 5s, 5s, 5s, 5s}},
        {"an idle user stretches the interval", 120, 11min, {}, {}, {3s, 7s, 15s, 180s, 180s}},
        {"resume: the first quick pass sees every awake device again, so the interval applies",
         15,
         0s,
         {DeviceBattery{.ID = "a", .Level = 50, .State = ChargeState::Discharging},
          DeviceBattery{.ID = "b", .Level = -1, .State = ChargeState::Sleeping}},
         {{4, RefreshResume, std::nullopt}},
         {3s, 7s, 15s, 15s, 15s, 15s}},
        {"resume: runs on while an awake device is missing, ends once it is back asleep",
         15,
         0s,
         {DeviceBattery{.ID = "a", .Level = 50, .State = ChargeState::Discharging}},
         {{4, RefreshResume, std::vector<DeviceBattery>{}},
          {6, RefreshIdle, std::vector{DeviceBattery{.ID = "a", .Level = -1, .State = ChargeState::Sleeping}}}},
         {3s, 7s, 15s, 15s, 3s, 5s, 15s, 15s, 15s}},
        {"arrival: runs to its end while a device is unknown",
         15,
         0s,
         {old},
         {{4, RefreshArrival,
           std::vector{old, DeviceBattery{.ID = "new", .Level = -1, .State = ChargeState::Unknown}}}},
         {3s, 7s, 15s, 15s, 3s, 5s, 10s, 15s, 15s, 15s}},
        {"arrival: ends when the new device reports",
         15,
         0s,
         {old},
         {{4, RefreshArrival, std::vector{old, DeviceBattery{.ID = "new", .Level = -1, .State = ChargeState::Unknown}}},
          {6, RefreshIdle,
           std::vector{old, DeviceBattery{.ID = "new", .Level = 70, .State = ChargeState::Discharging}}}},
         {3s, 7s, 15s, 15s, 3s, 5s, 15s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store->SetPollIntervalSec(c.pollSec));
        idle = c.idle;
        setDevices(c.devices);
        FakeWaiter waiter(clock, c.waits.size());
        auto m = make(waiter);
        waiter.hook = [&](size_t n) {
            for (const Change& ch : c.changes) {
                if (ch.atWait != n) continue;
                if (ch.burst != RefreshIdle) m->TriggerBurst(ch.burst);
                if (ch.devices) setDevices(*ch.devices);
            }
        };
        m->Start();
        waiter.WaitParked();
        m->Stop();
        EXPECT_EQ(waiter.waits(), c.waits);
    }
}

TEST_F(Cadence, PassesRunAtTheEndOfEachWait) {
    FakeWaiter waiter(clock, 6);
    auto m = make(waiter);
    m->Start();
    waiter.WaitParked();
    m->Stop();
    EXPECT_EQ(passes(), (Delays{0s, 3s, 10s, 25s, 40s, 55s}));
}

TEST_F(Cadence, IdleUserStretchesTheInterval) {
    struct Case {
        Duration idle;
        int64_t poll;
        Duration want;
    };
    for (const Case c : {Case{11min, 120, 180s}, Case{11min, 300, 300s}, Case{10min, 15, 180s}, Case{3min, 15, 60s},
                         Case{2min, 120, 120s}, Case{119s, 15, 15s}, Case{0s, 2, 15s}, Case{0s, 4000000000000, 86400s}})
        EXPECT_EQ(smartInterval(c.poll, c.idle), c.want) << c.idle.count() << " " << c.poll;
}

TEST_F(Cadence, RequestsDuringAPassCoalesceIntoOneExtraPass) {
    FakeWaiter waiter(clock, 7);
    auto m = make(waiter);
    duringPass = [&](int n) {
        if (n == 5) {
            m->TriggerRefresh();
            m->TriggerRefresh();
        }
    };
    m->Start();
    waiter.WaitParked();
    m->Stop();
    // Pass 5 (at 40 s) was followed at once by one pass, not two, and the schedule went on.
    EXPECT_EQ(passes(), (Delays{0s, 3s, 10s, 25s, 40s, 40s, 55s}));
}

// The listener and the watcher live with the loop; an arrival burst asks the listener to look again.
// What each pass asks follows why it runs: the first pass and the user's asks reach every device, an
// announcement nobody, the timer what is due.
TEST_F(Cadence, PassesAskWhatTheirReasonNames) {
    FakeWaiter waiter(clock, 6);
    const auto plan = std::make_shared<PollPlan>();
    Sources s;
    s.Plan = plan;
    std::vector<bool> due;
    s.ReadBluetoothPnP = [&] {
        const bool d = plan->Due("mouse");
        if (d) plan->Asked("mouse", {DeviceBattery{.ID = "mouse", .Level = 50}}, true);
        due.push_back(d);
        return plan->Kept("mouse").value_or(std::vector<DeviceBattery>{});
    };
    std::unique_ptr<Manager> m;
    waiter.hook = [&](size_t n) {
        if (n == 1) m->TriggerEvents();
        if (n == 2) m->TriggerRefreshAll();
        if (n == 3) m->TriggerRefreshDevice("mouse");
        if (n == 4) m->TriggerRefreshDevice("keyboard");
    };
    m = make(waiter, std::move(s));
    m->Start();
    waiter.WaitParked();
    m->Stop();
    // Start, events, all, the mouse's detail, another detail, the burst's timer.
    EXPECT_EQ(due, (std::vector<bool>{true, false, true, true, false, false}));
    EXPECT_EQ(m->Snapshot().Devices.size(), 1u) << "the kept reading is shown";
}

TEST_F(Cadence, ArrivalBurstAsksTheListenerToRescan) {
    setDevices({{.ID = "old", .Level = 40, .State = ChargeState::Discharging}});
    FakeWaiter waiter(clock, 10);
    struct Listener final : BackgroundSource {
        std::atomic<int>* rescans;
        std::atomic<int>* stops;
        void Stop() override { ++*stops; }
        void RequestRescan() override { ++*rescans; }
    };
    std::atomic<int> rescans{0}, stops{0}, watcherStops{0};
    Sources s;
    s.StartHIDListener = [&](std::function<void()>) {
        auto l = std::make_unique<Listener>();
        l->rescans = &rescans;
        l->stops = &stops;
        return l;
    };
    s.StartBLEWatcher = [&](std::function<void()>) {
        auto l = std::make_unique<Listener>();
        l->rescans = &rescans;
        l->stops = &watcherStops;
        return l;
    };
    auto m = make(waiter, std::move(s));
    waiter.hook = [&](size_t n) {
        if (n == 4) {
            m->TriggerBurst(RefreshArrival);
            setDevices({{.ID = "old", .Level = 40, .State = ChargeState::Discharging},
                        {.ID = "new", .Level = -1, .State = ChargeState::Unknown}});
        }
    };
    m->Start();
    waiter.WaitParked();
    m->Stop();
    EXPECT_EQ(waiter.waits(), (Delays{3s, 7s, 15s, 15s, 3s, 5s, 10s, 15s, 15s, 15s}));
    EXPECT_EQ(rescans.load(), 1) << "an arrival burst asks the listener to look again";
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(watcherStops.load(), 1);
}

// The loop of a demonstration run: passes on schedule, callbacks for each, the status file rewritten
// by every pass and gone once the manager stops.
TEST_F(Cadence, DemonstrationRunEndToEnd) {
    FakeWaiter waiter(clock, 4);
    auto m = make(waiter, DemoSources(), false);
    std::mutex cbMu;
    std::vector<std::string> updatedAt;
    m->SetCallbacks(
        [&](const std::vector<DeviceBattery>& list) {
            std::lock_guard lock(cbMu);
            EXPECT_EQ(list.size(), 5u);
            const std::string status = test::ReadText(tmp.file("run/status.json"));
            const auto at = status.find("\"updated_at\": \"");
            ASSERT_NE(at, std::string::npos);
            updatedAt.push_back(status.substr(at + 15, 20));
        },
        nullptr, nullptr);
    m->Start();
    waiter.WaitParked();
    EXPECT_TRUE(test::FileExists(tmp.file("run/status.json")));
    m->Stop();
    EXPECT_FALSE(test::FileExists(tmp.file("run/status.json")));
    EXPECT_FALSE(test::FileExists(tmp.file("cfg/state.json")));
    std::lock_guard lock(cbMu);
    EXPECT_EQ(updatedAt, (std::vector<std::string>{"2025-03-01T08:00:00Z", "2025-03-01T08:00:03Z",
                                                   "2025-03-01T08:00:10Z", "2025-03-01T08:00:25Z"}));
}

TEST_F(Cadence, StopLetsAPassUnderWayFinishBeforeRemovingTheSnapshot) {
    FakeWaiter waiter(clock, 100);
    std::mutex gate;
    std::condition_variable cv;
    bool inPass = false, release = false;
    std::vector<std::string> order;
    auto m = make(waiter);
    duringPass = [&](int n) {
        if (n != 2) return;
        std::unique_lock lock(gate);
        inPass = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    m->SetCallbacks(
        [&](const auto&) {
            std::lock_guard lock(gate);
            order.push_back("pass done");
        },
        nullptr, nullptr);
    m->Start();
    {
        std::unique_lock lock(gate);
        cv.wait(lock, [&] { return inPass; });
    }
    std::thread stopper([&] {
        m->Stop();
        std::lock_guard lock(gate);
        order.push_back("stopped");
    });
    std::this_thread::sleep_for(50ms);  // gives a Stop that does not wait the chance to return early
    {
        std::lock_guard lock(gate);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_EQ(order, (std::vector<std::string>{"pass done", "pass done", "stopped"}));
    EXPECT_FALSE(test::FileExists(tmp.file("run/status.json"))) << "the finished pass must not leave a snapshot";
    EXPECT_EQ(passes().size(), 2u) << "no pass starts after Stop";
}

TEST_F(Cadence, TriggersSnoozesAndStopFromOtherThreads) {
    FakeWaiter waiter(clock, 1000000);  // never parks: passes run back to back
    setDevices({{.ID = "a", .Level = 15, .State = ChargeState::Discharging},
                {.ID = "b", .Level = 80, .State = ChargeState::Charging}});
    auto m = make(waiter);
    std::atomic<int> updates{0};
    m->SetCallbacks([&](const auto&) { ++updates; }, [](const auto&, AlertTier) {}, [](const auto&) {});
    m->Start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                switch ((i + t) % 4) {
                    case 0:
                        m->TriggerRefresh();
                        break;
                    case 1:
                        m->TriggerBurst(i % 8 == 1 ? RefreshArrival : RefreshResume);
                        break;
                    case 2:
                        m->SnoozeDevice("a", 1h);
                        break;
                    default:
                        (void)m->IsDeviceSnoozed("a"), (void)m->Snapshot(), (void)m->HiddenDevices();
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    while (updates.load() < 10)
        std::this_thread::yield();
    std::thread stopper([&] { m->Stop(); });
    m->TriggerRefresh();
    stopper.join();
    m->Stop();  // a second Stop is harmless
}

}  // namespace
}  // namespace bexo::battery
