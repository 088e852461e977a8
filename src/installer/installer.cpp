#include "installer/installer.h"

#include "autostart/autostart.h"
#include "base/file.h"
#include "base/format.h"
#include "base/unicode.h"
#include "i18n/i18n.h"
#include "updater/launch.h"

namespace bexo::installer {
namespace {

constexpr unsigned kIconInformation = 0x40;
constexpr unsigned kYesNoQuestion = 0x24;
constexpr int kIDYes = 6;
constexpr int kCopyAttempts = 6;
constexpr std::chrono::milliseconds kCopyRetryWait{250};
// The delayed removal's tries, about a second apart.
constexpr int kRemovalTries = 60;

std::string join(std::string_view dir, std::string_view name) {
    return fs::Join(dir, name);
}

std::string cleanPath(std::string_view p) {
    std::vector<std::string> parts;
    std::string cur;
    const bool rooted = !p.empty() && (p[0] == '\\' || p[0] == '/');
    auto flush = [&] {
        if (cur.empty() || cur == ".") {
        } else if (cur == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else {
            parts.push_back(cur);
        }
        cur.clear();
    };
    for (char c : p) {
        if (c == '\\' || c == '/')
            flush();
        else
            cur += c;
    }
    flush();
    std::string out = rooted ? "\\" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "\\" : "") + parts[i];
    return out;
}

void stopOtherBexoProcesses(const Platform& p) {
    // Its result does not matter: an instance that survives is met by the copy's retries.
    (void)p.RunHiddenAndWait("powershell",
                             {"-NoProfile", "-WindowStyle", "Hidden", "-Command", stopProcessesScript(p.ProcessID)});
    p.Sleep(std::chrono::milliseconds(200));
}

bool runningFromInstallDir(const Platform& p) {
    auto exe = p.ExecutablePath();
    return exe && samePath(*exe, TargetExePathFor(p));
}

}  // namespace

bool samePath(std::string_view a, std::string_view b) {
    return unicode::ToLower(cleanPath(a)) == unicode::ToLower(cleanPath(b));
}

std::string InstallDirFor(const Platform& p) {
    return join(p.LocalAppData.empty() ? p.AppData : p.LocalAppData, "Bexo");
}

std::string TargetExePathFor(const Platform& p) {
    return join(InstallDirFor(p), "Bexo.exe");
}

std::string StartMenuShortcutPathFor(const Platform& p) {
    const std::string base = p.AppData.empty() ? p.LocalAppData : p.AppData;
    return join(join(join(join(join(base, "Microsoft"), "Windows"), "Start Menu"), "Programs"), "Bexo.lnk");
}

uint32_t estimatedSizeKiB(std::optional<uint64_t> bytes) {
    if (!bytes) return 2500;
    return static_cast<uint32_t>((*bytes + 1023) / 1024);
}

std::vector<reg::Value> uninstallValues(const std::string& dir, const std::string& exe, uint32_t sizeKiB) {
    using reg::Value;
    return {
        Value::Str("DisplayName", "Bexo"),
        Value::Str("DisplayVersion", "1.0.0"),
        Value::Str("Publisher", "Bexo"),
        Value::Str("DisplayIcon", exe + ",0"),
        Value::Str("InstallLocation", dir),
        Value::Str("UninstallString", "\"" + exe + "\" --uninstall"),
        Value::Str("QuietUninstallString", "\"" + exe + "\" --uninstall --quiet"),
        Value::Dword("NoModify", 1),
        Value::Dword("NoRepair", 1),
        Value::Dword("EstimatedSize", sizeKiB),
    };
}

std::string stopProcessesScript(long pid) {
    return Sprintf(
        "Get-Process -Name Bexo -ErrorAction SilentlyContinue | Where-Object { $_.Id -ne %d } | Stop-Process -Force "
        "-ErrorAction SilentlyContinue",
        pid);
}

const std::vector<std::string>& ownFiles() {
    // The executable, its copy and update leftovers, the status file and the toast icon.
    static const std::vector<std::string> files{"Bexo.exe",     "Bexo.exe.new", "Bexo.exe.update",
                                                "Bexo.exe.bak", "status.json",  "bexo-toast.png"};
    return files;
}

bool isOwnFile(std::string_view name) {
    for (const std::string& f : ownFiles()) {
        if (unicode::ToLower(name) == unicode::ToLower(f) || fs::TemporaryWriter(name, f)) return true;
    }
    return false;
}

std::string dirRemovalCommand(const std::string& dir, const std::string& systemDir) {
    // While the executable is still there, wait about a second (two local pings) and delete our own files
    // (with the temporary files of killed writers): this process, or anything else holding the executable
    // on a loaded machine, may take seconds to let go, and a single try would leave the program behind
    // for good. After at most a minute of tries, one more delete for what an absent executable left, and
    // the folder only if that left it empty (rmdir without /S refuses a folder with anything else in it,
    // such as the user's settings). The folder's own name is ours ("Bexo"), and the names are relative to
    // the working folder, so no part of the user's path is ever read by cmd.
    const std::string leaf = fs::BaseName(dir);
    std::string del = "del /F /Q";
    for (const std::string& f : ownFiles())
        del += " \"" + join(leaf, f) + "\" \"" + join(leaf, f + ".*-*.tmp") + "\"";
    del += " >nul 2>&1";
    const std::string ping = "\"" + launch::HelperPath(systemDir, "ping") + "\" 127.0.0.1 -n 2 >nul";
    // The loop and its test stand in brackets of their own: Wine's cmd otherwise runs what follows the
    // loop inside it, or skips a bare "if" as its body.
    return "(for /L %i in (1,1," + std::to_string(kRemovalTries) + ") do (if exist \"" +
           join(leaf, ownFiles().front()) + "\" (" + ping + " & " + del + "))) & " + del + " & rmdir \"" + leaf +
           "\" >nul 2>&1";
}

void removeOwnFiles(const std::string& dir) {
    if (auto names = fs::ListDir(dir)) {
        for (const std::string& name : *names)
            if (isOwnFile(name)) (void)fs::Remove(join(dir, name));
    }
    // Anything else left there (the user's settings, when the folders coincide) keeps the folder.
    (void)fs::RemoveEmptyDir(dir);
}

// The shell may still hold a shortcut it has just seen made (Wine's menu builder reads every new one;
// on Windows the indexer does), and a removal then fails with a sharing violation: try again for a
// moment rather than leave the Start Menu entry of a removed program behind.
void removeShortcut(const Platform& p) {
    const std::string lnk = StartMenuShortcutPathFor(p);
    for (int attempt = 0; attempt < kCopyAttempts && fs::Exists(lnk); ++attempt) {
        if (attempt > 0 && p.Sleep) p.Sleep(kCopyRetryWait);
        (void)fs::Remove(lnk);
    }
}

Status copyFileAtomic(const std::string& source, const std::string& target,
                      const std::function<void(std::chrono::milliseconds)>& sleep,
                      const std::function<Status(const std::string&, const std::string&)>& rename) {
    const std::string next = target + ".new";
    auto data = fs::ReadFile(source);
    if (!data) return Fail(data.error());
    if (auto st = fs::WriteFile(next, *data); !st) {
        (void)fs::Remove(next);
        return st;
    }
    // A move that replaces the old file in one step: if it never succeeds, the old one is still there.
    Status last;
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        if (attempt > 0) sleep(kCopyRetryWait);
        last = rename(next, target);
        if (last) return {};
    }
    (void)fs::Remove(next);
    return last;
}

Status Install(const Platform& p, bool quiet) {
    auto exe = p.ExecutablePath();
    if (!exe) return Fail(Errorf("failed to resolve executable: %w", exe.error()));
    if (p.LocalAppData.empty() && p.AppData.empty())
        return Fail("failed to resolve install folder: %LocalAppData% and %AppData% are not defined");
    const std::string dir = InstallDirFor(p);
    const std::string target = TargetExePathFor(p);
    if (auto st = fs::CreateDirectories(dir); !st) return Fail(Errorf("failed to create %s: %w", dir, st.error()));

    if (!samePath(*exe, target)) {
        stopOtherBexoProcesses(p);
        const auto rename = [](const std::string& from, const std::string& to) { return fs::Rename(from, to); };
        if (auto st = copyFileAtomic(*exe, target, p.Sleep, rename); !st)
            return Fail(Errorf("failed to copy Bexo.exe to %s: %w", target, st.error()));
    }

    const auto cat = i18n::T();
    const std::string lnk = StartMenuShortcutPathFor(p);
    (void)fs::CreateDirectories(fs::Dir(lnk));
    if (auto st = p.CreateShortcut({lnk, target, dir, target, std::string(cat.AppTitle)}); !st)
        return Fail(Errorf("failed to create Start Menu shortcut: %w", st.error()));

    if (auto st = p.Registry->CreateWithValues(UninstallKey,
                                               uninstallValues(dir, target, estimatedSizeKiB(fs::FileSize(target))));
        !st)
        return Fail(Errorf("failed to register uninstall entry: %w", st.error()));

    (void)autostart::SetEnabledForPath(*p.Registry, target, true);

    if (!quiet) p.MessageBox(cat.InstalledTitle, Sprintf(cat.InstalledBody, target), kIconInformation);
    return {};
}

Status Uninstall(const Platform& p, bool quiet) {
    const auto cat = i18n::T();
    if (!quiet && p.MessageBox(cat.UninstallConfirmTitle, cat.UninstallConfirmBody, kYesNoQuestion) != kIDYes)
        return {};
    // Without either folder there is nothing of ours to find (and no relative path to guess at).
    if (p.LocalAppData.empty() && p.AppData.empty()) return {};
    const std::string dir = InstallDirFor(p);
    (void)autostart::SetEnabledForPath(*p.Registry, TargetExePathFor(p), false);
    (void)p.Registry->DeleteKey(UninstallKey);
    removeShortcut(p);
    stopOtherBexoProcesses(p);
    if (runningFromInstallDir(p))
        (void)p.StartHiddenCmd(dirRemovalCommand(dir, p.SystemDir), fs::Dir(dir));
    else
        removeOwnFiles(dir);
    if (!quiet) p.MessageBox(cat.UninstalledTitle, cat.UninstalledBody, kIconInformation);
    return {};
}

Status Install(bool quiet) {
    auto p = PlatformInstaller();
    if (!p) return Fail(p.error());
    return Install(*p, quiet);
}

Status Uninstall(bool quiet) {
    auto p = PlatformInstaller();
    if (!p) return Fail(p.error());
    return Uninstall(*p, quiet);
}

std::string InstallDir() {
    auto p = PlatformInstaller();
    return p ? InstallDirFor(*p) : std::string();
}

std::string TargetExePath() {
    auto p = PlatformInstaller();
    return p ? TargetExePathFor(*p) : std::string();
}

std::string StartMenuShortcutPath() {
    auto p = PlatformInstaller();
    return p ? StartMenuShortcutPathFor(*p) : std::string();
}

bool IsInstalled() {
    const std::string t = TargetExePath();
    return !t.empty() && fs::Exists(t);
}

bool IsRunningFromInstallDir() {
    auto p = PlatformInstaller();
    return p && runningFromInstallDir(*p);
}

}  // namespace bexo::installer
