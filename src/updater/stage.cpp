#include "updater/stage.h"

#include "base/env.h"
#include "base/file.h"
#include "base/format.h"
#include "base/process_id.h"
#include "updater/launch.h"

namespace bexo::updater {
namespace {

// Waits up to 40 × 250 ms for the old process to go, then carries on regardless.
std::string waitForExit(long pid) {
    return Sprintf(
        "$p = %d; for ($i = 0; $i -lt 40; $i++) { if (-not (Get-Process -Id $p -ErrorAction SilentlyContinue)) "
        "{ break }; Start-Sleep -Milliseconds 250 }; ",
        pid);
}

std::vector<std::string> scriptArgs(const std::string& script) {
    return {"-NoProfile", "-WindowStyle", "Hidden", "-Command", script};
}

}  // namespace

std::string psQuote(std::string_view s) {
    // PowerShell also ends a single-quoted string at the typographic single quotes (U+2018 to U+201B),
    // so those are doubled as well; a name like O’Brien in a path stays inside the literal.
    std::string out = "'";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\'') {
            out += "''";
        } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(s[i + 2]) >= 0x98 && static_cast<unsigned char>(s[i + 2]) <= 0x9B) {
            out.append(s.substr(i, 3));
            out.append(s.substr(i, 3));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '\'';
    return out;
}

// Starts what is at $dst with its own folder as the working folder. PowerShell's cmdlets read a path
// as a wildcard pattern unless it goes to -LiteralPath, which Start-Process and Move-Item's destination
// lack: a folder named "Bexo [old]" would break them, so .NET does those steps.
constexpr const char* kStartTarget =
    "if (Test-Path -LiteralPath $dst) { $si = New-Object System.Diagnostics.ProcessStartInfo; $si.FileName = $dst; "
    "$si.WorkingDirectory = [System.IO.Path]::GetDirectoryName($dst); $si.UseShellExecute = $false; "
    "[void][System.Diagnostics.Process]::Start($si) }";

std::string exeSwapScript(long pid, const std::string& staged, const std::string& target) {
    // The old executable becomes the backup until the new one is in place, and comes back when the
    // move fails; whatever ends up in place is started.
    return waitForExit(pid) +
           Sprintf(
               "$src = %s; $dst = %s; $bak = %s; "
               "try { Remove-Item -LiteralPath $bak -Force -ErrorAction SilentlyContinue; "
               "if (Test-Path -LiteralPath $dst) { [System.IO.File]::Move($dst, $bak) }; "
               "[System.IO.File]::Move($src, $dst); "
               "Remove-Item -LiteralPath $bak -Force -ErrorAction SilentlyContinue } "
               "catch { if (-not (Test-Path -LiteralPath $dst) -and (Test-Path -LiteralPath $bak)) "
               "{ try { [System.IO.File]::Move($bak, $dst) } catch { } } }; ",
               psQuote(staged), psQuote(target), psQuote(target + ".bak")) +
           kStartTarget;
}

std::string msiScript(long pid, const std::string& package, const std::string& target, const std::string& systemDir) {
    // msiexec needs the package path in double quotes; [char]34 keeps the script free of them.
    return waitForExit(pid) +
           Sprintf(
               "$pkg = %s; $dst = %s; $msi = %s; $q = [char]34; "
               "$mi = New-Object System.Diagnostics.ProcessStartInfo; $mi.FileName = $msi; "
               "$mi.Arguments = '/i ' + $q + $pkg + $q + ' /qn /norestart'; $mi.UseShellExecute = $false; "
               "$mi.CreateNoWindow = $true; $mp = [System.Diagnostics.Process]::Start($mi); $mp.WaitForExit(); "
               "Remove-Item -LiteralPath $pkg -Force -ErrorAction SilentlyContinue; ",
               psQuote(package), psQuote(target), psQuote(launch::HelperPath(systemDir, "msiexec"))) +
           kStartTarget;
}

Status spawnExeSwapHelper(const StageDeps& deps, long pid, const std::string& staged, const std::string& target) {
    return deps.StartHidden("powershell", scriptArgs(exeSwapScript(pid, staged, target)));
}

Status spawnMSIHelper(const StageDeps& deps, long pid, const std::string& package, const std::string& target) {
    if (deps.SystemDir.empty()) return Fail("start msiexec: the system folder is not known");
    return deps.StartHidden("powershell", scriptArgs(msiScript(pid, package, target, deps.SystemDir)));
}

Status StageAndLaunchUpdate(const Context& ctx, const ReleaseInfo* rel, const Progress& progress,
                            const StageDeps& deps) {
    if (!rel) return Fail("nil release");
    auto target = deps.ExecutablePath();
    if (!target) return Fail(Errorf("resolve executable: %w", target.error()));
    const long pid = deps.ProcessID;

    // An executable asset is preferred; the package only when it is signed and the executable is not.
    const bool exe = !rel->ExeURL.empty() && !rel->ChecksumURL.empty();
    const bool msi = !rel->MSIURL.empty() && !rel->MSIChecksumURL.empty();
    if (exe && (!rel->SignatureURL.empty() || !msi || rel->MSISignatureURL.empty())) {
        // Checked against its checksum file and then against the release key: whoever can publish a
        // release, or swap its files, cannot make us run a program that key did not sign.
        auto data =
            DownloadSigned(ctx, *deps.Http, rel->ExeURL, rel->ChecksumURL, rel->SignatureURL, deps.PublicKey, progress);
        if (!data) return Fail(data.error());
        // Beside the program when its folder is writable, else in the temporary folder.
        std::string staged = *target + ".update";
        if (!deps.WriteFile(staged, *data)) {
            staged = fs::Join(deps.TempDir, "Bexo.exe.update");
            if (auto st = deps.WriteFile(staged, *data); !st)
                return Fail(Errorf("stage update binary: %w", st.error()));
        }
        return spawnExeSwapHelper(deps, pid, staged, *target);
    }
    if (msi) {
        auto data = DownloadSigned(ctx, *deps.Http, rel->MSIURL, rel->MSIChecksumURL, rel->MSISignatureURL,
                                   deps.PublicKey, progress);
        if (!data) return Fail(data.error());
        const std::string pkg = fs::Join(deps.TempDir, "Bexo-Setup-update.msi");
        if (auto st = deps.WriteFile(pkg, *data); !st) return Fail(Errorf("stage update msi: %w", st.error()));
        return spawnMSIHelper(deps, pid, pkg, *target);
    }
    return Fail("no downloadable update asset found");
}

StageDeps PlatformStageDeps(HttpClient& http) {
    StageDeps d;
    d.Http = &http;
    d.ExecutablePath = [] { return launch::ExecutablePath(); };
    d.ProcessID = CurrentProcessID();
    d.TempDir = TempDir();
    if (auto sys = launch::SystemDir()) d.SystemDir = *sys;
    d.PublicKey = UpdatePublicKey();
    d.WriteFile = [](const std::string& path, std::string_view data) { return fs::WriteFile(path, data); };
    d.StartHidden = [](const std::string& program, const std::vector<std::string>& args) {
        return launch::StartHidden(program, args);
    };
    return d;
}

}  // namespace bexo::updater
