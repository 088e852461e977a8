#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <thread>

#include "base/env.h"
#include "base/process_id.h"
#include "base/win32_util.h"
#include "installer/installer.h"
#include "updater/launch.h"

namespace bexo::installer {
namespace {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
    T* p = nullptr;
};

// The three identifiers of the shell link, declared here: linking libuuid for them would bring in its
// whole table of every interface identifier (40 KB).
constexpr CLSID kCLSIDShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIIDShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIIDPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::string hresultText(const char* what, HRESULT hr) {
    return std::string(what) + ": " + win::SystemMessage(static_cast<DWORD>(hr));
}

// The shell's own link object, so the shortcut needs no script host (which locked-down systems block).
Status createShortcut(const Shortcut& s) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool mustUninit = SUCCEEDED(init);
    Status out = [&]() -> Status {
        ComPtr<IShellLinkW> link;
        HRESULT hr = CoCreateInstance(kCLSIDShellLink, nullptr, CLSCTX_INPROC_SERVER, kIIDShellLinkW,
                                      reinterpret_cast<void**>(&link.p));
        if (FAILED(hr)) return Fail(hresultText("CoCreateInstance(ShellLink)", hr));
        const std::wstring target = win::Wide(s.Target), dir = win::Wide(s.WorkingDir), icon = win::Wide(s.IconPath),
                           desc = win::Wide(s.Description), path = win::Wide(s.Path);
        if (FAILED(hr = link.p->SetPath(target.c_str()))) return Fail(hresultText("IShellLink::SetPath", hr));
        if (FAILED(hr = link.p->SetWorkingDirectory(dir.c_str())))
            return Fail(hresultText("IShellLink::SetWorkingDirectory", hr));
        if (FAILED(hr = link.p->SetIconLocation(icon.c_str(), 0)))
            return Fail(hresultText("IShellLink::SetIconLocation", hr));
        if (FAILED(hr = link.p->SetDescription(desc.c_str())))
            return Fail(hresultText("IShellLink::SetDescription", hr));
        ComPtr<IPersistFile> file;
        if (FAILED(hr = link.p->QueryInterface(kIIDPersistFile, reinterpret_cast<void**>(&file.p))))
            return Fail(hresultText("IShellLink::QueryInterface(IPersistFile)", hr));
        if (FAILED(hr = file.p->Save(path.c_str(), TRUE)))
            return Fail(hresultText(("IPersistFile::Save " + s.Path).c_str(), hr));
        return {};
    }();
    if (mustUninit) CoUninitialize();
    return out;
}

int showMessageBox(std::string_view title, std::string_view text, unsigned style) {
    return MessageBoxW(nullptr, win::Wide(text).c_str(), win::Wide(title).c_str(), style);
}

}  // namespace

Result<Platform> PlatformInstaller() {
    Platform p;
    p.LocalAppData = GetEnv("LOCALAPPDATA");
    p.AppData = GetEnv("APPDATA");
    p.ExecutablePath = [] { return launch::ExecutablePath(); };
    p.ProcessID = CurrentProcessID();
    p.Registry = &reg::CurrentUser();
    p.CreateShortcut = createShortcut;
    p.MessageBox = showMessageBox;
    p.RunHiddenAndWait = [](const std::string& program, const std::vector<std::string>& args) {
        return launch::RunHiddenAndWait(program, args);
    };
    if (auto sys = launch::SystemDir()) p.SystemDir = *sys;
    // /D: no AutoRun command of the user's registry runs inside ours. /S with the command in one more
    // pair of quotes: cmd takes off exactly that pair, where without /S a line that starts with a quote
    // (the ping's path) loses its first and last quote.
    p.StartHiddenCmd = [](const std::string& command, const std::string& workingDir) {
        return launch::StartHiddenRaw("cmd", "/D /S /C \"" + command + "\"", {workingDir});
    };
    p.Sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return p;
}

}  // namespace bexo::installer
