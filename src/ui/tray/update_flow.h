#pragma once

#include <atomic>
#include <functional>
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
        std::string phase;  // "", "downloading", "installing" or "error"
        int pct = 0;
        bool shouldQuit = false;
    };

    explicit UpdateFlow(Deps deps);
    ~UpdateFlow();  // waits for a task still running
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // Window thread: start a check; start an update of the pending release when it can be applied in place.
    void TriggerCheck();
    void TriggerApply();
    View Read() const;

private:
    // Settings area: the two tasks and what they share.
    void postProgress(const std::string& phase, int pct, bool quit);
    static void finish(std::thread& task);

    Deps deps_;
    mutable std::mutex mu_;
    View view_;
    bool checkRunning_ = false;  // guarded by mu_
    bool applyRunning_ = false;  // guarded by mu_
    std::atomic<bool> cancel_{false};
    std::thread checkTask_;
    std::thread applyTask_;
};

}  // namespace bexo::ui
