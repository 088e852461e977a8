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

UpdateFlow::UpdateFlow(Deps deps) : s_(std::make_shared<Shared>()) {
    s_->deps = std::move(deps);
    if (!s_->deps.check)
        s_->deps.check = [](const updater::Context& ctx) {
            auto http = updater::PlatformHttpClient();
            return updater::CheckLatest(ctx, *http);
        };
    if (!s_->deps.stage)
        s_->deps.stage = [](const updater::Context& ctx, const updater::ReleaseInfo& rel,
                            const updater::Progress& progress) {
            auto http = updater::PlatformHttpClient();
            return updater::StageAndLaunchUpdate(ctx, &rel, progress, updater::PlatformStageDeps(*http));
        };
}

// A download still running when the program ends is cancelled; nothing has been handed over then.
UpdateFlow::~UpdateFlow() {
    Shutdown();
}

void UpdateFlow::Shutdown(std::chrono::milliseconds grace) {
    s_->cancel = true;
    {
        std::unique_lock lock(s_->mu);
        s_->ended.wait_for(lock, grace, [&] { return !s_->checkRunning && !s_->applyRunning; });
    }
    // A task that has not ended by now is stuck in a call that ignores the cancel; quitting does not
    // wait for it. Its thread keeps the shared state alive until it returns.
    for (std::thread* t : {&checkTask_, &applyTask_}) {
        if (!t->joinable()) continue;
        std::unique_lock lock(s_->mu);
        bool running = t == &checkTask_ ? s_->checkRunning : s_->applyRunning;
        lock.unlock();
        if (running)
            t->detach();
        else
            t->join();
    }
}

void UpdateFlow::finish(std::thread& task) {
    if (task.joinable()) task.join();
}

void UpdateFlow::TriggerCheck() {
    {
        std::lock_guard lock(s_->mu);
        // The daily timer may fire while a check the user asked for still runs: one check is enough.
        if (s_->checkRunning || s_->cancel) return;
        s_->checkRunning = true;
    }
    finish(checkTask_);  // the previous one has ended
    checkTask_ = std::thread([s = s_] {
        auto latest = s->deps.check(contextFor(kCheckTimeout, s->cancel));
        {
            std::lock_guard lock(s->mu);
            // A failed check keeps what the last good one found, and says why it failed.
            if (latest) {
                s->view.checked = true;
                s->view.checkError.clear();
                if (latest->Newer)
                    s->view.pending = latest->Release;
                else
                    s->view.pending.reset();
            } else {
                s->view.checkError = latest.error().Message();
            }
            s->checkRunning = false;
        }
        s->ended.notify_all();
        if (s->deps.postCheckDone) s->deps.postCheckDone();
    });
}

void UpdateFlow::TriggerApply() {
    updater::ReleaseInfo rel;
    {
        std::lock_guard lock(s_->mu);
        if (s_->applyRunning || s_->cancel || !s_->view.pending || !s_->view.pending->CanApplyInApp()) return;
        s_->applyRunning = true;
        rel = *s_->view.pending;
    }
    finish(applyTask_);
    s_->postProgress("downloading", 0, false);
    applyTask_ = std::thread([s = s_, rel] {
        auto st = s->deps.stage(contextFor(kUpdateTimeout, s->cancel), rel,
                                [s](int pct) { s->postProgress("downloading", pct, false); });
        {
            std::lock_guard lock(s->mu);
            s->applyRunning = false;
        }
        s->ended.notify_all();
        // On an error the download is dropped and the running program stays as it is; the settings
        // screen offers a retry. After a hand-over the program must quit so the script can swap it.
        if (st)
            s->postProgress("installing", 100, true);
        else
            s->postProgress("error", 0, false);
    });
}

void UpdateFlow::Shared::postProgress(const std::string& phase, int pct, bool quit) {
    {
        std::lock_guard lock(mu);
        view.phase = phase;
        view.pct = pct;
        view.shouldQuit = quit;
    }
    if (deps.postProgress) deps.postProgress();
}

UpdateFlow::View UpdateFlow::Read() const {
    std::lock_guard lock(s_->mu);
    return s_->view;
}

}  // namespace bexo::ui
