// The installer for real: Bexo.exe --install / --uninstall in folders of the test's own (the user
// folders are handed to the child through its environment), the current user's registry, a .lnk read
// back through the shell, and the Run key.
#include <windows.h>
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <map>
#include <optional>

#include "autostart/autostart.h"
#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "installer/installer.h"
#include "process_util.h"

namespace bexo::wintest {
namespace {

const wchar_t* const kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bexo";
const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Reg {
    DWORD type = 0;
    std::wstring text;
    DWORD number = 0;
};

std::optional<Reg> readValue(const wchar_t* key, const wchar_t* name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    BYTE buf[4096];
    DWORD size = sizeof buf, type = 0;
    const LSTATUS rc = RegQueryValueExW(k, name, nullptr, &type, buf, &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    Reg r;
    r.type = type;
    if (type == REG_DWORD) {
        memcpy(&r.number, buf, 4);
    } else {
        // The data carries its terminating NUL.
        EXPECT_GE(size, 2u);
        EXPECT_EQ(reinterpret_cast<wchar_t*>(buf)[size / 2 - 1], L'\0');
        r.text.assign(reinterpret_cast<wchar_t*>(buf), size / 2 - 1);
    }
    return r;
}

// The previous Run value of the prefix is put back when the test ends.
class RunValueGuard {
public:
    RunValueGuard() : saved_(readValue(kRunKey, L"Bexo")) {}
    ~RunValueGuard() {
        HKEY k;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
        if (saved_)
            RegSetValueExW(k, L"Bexo", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_->text.c_str()),
                           static_cast<DWORD>((saved_->text.size() + 1) * 2));
        else
            RegDeleteValueW(k, L"Bexo");
        RegCloseKey(k);
    }

private:
    std::optional<Reg> saved_;
};

struct Link {
    std::wstring target, workdir, description, icon;
    int iconIndex = -1;
};

std::optional<Link> readLink(const std::string& path) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<Link> out;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(win::Wide(path).c_str(), STGM_READ))) {
                Link l;
                wchar_t buf[MAX_PATH * 2];
                if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) l.target = buf;
                if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH * 2))) l.workdir = buf;
                if (SUCCEEDED(link->GetDescription(buf, MAX_PATH * 2))) l.description = buf;
                if (SUCCEEDED(link->GetIconLocation(buf, MAX_PATH * 2, &l.iconIndex))) l.icon = buf;
                out = l;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return out;
}

// Runs a command line with some environment variables replaced (an empty value removes one), standard
// output and error into one file that is read back.
RunOutput runWithEnv(const std::wstring& commandLine, const std::map<std::wstring, std::wstring>& env,
                     const std::string& logPath, const std::string& workingDir = "") {
    std::map<std::wstring, std::wstring> vars;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        const std::wstring e(p);
        const auto eq = e.find(L'=', 1);
        if (eq != std::wstring::npos) vars[e.substr(0, eq)] = e.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [k, v] : env) {
        for (auto it = vars.begin(); it != vars.end();) {
            it = _wcsicmp(it->first.c_str(), k.c_str()) == 0 ? vars.erase(it) : std::next(it);
        }
        if (!v.empty()) vars[k] = v;
    }
    std::wstring envBlock;
    for (const auto& [k, v] : vars)
        envBlock += k + L"=" + v + L'\0';
    envBlock += L'\0';

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE log = CreateFileW(win::Wide(logPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = log;
    si.hStdError = log;
    PROCESS_INFORMATION pi{};
    RunOutput r;
    const std::wstring wdir = win::Wide(workingDir);
    std::string failed;
    if (StartProcess(commandLine, TRUE, CREATE_UNICODE_ENVIRONMENT, envBlock.data(),
                     workingDir.empty() ? nullptr : wdir.c_str(), si, pi, &failed)) {
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0xDEAD);
        GetExitCodeProcess(pi.hProcess, &r.status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(log);
    r.err = failed.empty() ? fs::ReadFile(logPath).value_or("") : failed;
    return r;
}

bool waitUntilGone(const std::string& path) {
    // The delayed removal runs in a process of its own, its first try about a second after it starts; we
    // look for its effect for at most a minute (a loaded machine starts Wine processes slowly).
    for (int i = 0; i < 600 && fs::Exists(path); ++i)
        Sleep(100);
    return !fs::Exists(path);
}

class InstallerForReal : public ::testing::Test {
protected:
    void SetUp() override {
        // A blank and an apostrophe in every path the installer writes.
        root_ = fs::Join(TempDir(), "bexo install O'Neil");
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::Wide(root_)), ec);
        local_ = fs::Join(root_, "Local");
        roaming_ = fs::Join(root_, "Roaming");
        ASSERT_TRUE(fs::CreateDirectories(local_));
        ASSERT_TRUE(fs::CreateDirectories(fs::Join(roaming_, "Bexo")));
        ASSERT_TRUE(fs::WriteFile(configPath(), "{\n  \"language\": \"en\"\n}\n"));
        RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
    }
    void TearDown() override {
        RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::Wide(root_)), ec);
    }

    std::string configPath() const { return fs::Join(fs::Join(roaming_, "Bexo"), "config.json"); }
    std::string lnkPath() const { return fs::Join(roaming_, "Microsoft\\Windows\\Start Menu\\Programs\\Bexo.lnk"); }

    RunOutput bexo(const std::string& exe, const std::string& args, bool withLocal = true) {
        return runWithEnv(L"\"" + win::Wide(exe) + L"\" " + win::Wide(args),
                          {{L"LOCALAPPDATA", withLocal ? win::Wide(local_) : L""}, {L"APPDATA", win::Wide(roaming_)}},
                          fs::Join(root_, "log.txt"));
    }

    RunValueGuard runValue_;
    std::string root_, local_, roaming_;
};

TEST_F(InstallerForReal, InstallRefreshAndUninstall) {
    const std::string dir = fs::Join(local_, "Bexo");
    const std::string target = fs::Join(dir, "Bexo.exe");
    RunOutput r = bexo(ExePath(), "--install --quiet");
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.err, "");

    const auto size = std::filesystem::file_size(std::filesystem::path(win::Wide(target)));
    EXPECT_EQ(size, std::filesystem::file_size(std::filesystem::path(win::Wide(ExePath()))));

    auto link = readLink(lnkPath());
    ASSERT_TRUE(link) << "no readable shortcut at " << lnkPath();
    EXPECT_EQ(_wcsicmp(link->target.c_str(), win::Wide(target).c_str()), 0) << win::Narrow(link->target);
    EXPECT_EQ(win::Narrow(link->workdir), dir);
    EXPECT_EQ(win::Narrow(link->description), "Bexo - Wireless Battery Monitor");
    EXPECT_EQ(win::Narrow(link->icon), target);
    EXPECT_EQ(link->iconIndex, 0);

    const std::wstring wt = win::Wide(target);
    const std::pair<const wchar_t*, std::wstring> texts[] = {
        {L"DisplayName", L"Bexo"},
        {L"DisplayVersion", L"1.0.0"},
        {L"Publisher", L"Bexo"},
        {L"DisplayIcon", wt + L",0"},
        {L"InstallLocation", win::Wide(dir)},
        {L"UninstallString", L"\"" + wt + L"\" --uninstall"},
        {L"QuietUninstallString", L"\"" + wt + L"\" --uninstall --quiet"},
    };
    for (const auto& [name, want] : texts) {
        auto v = readValue(kUninstallKey, name);
        ASSERT_TRUE(v) << win::Narrow(name);
        EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ)) << win::Narrow(name);
        EXPECT_EQ(v->text, want) << win::Narrow(name);
    }
    const std::pair<const wchar_t*, DWORD> numbers[] = {
        {L"NoModify", 1}, {L"NoRepair", 1}, {L"EstimatedSize", static_cast<DWORD>((size + 1023) / 1024)}};
    for (const auto& [name, want] : numbers) {
        auto v = readValue(kUninstallKey, name);
        ASSERT_TRUE(v) << win::Narrow(name);
        EXPECT_EQ(v->type, static_cast<DWORD>(REG_DWORD)) << win::Narrow(name);
        EXPECT_EQ(v->number, want) << win::Narrow(name);
    }
    auto run = readValue(kRunKey, L"Bexo");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(run->text, L"\"" + wt + L"\"");

    // A second install from the installed copy brings back what went missing.
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
    ASSERT_TRUE(fs::Remove(lnkPath()));
    r = bexo(target, "--install --quiet");
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(readLink(lnkPath()));
    EXPECT_TRUE(readValue(kUninstallKey, L"QuietUninstallString"));
    EXPECT_TRUE(readValue(kRunKey, L"Bexo"));

    // Uninstalling from another copy removes it all at once; the settings stay.
    r = bexo(ExePath(), "--uninstall --quiet");
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_FALSE(fs::Exists(dir));
    EXPECT_FALSE(fs::Exists(lnkPath()));
    EXPECT_FALSE(readValue(kUninstallKey, L"DisplayName"));
    EXPECT_FALSE(readValue(kRunKey, L"Bexo"));
    EXPECT_TRUE(fs::Exists(configPath()));
}

TEST_F(InstallerForReal, WithoutLocalAppDataTheUninstallKeepsTheSettingsBesideIt) {
    // The program then lives in the configuration folder, beside config.json and state.json.
    const std::string dir = fs::Join(roaming_, "Bexo");
    const std::string target = fs::Join(dir, "Bexo.exe");
    ASSERT_TRUE(fs::WriteFile(fs::Join(dir, "state.json"), "{}"));
    RunOutput r = bexo(ExePath(), "--install --quiet", false);
    ASSERT_EQ(r.status, 0u) << r.err;
    ASSERT_TRUE(fs::Exists(target));
    auto location = readValue(kUninstallKey, L"InstallLocation");
    ASSERT_TRUE(location);
    EXPECT_EQ(win::Narrow(location->text), dir);

    // From the installed copy the removal waits for the process to end, then takes only our files.
    r = bexo(target, "--uninstall --quiet", false);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(waitUntilGone(target));
    EXPECT_TRUE(fs::Exists(configPath()));
    EXPECT_TRUE(fs::Exists(fs::Join(dir, "state.json")));
    EXPECT_FALSE(readValue(kUninstallKey, L"DisplayName"));
}

// On a loaded machine the uninstalling process (or whatever else holds its executable) can outlast the
// removal's first try by seconds: the removal tries again until the executable can go.
TEST_F(InstallerForReal, TheDelayedRemovalWaitsForAnExecutableHeldLonger) {
    const std::string dir = fs::Join(local_, "Bexo");
    const std::string target = fs::Join(dir, "Bexo.exe");
    RunOutput r = bexo(ExePath(), "--install --quiet");
    ASSERT_EQ(r.status, 0u) << r.err;
    ASSERT_TRUE(fs::WriteFile(fs::Join(dir, "status.json"), "{}"));
    // A second process of the installed copy, held before it runs a line of ours, keeps the executable
    // mapped for five seconds after the uninstall returns (Wine's PowerShell stub does not stop it).
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string failed;
    ASSERT_TRUE(StartProcess(L"\"" + win::Wide(target) + L"\" --quit", FALSE, CREATE_SUSPENDED, nullptr, nullptr, si,
                             pi, &failed))
        << failed;
    r = bexo(target, "--uninstall --quiet");
    Sleep(5000);
    const bool heldThrough = fs::Exists(target);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(heldThrough);
    EXPECT_TRUE(waitUntilGone(dir)) << "the folder stays";
    EXPECT_TRUE(fs::Exists(configPath()));
}

TEST_F(InstallerForReal, ALockedTargetIsRetriedAndTheOldFileStays) {
    const std::string dir = fs::Join(local_, "Bexo");
    const std::string target = fs::Join(dir, "Bexo.exe");
    ASSERT_TRUE(fs::CreateDirectories(dir));
    ASSERT_TRUE(fs::WriteFile(target, "the old program"));
    // Held open without delete sharing, as a running copy holds its executable.
    HANDLE h = CreateFileW(win::Wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    RunOutput r = bexo(ExePath(), "--install --quiet");
    CloseHandle(h);
    EXPECT_EQ(r.status, 1u);
    const std::string want = "Install error: failed to copy Bexo.exe to " + target + ": rename ";
    EXPECT_EQ(r.err.substr(0, want.size()), want) << r.err;
    EXPECT_EQ(fs::ReadFile(target).value_or(""), "the old program");
    EXPECT_FALSE(fs::Exists(target + ".new"));
    EXPECT_FALSE(readValue(kUninstallKey, L"DisplayName"));
}

// cmd expands %NAME% even inside quotes and reads & ^ ! ( ) itself; PowerShell reads [ ] as a pattern.
// The delayed removal must take our files (and the temporary files of killed writers) out of a folder
// under any such name, and leave the user's.
TEST(InstallerOddPaths, TheDelayedRemovalWorksUnderAnyFolderName) {
    const char* const names[] = {"O'Neil", "a&b", "a^b", "a%PATH%b", "a!PATH!b", "[x](y)", "電池", "\U0001F50B"};
    struct Case {
        std::string root, dir, target;
    };
    std::vector<Case> cases;
    for (const char* name : names) {
        Case c;
        c.root = fs::Join(fs::Join(TempDir(), "bexo odd"), name);
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(win::Wide(c.root)), ec);
        const std::string local = fs::Join(c.root, "Local"), roaming = fs::Join(c.root, "Roaming");
        ASSERT_TRUE(fs::CreateDirectories(local)) << name;
        ASSERT_TRUE(fs::CreateDirectories(fs::Join(roaming, "Bexo"))) << name;
        ASSERT_TRUE(fs::WriteFile(fs::Join(fs::Join(roaming, "Bexo"), "config.json"), "{}")) << name;
        c.dir = fs::Join(local, "Bexo");
        c.target = fs::Join(c.dir, "Bexo.exe");
        const std::map<std::wstring, std::wstring> env{{L"LOCALAPPDATA", win::Wide(local)},
                                                       {L"APPDATA", win::Wide(roaming)}};
        RunValueGuard runValue;
        RunOutput r =
            runWithEnv(L"\"" + win::Wide(ExePath()) + L"\" --install --quiet", env, fs::Join(c.root, "log.txt"));
        ASSERT_EQ(r.status, 0u) << name << ": " << r.err;
        ASSERT_TRUE(fs::Exists(c.target)) << name;
        // What a tray application left: its status file, and the temporary file of a writer killed
        // before its rename.
        ASSERT_TRUE(fs::WriteFile(fs::Join(c.dir, "status.json"), "{}"));
        ASSERT_TRUE(fs::WriteFile(fs::Join(c.dir, "status.json.999999-3.tmp"), "{"));
        r = runWithEnv(L"\"" + win::Wide(c.target) + L"\" --uninstall --quiet", env, fs::Join(c.root, "log.txt"));
        ASSERT_EQ(r.status, 0u) << name << ": " << r.err;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        EXPECT_TRUE(waitUntilGone(c.dir)) << c.root << ": the folder stays";
        EXPECT_FALSE(fs::Exists(c.target)) << c.root;
        EXPECT_TRUE(fs::Exists(fs::Join(fs::Join(fs::Join(c.root, "Roaming"), "Bexo"), "config.json"))) << c.root;
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(win::Wide(fs::Join(TempDir(), "bexo odd"))), ec);
}

// The helpers (PowerShell to stop other instances, cmd and ping for the delayed removal) are started
// by their paths under the system folder: stand-ins beside the program or in the current folder, as a
// Downloads folder may hold, never run.
TEST(InstallerOddPaths, StandInsBesideTheProgramOrInTheCurrentFolderNeverRun) {
    const char* standin = std::getenv("BEXO_STANDIN");
    ASSERT_TRUE(standin) << "the build names the stand-in";
    const std::string root = fs::Join(TempDir(), "bexo planted");
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(win::Wide(root)), ec);
    const std::string downloads = fs::Join(root, "Downloads"), cwd = fs::Join(root, "cwd");
    const std::string local = fs::Join(root, "Local"), roaming = fs::Join(root, "Roaming");
    for (const std::string& d : {downloads, cwd, local, roaming})
        ASSERT_TRUE(fs::CreateDirectories(d));
    std::vector<std::string> planted;
    auto plant = [&](const std::string& dir) {
        for (const char* name : {"powershell.exe", "cmd.exe", "ping.exe"}) {
            const std::string to = fs::Join(dir, name);
            ASSERT_TRUE(CopyFileW(win::Wide(standin).c_str(), win::Wide(to).c_str(), FALSE)) << to;
            planted.push_back(to);
        }
    };
    plant(downloads);
    plant(cwd);
    const std::string exe = fs::Join(downloads, "Bexo.exe");
    ASSERT_TRUE(CopyFileW(win::Wide(ExePath()).c_str(), win::Wide(exe).c_str(), FALSE));

    const std::map<std::wstring, std::wstring> env{{L"LOCALAPPDATA", win::Wide(local)},
                                                   {L"APPDATA", win::Wide(roaming)}};
    RunValueGuard runValue;
    RunOutput r = runWithEnv(L"\"" + win::Wide(exe) + L"\" --install --quiet", env, fs::Join(root, "log.txt"), cwd);
    ASSERT_EQ(r.status, 0u) << r.err;
    const std::string target = fs::Join(fs::Join(local, "Bexo"), "Bexo.exe");
    ASSERT_TRUE(fs::Exists(target));
    // From the installed copy, with stand-ins beside it too: the removal runs later, through cmd.
    plant(fs::Join(local, "Bexo"));
    r = runWithEnv(L"\"" + win::Wide(target) + L"\" --uninstall --quiet", env, fs::Join(root, "log.txt"), cwd);
    ASSERT_EQ(r.status, 0u) << r.err;
    EXPECT_TRUE(waitUntilGone(target)) << "the real cmd removed the program";
    for (const std::string& p : planted)
        EXPECT_FALSE(fs::Exists(p + ".ran")) << p << " ran";
    RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
    std::filesystem::remove_all(std::filesystem::path(win::Wide(root)), ec);
}

TEST(AutostartForReal, OnOffAndQuotedPathInTheRunKey) {
    RunValueGuard guard;
    reg::UserRegistry& registry = reg::CurrentUser();
    const std::string path = "C:\\Program Files\\Bexo Test\\Bexo.exe";
    ASSERT_TRUE(autostart::SetEnabledForPath(registry, path, false));
    EXPECT_FALSE(autostart::IsEnabled(registry));
    ASSERT_TRUE(autostart::SetEnabledForPath(registry, path, false));  // already off
    ASSERT_TRUE(autostart::SetEnabledForPath(registry, path, true));
    EXPECT_TRUE(autostart::IsEnabled(registry));
    auto v = readValue(kRunKey, L"Bexo");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(win::Narrow(v->text), "\"" + path + "\"");
    ASSERT_TRUE(autostart::SetEnabledForPath(registry, path, false));
    EXPECT_FALSE(readValue(kRunKey, L"Bexo"));

    // The running program's own path, as the system reports it.
    ASSERT_TRUE(autostart::SetEnabled(true));
    EXPECT_TRUE(autostart::IsEnabled());
    v = readValue(kRunKey, L"Bexo");
    ASSERT_TRUE(v);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(v->text, L"\"" + std::wstring(self) + L"\"");
    ASSERT_TRUE(autostart::SetEnabled(false));
    EXPECT_FALSE(autostart::IsEnabled());
}

}  // namespace
}  // namespace bexo::wintest
