#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "updater/updater.h"

namespace bexo::ui {

// Release checks and in-app updates on background tasks. Their results are kept here under one lock
// and announced through the two post functions (which post the tray application's private messages);
// the window thread reads them with Read and hands them to the flyout.
class UpdateFlow {
public:
    struct Deps {
        // The release check and the hand-over; the defaults are the real feed and stager.
        std::function<Result<updater::LatestRelease>(const updater::Context&)> check;
        std::function<Status(const updater::Context&, const updater::ReleaseInfo&, const updater::Progress&)> stage;
        std::function<void()> postCheckDone;  // msgUpdateCheckDone
        std::function<void()> postProgress;   // msgUpdateProgress
    };
    struct View {
        bool checked = false;
        std::optional<updater::ReleaseInfo> pending;
        std::string checkError;  // why the last check failed; empty after a good one
        std::string phase;       // "", "downloading", "installing" or "error"
        int pct = 0;
        bool shouldQuit = false;
    };

    // How long quitting waits for a cancelled task to end.
    static constexpr std::chrono::milliseconds kShutdownGrace{1000};

    explicit UpdateFlow(Deps deps);
    ~UpdateFlow();  // Shutdown
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // Window thread: start a check; start an update of the pending release when it can be applied in place.
    void TriggerCheck();
    void TriggerApply();
    View Read() const;
    // Quitting: a check or download still running is cancelled and waited for at most `grace`. A task
    // stuck in a network call that does not give up in time is left to end with the process: it holds
    // what it uses, so nothing it touches goes away under it.
    void Shutdown(std::chrono::milliseconds grace = kShutdownGrace);

private:
    // What the tasks share with the window thread; each task holds it too.
    struct Shared {
        Deps deps;
        mutable std::mutex mu;
        std::condition_variable ended;  // a task finished
        View view;
        bool checkRunning = false;  // guarded by mu
        bool applyRunning = false;  // guarded by mu
        std::atomic<bool> cancel{false};
        void postProgress(const std::string& phase, int pct, bool quit);
    };
    static void finish(std::thread& task);

    std::shared_ptr<Shared> s_;
    std::thread checkTask_;
    std::thread applyTask_;
};

}  // namespace bexo::ui
