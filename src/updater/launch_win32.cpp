#include <windows.h>

#include "base/win32_util.h"
#include "updater/launch.h"

namespace bexo::launch {
namespace {

// The program is given to CreateProcess as the application name too, so the command line's first
// word is never searched for: the program's folder and the current folder come before System32 in
// that search.
Result<win::Handle> startLine(const std::string& program, const std::string& argsText, const StartOptions& how) {
    auto sys = SystemDir();
    if (!sys) return Fail(Wrap("start " + program, sys.error()));
    const std::string exe = HelperPath(*sys, program);
    std::wstring app = win::Wide(exe);
    std::wstring cmd = win::Wide(WindowsCommandLine({exe}) + (argsText.empty() ? "" : " " + argsText));
    const std::wstring dir = win::Wide(how.WorkingDir.empty() ? *sys : how.WorkingDir);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi))
        return Fail(win::LastError("start " + program));
    CloseHandle(pi.hThread);
    return win::Handle(pi.hProcess);
}

Result<win::Handle> start(const std::string& program, const std::vector<std::string>& args, const StartOptions& how) {
    return startLine(program, WindowsCommandLine(args), how);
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

Result<std::string> SystemDir() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return Fail(win::LastError("GetSystemDirectory"));
    return win::Narrow(std::wstring_view(buf, n));
}

Status StartHidden(const std::string& program, const std::vector<std::string>& args, const StartOptions& how) {
    auto h = start(program, args, how);
    if (!h) return Fail(h.error());
    return {};
}

Status StartHiddenRaw(const std::string& program, const std::string& argsText, const StartOptions& how) {
    auto h = startLine(program, argsText, how);
    if (!h) return Fail(h.error());
    return {};
}

Status RunHiddenAndWait(const std::string& program, const std::vector<std::string>& args, const StartOptions& how) {
    auto h = start(program, args, how);
    if (!h) return Fail(h.error());
    WaitForSingleObject(h->get(), INFINITE);
    return {};
}

}  // namespace bexo::launch
