#include <windows.h>

#include "base/win32_util.h"
#include "updater/launch.h"

namespace bexo::launch {
namespace {

Result<win::Handle> startLine(const std::string& program, const std::string& line) {
    std::wstring cmd = win::Wide(line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return Fail(win::LastError("start " + program));
    CloseHandle(pi.hThread);
    return win::Handle(pi.hProcess);
}

Result<win::Handle> start(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return startLine(program, WindowsCommandLine(argv));
}

}  // namespace

Result<std::string> ExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return Fail(win::LastError("GetModuleFileName"));
        if (n < buf.size()) {
            buf.resize(n);
            return win::Narrow(buf);
        }
        if (buf.size() >= 32768) return Fail("GetModuleFileName: path too long");
        buf.resize(buf.size() * 2);
    }
}

Status StartHidden(const std::string& program, const std::vector<std::string>& args) {
    auto h = start(program, args);
    if (!h) return Fail(h.error());
    return {};
}

Status StartHiddenRaw(const std::string& program, const std::string& argsText) {
    auto h = startLine(program, WindowsCommandLine({program}) + " " + argsText);
    if (!h) return Fail(h.error());
    return {};
}

Status RunHiddenAndWait(const std::string& program, const std::vector<std::string>& args) {
    auto h = start(program, args);
    if (!h) return Fail(h.error());
    WaitForSingleObject(h->get(), INFINITE);
    return {};
}

}  // namespace bexo::launch
