#include "ui/update_flow.h"

namespace bexo::ui {

// Not built yet: no check and no update is started, and the settings screen shows nothing new.
UpdateFlow::UpdateFlow(Deps deps) : deps_(std::move(deps)) {}
UpdateFlow::~UpdateFlow() = default;
void UpdateFlow::TriggerCheck() {}
void UpdateFlow::TriggerApply() {}
UpdateFlow::View UpdateFlow::Read() const {
    std::lock_guard lock(mu_);
    return view_;
}

}  // namespace bexo::ui
