#pragma once
// Helpers for the Windows adapters only (they include <windows.h>).

#include <windows.h>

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
