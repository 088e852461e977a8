#pragma once

#include <cstdint>
#include <memory>

namespace bexo {

// The single-instance guard of the tray mode, held for the life of the tray application.
class InstanceGuard {
public:
    enum class Outcome {
        Acquired,        // we are the only instance of this logon
        AlreadyRunning,  // another instance holds the guard
        Unavailable,     // the guard could not be created: run without one
    };
    // Windows: the named mutex "Local\BexoSingleInstance". Linux: a lock on a file in the per-user
    // runtime folder.
    static std::unique_ptr<InstanceGuard> Acquire();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    Outcome outcome() const { return outcome_; }

private:
    InstanceGuard() = default;
    Outcome outcome_ = Outcome::Unavailable;
    intptr_t handle_ = -1;  // the mutex handle on Windows, the lock file's descriptor on Linux
};

}  // namespace bexo
