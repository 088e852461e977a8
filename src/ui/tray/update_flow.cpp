#include "ui/tray/update_flow.h"

#include <chrono>

#include "updater/http.h"
#include "updater/stage.h"

namespace bexo::ui {

namespace {

constexpr auto kCheckTimeout = std::chrono::seconds(12);
constexpr auto kUpdateTimeout = std::chrono::seconds(240);

updater::Context contextFor(std::chrono::seconds timeout, const std::atomic<bool>& cancel) {
    updater::Context ctx = updater::Context::WithTimeout(timeout);
    ctx.Cancel = &cancel;
    return ctx;
}

}  // namespace

UpdateFlow::UpdateFlow(Deps deps) : deps_(std::move(deps)) {
    if (!deps_.check)
        deps_.check = [](const updater::Context& ctx) {
            auto http = updater::PlatformHttpClient();
            return updater::CheckLatest(ctx, *http);
        };
    if (!deps_.stage)
        deps_.stage = [](const updater::Context& ctx, const updater::ReleaseInfo& rel,
                         const updater::Progress& progress) {
            auto http = updater::PlatformHttpClient();
            return updater::StageAndLaunchUpdate(ctx, &rel, progress, updater::PlatformStageDeps(*http));
        };
}

// A download still running when the program ends is cancelled; nothing has been handed over then.
UpdateFlow::~UpdateFlow() {
    cancel_ = true;
    finish(checkTask_);
    finish(applyTask_);
}

void UpdateFlow::finish(std::thread& task) {
    if (task.joinable()) task.join();
}

void UpdateFlow::TriggerCheck() {
    {
        std::lock_guard lock(mu_);
        // The daily timer may fire while a check the user asked for still runs: one check is enough.
        if (checkRunning_) return;
        checkRunning_ = true;
    }
    finish(checkTask_);  // the previous one has ended
    checkTask_ = std::thread([this] {
        auto latest = deps_.check(contextFor(kCheckTimeout, cancel_));
        {
            std::lock_guard lock(mu_);
            // A failed check keeps what the last good one found.
            if (latest) {
                view_.checked = true;
                if (latest->Newer)
                    view_.pending = latest->Release;
                else
                    view_.pending.reset();
            }
            checkRunning_ = false;
        }
        if (deps_.postCheckDone) deps_.postCheckDone();
    });
}

void UpdateFlow::TriggerApply() {
    updater::ReleaseInfo rel;
    {
        std::lock_guard lock(mu_);
        if (applyRunning_ || !view_.pending || !view_.pending->CanApplyInApp()) return;
        applyRunning_ = true;
        rel = *view_.pending;
    }
    finish(applyTask_);
    postProgress("downloading", 0, false);
    applyTask_ = std::thread([this, rel] {
        auto st = deps_.stage(contextFor(kUpdateTimeout, cancel_), rel,
                              [this](int pct) { postProgress("downloading", pct, false); });
        {
            std::lock_guard lock(mu_);
            applyRunning_ = false;
        }
        // On an error the download is dropped and the running program stays as it is; the settings
        // screen offers a retry. After a hand-over the program must quit so the script can swap it.
        if (st)
            postProgress("installing", 100, true);
        else
            postProgress("error", 0, false);
    });
}

void UpdateFlow::postProgress(const std::string& phase, int pct, bool quit) {
    {
        std::lock_guard lock(mu_);
        view_.phase = phase;
        view_.pct = pct;
        view_.shouldQuit = quit;
    }
    if (deps_.postProgress) deps_.postProgress();
}

UpdateFlow::View UpdateFlow::Read() const {
    std::lock_guard lock(mu_);
    return view_;
}

}  // namespace bexo::ui
