#pragma once

#include <string>

#include "base/error.h"

// The one place that looks up optional system functions (Windows DLL exports that older systems or
// Wine may lack). A missing library or function gives nullptr and turns its feature off.
namespace bexo {

void* FindSystemFunction(const char* library, const char* name);

template <class F>
F* SystemFunction(const char* library, const char* name) {
    return reinterpret_cast<F*>(FindSystemFunction(library, name));
}

// The functions one operation needs from a library it alone uses, looked up together when it first
// runs, so that the library is never loaded into a process that does not do it (the tray at rest never
// loads what only an update check needs). A library or function the system lacks makes the operation
// fail with an error that names it:
//     SystemLibrary lib("bcrypt.dll");
//     lib.Get(table.open, "BCryptOpenAlgorithmProvider");
//     if (auto st = lib.Check(); !st) return Fail(st.error());
class SystemLibrary {
public:
    explicit SystemLibrary(const char* library) : library_(library) {}

    template <class F>
    void Get(F*& slot, const char* name) {
        slot = SystemFunction<F>(library_, name);
        if (!slot && missing_.empty()) missing_ = name;
    }
    // Fine when every function asked for was found; otherwise the first missing one, named.
    Status Check() const;

private:
    const char* library_;
    std::string missing_;
};

}  // namespace bexo
