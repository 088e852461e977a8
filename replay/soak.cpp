#include "soak.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "battery/manager.h"

namespace bexo::replay {

using namespace std::chrono_literals;

namespace {

// How long the listener may take, for real, to read what was sent to it; a slower machine than that
// makes the run's figures race the clock, which the player reports.
constexpr std::chrono::milliseconds kQuietBound = 5s;
// The backend must also have been still for this long: at the start, before the first release, so that
// the listener has opened what it listens to; after a release, so that what the listener does about it
// has been done.
constexpr std::chrono::milliseconds kStartSettle{20};
constexpr std::chrono::milliseconds kReleaseSettle{2};

Duration fromSeconds(double s) {
    return Duration(static_cast<int64_t>(std::ceil(s * 1e9)));
}

double toSeconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

// Whole seconds as such, anything else to a tenth.
std::string secondsText(double s) {
    const double whole = std::round(s);
    if (std::fabs(s - whole) < 0.05) return Sprintf("%d", static_cast<int64_t>(whole));
    return Sprintf("%.1f", s);
}

}  // namespace

Time SimClock::Now() {
    std::lock_guard lock(mu_);
    return t_;
}

void SimClock::Set(Time t) {
    std::lock_guard lock(mu_);
    t_ = t;
}

std::optional<Duration> ParseSoakSpan(std::string_view text) {
    if (text.size() < 2 || text.size() > 8) return std::nullopt;
    int64_t n = 0;
    for (char c : text.substr(0, text.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    int64_t unit;
    switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        default:
            return std::nullopt;
    }
    const int64_t seconds = n * unit;
    if (seconds < 1 || seconds > 30LL * 24 * 3600) return std::nullopt;
    return std::chrono::seconds(seconds);
}

SoakWaiter::SoakWaiter(SimClock& clock, ReplayBackend& backend, Time end)
    : clock_(clock), backend_(backend), end_(end) {}

void SoakWaiter::Settle(std::chrono::milliseconds still) {
    if (backend_.WaitQuiet(kQuietBound, still)) return;
    std::lock_guard lock(mu_);
    ++unsettled_;
}

Signal::Wake SoakWaiter::Wait(Signal& wake, Duration d) {
    auto settle = [&](std::chrono::milliseconds still) { Settle(still); };
    auto finish = [&] {
        wake.Close();
        {
            std::lock_guard lock(mu_);
            over_ = true;
        }
        cv_.notify_all();
        return Signal::Wake::Closed;
    };
    // What the last pass sent the listener's handles is read before the clock moves on.
    settle(first_ ? kStartSettle : std::chrono::milliseconds(0));
    first_ = false;
    if (wake.IsClosed()) return finish();
    if (wake.TryTake()) return Signal::Wake::Notified;

    const Time now = clock_.Now();
    const Time start = backend_.Start();
    const Time target = d >= end_.Sub(now) ? end_ : now.Add(std::max(d, Duration(0)));
    while (const std::optional<double> next = backend_.NextTimedAt()) {
        const Time at = start.Add(fromSeconds(*next));
        if (at > target) break;
        if (at > clock_.Now()) clock_.Set(at);
        backend_.ReleaseDue();
        settle(kReleaseSettle);
        if (wake.IsClosed()) return finish();
        if (wake.TryTake()) return Signal::Wake::Notified;
    }
    clock_.Set(target);
    if (target >= end_) return finish();
    return Signal::Wake::Timeout;
}

void SoakWaiter::WaitUntilOver() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return over_; });
}

int SoakWaiter::Unsettled() const {
    std::lock_guard lock(mu_);
    return unsettled_;
}

std::string RunSoak(SoakRun run) {
    SimClock& clock = *run.clock;
    const Time start = run.backend->Start();
    const Time end = clock.Now().Add(run.span);
    const double spanS = toSeconds(end.Sub(start));
    SoakWaiter waiter(clock, *run.backend, end);

    // What the published lists showed: each record's last level, how often it changed, and when each
    // level change of the trace was first shown (that level, or a later change's).
    struct Seen {
        std::string name;
        std::optional<int> level;
        int updates = 0;
    };
    struct Change {
        LevelChange c;
        std::optional<double> shownAt;
    };
    std::mutex mu;
    std::vector<std::string> order;
    std::map<std::string, Seen> seen;
    std::map<std::string, std::vector<Change>> changes;
    for (const LevelChange& c : run.backend->LevelChanges(spanS))
        changes[c.id].push_back({c, std::nullopt});
    auto published = [&](const std::vector<battery::DeviceBattery>& list) {
        std::lock_guard lock(mu);
        const double p = toSeconds(clock.Now().Sub(start));
        constexpr double kSlack = 1e-6;
        for (const auto& d : list) {
            auto [it, fresh] = seen.try_emplace(d.ID);
            if (fresh) order.push_back(d.ID);
            Seen& s = it->second;
            s.name = d.Name;
            if (s.level && *s.level != d.Level) ++s.updates;
            s.level = d.Level;
            auto ch = changes.find(d.ID);
            if (ch == changes.end()) continue;
            std::vector<Change>& pending = ch->second;
            for (size_t i = 0; i < pending.size() && pending[i].c.atS <= p + kSlack; ++i) {
                if (pending[i].shownAt) continue;
                for (size_t j = i; j < pending.size() && pending[j].c.atS <= p + kSlack; ++j)
                    if (pending[j].c.level == d.Level) {
                        pending[i].shownAt = p;
                        break;
                    }
            }
        }
    };

    battery::ManagerDeps deps;
    deps.sources = std::move(run.sources);
    // The first pass runs once the listener holds what it listens to, as it does when the program has
    // been running for a while; which comes first would otherwise be a race that changes the counts.
    if (auto startListener = deps.sources.StartHIDListener) {
        ReplayBackend* backend = run.backend;
        deps.sources.StartHIDListener = [startListener, backend, &waiter](std::function<void()> onEvent) {
            const int before = backend->Enumerations();
            auto listener = startListener(std::move(onEvent));
            const auto until = std::chrono::steady_clock::now() + kQuietBound;
            while (backend->Enumerations() == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waiter.Settle(kStartSettle);
            return listener;
        };
    }
    deps.clock = &clock;
    deps.waiter = &waiter;
    // An idle day: nobody at the keyboard, the panel closed.
    deps.userIdle = [] { return Duration(std::chrono::hours(1)); };
    deps.statusPath = "";
    deps.persistHistory = false;
    battery::Manager manager(nullptr, std::move(deps));
    manager.SetCallbacks(published, nullptr, nullptr);
    manager.Start();
    waiter.WaitUntilOver();
    manager.Stop();

    const std::map<std::string, battery::RadioCounts> totals = manager.Plan().Totals();
    std::string out;
    std::lock_guard lock(mu);
    for (const std::string& id : order) {
        const Seen& s = seen[id];
        const auto t = totals.find(id);
        const battery::RadioCounts n = t == totals.end() ? battery::RadioCounts{} : t->second;
        std::optional<double> longest;
        int unshown = 0;
        if (auto ch = changes.find(id); ch != changes.end())
            for (const Change& c : ch->second) {
                // A change still not shown at the end waited the rest of the run.
                const double waited = (c.shownAt ? *c.shownAt : spanS) - c.c.atS;
                if (!c.shownAt) ++unshown;
                longest = std::max(longest.value_or(0), waited);
            }
        out += Sprintf("%s  %s: requests %d, events %d, level updates %d, longest wait %s", id, s.name, n.Requests,
                       n.Events, s.updates, longest ? secondsText(*longest) + " s" : std::string("-"));
        if (unshown) out += Sprintf(", not shown %d", unshown);
        out += "\n";
    }
    for (const auto& [id, n] : totals)
        if (n.EmptySlot > 0) out += Sprintf("%s  empty slots: requests %d\n", id, n.EmptySlot);
    if (const int late = waiter.Unsettled())
        console::Err(Sprintf(
            "Aviso: o leitor de eventos não se acalmou %d vezes; os números podem variar entre execuções\n", late));
    return out;
}

}  // namespace bexo::replay
