#include <mutex>

#include "base/console.h"
#include "base/format.h"
#include "base/win32_util.h"

namespace bexo::console {
namespace {

// A GUI-subsystem program gets no console of its own. Redirected handles (pipes, files) are inherited
// as they are; otherwise we attach to the parent's console, if any, and open its output buffer.
struct Streams {
    HANDLE out = nullptr;
    HANDLE err = nullptr;
};

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

Streams& streams() {
    static Streams s;
    static std::once_flag once;
    std::call_once(once, [] {
        s.out = GetStdHandle(STD_OUTPUT_HANDLE);
        s.err = GetStdHandle(STD_ERROR_HANDLE);
        if (usable(s.out) && usable(s.err)) return;
        if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
            // ERROR_ACCESS_DENIED: already attached to a console.
            HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
            if (con != INVALID_HANDLE_VALUE) {
                if (!usable(s.out)) s.out = con;
                if (!usable(s.err)) s.err = con;
            }
        }
    });
    return s;
}

Status write(HANDLE h, const char* name, std::string_view text) {
    if (!usable(h)) return Fail(Sprintf("write %s: no such stream", name));
    if (text.empty()) return {};
    DWORD mode;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring w = win::Wide(text);
        size_t done = 0;
        while (done < w.size()) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(w.size() - done, 8192));
            if (!WriteConsoleW(h, w.data() + done, chunk, &n, nullptr))
                return Fail(win::LastError(Sprintf("write %s", name)));
            if (n == 0) return Fail(Sprintf("write %s: nothing written", name));
            done += n;
        }
        return {};
    }
    while (!text.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, text.data(), static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20)), &n, nullptr))
            return Fail(win::LastError(Sprintf("write %s", name)));
        if (n == 0) return Fail(Sprintf("write %s: nothing written", name));
        text.remove_prefix(n);
    }
    return {};
}

}  // namespace

Status Out(std::string_view text) {
    return write(streams().out, "standard output", text);
}
Status Err(std::string_view text) {
    return write(streams().err, "standard error", text);
}

}  // namespace bexo::console
