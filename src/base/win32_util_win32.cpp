#include "base/win32_util.h"

namespace bexo::win {

std::string SystemMessage(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n && buf) text = Narrow(std::wstring_view(buf, n));
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

Error CodeError(std::string_view what, DWORD code) {
    std::string msg(what);
    msg += ": ";
    msg += SystemMessage(code);
    return Error(std::move(msg));
}

std::recursive_mutex& DeviceListLock() {
    static std::recursive_mutex lock;
    return lock;
}

Error LastError(std::string_view what) {
    return CodeError(what, GetLastError());
}

}  // namespace bexo::win
