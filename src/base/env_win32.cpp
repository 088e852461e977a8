#include "base/env.h"
#include "base/win32_util.h"

namespace bexo {

std::string GetEnv(const char* name) {
    const std::wstring w = win::Wide(name);
    std::wstring buf(256, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return win::Narrow(buf);
        }
        buf.resize(n);
    }
}

Result<std::string> UserConfigDir() {
    std::string dir = GetEnv("APPDATA");
    if (dir.empty()) return Fail("%AppData% is not defined");
    return dir;
}

std::string TempDir() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    std::string dir = win::Narrow(std::wstring_view(buf, n));
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
}

std::string UserLocalDir() {
    return GetEnv("LOCALAPPDATA");
}

}  // namespace bexo
