#include <windows.h>

#include "base/instance.h"

namespace bexo {

std::unique_ptr<InstanceGuard> InstanceGuard::Acquire() {
    std::unique_ptr<InstanceGuard> g(new InstanceGuard);
    HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\BexoSingleInstance");
    if (!h) return g;  // Unavailable: continue without a guard
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        g->outcome_ = Outcome::AlreadyRunning;
        return g;
    }
    g->handle_ = reinterpret_cast<intptr_t>(h);
    g->outcome_ = Outcome::Acquired;
    return g;
}

InstanceGuard::~InstanceGuard() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace bexo
