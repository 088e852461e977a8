#pragma once
// Helpers for the Windows adapters only (they include <windows.h>).

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/utf.h"

namespace bexo::win {

inline std::wstring Wide(std::string_view s) {
    const std::u16string u = utf::ToUtf16(s);
    return std::wstring(u.begin(), u.end());
}

inline std::string Narrow(std::wstring_view s) {
    return utf::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

// The system's text for an error code, without the trailing period and line break.
std::string SystemMessage(DWORD code);
// "<what>: <system message>" for GetLastError().
Error LastError(std::string_view what);
Error CodeError(std::string_view what, DWORD code);

// Held around every use of the system's device lists: SetupAPI, the configuration manager, and XInput
// (which enumerates through SetupAPI). Windows guards the process's table of device nodes; Wine does not:
// two threads enumerating at once (the listener's first look at the receivers and a pass's) can find
// the table's new size before its memory and read through a null pointer. Recursive, so a lister may
// call another.
std::recursive_mutex& DeviceListLock();

// Closes a kernel handle on every way out.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace bexo::win
