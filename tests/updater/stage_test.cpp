#include "updater/stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "base/file.h"
#include "updater/fake_http.h"
#include "updater/launch.h"
#include "updater/sha256.h"
#include "updater/signature.h"
#include "updater/test_key.h"

namespace bexo::test {
namespace {

using updater::psQuote;

TEST(HelperPath, SystemProgramsByTheirPathUnderTheSystemFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"powershell", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
        {"cmd", "C:\\Windows\\System32\\cmd.exe"},
        {"msiexec", "C:\\Windows\\System32\\msiexec.exe"},
        {"PING.EXE", "C:\\Windows\\System32\\PING.EXE"},
        {"C:\\Users\\a b\\AppData\\Local\\Bexo\\Bexo.exe", "C:\\Users\\a b\\AppData\\Local\\Bexo\\Bexo.exe"},
        {"\\\\server\\share\\Bexo.exe", "\\\\server\\share\\Bexo.exe"},
    };
    for (const auto& [program, want] : cases) {
        EXPECT_EQ(launch::HelperPath("C:\\Windows\\System32", program), want) << program;
        EXPECT_EQ(launch::HelperPath("C:\\Windows\\System32\\", program), want) << program;
    }
}

TEST(PsQuote, SingleQuotedWithQuotesDoubled) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", "''"},
        {"C:\\Program Files\\Bexo.exe", "'C:\\Program Files\\Bexo.exe'"},
        {"C:\\Users\\O'Neil\\x", "'C:\\Users\\O''Neil\\x'"},
        {"''", "''''''"},
        {"$env:TEMP `n \"q\"", "'$env:TEMP `n \"q\"'"},  // nothing expands inside single quotes
        // PowerShell ends a literal at typographic single quotes too.
        {"C:\\Users\\O\u2019Brien", "'C:\\Users\\O\u2019\u2019Brien'"},
        {"\u2018a\u201B", "'\u2018\u2018a\u201B\u201B'"},
        {"\u201Cdouble\u201D", "'\u201Cdouble\u201D'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psQuote(c.in), c.want) << c.in;
}

const std::string kTarget = "C:\\Users\\Ann O'Hara\\AppData\\Local\\Bexo\\Bexo.exe";
const std::string kWait =
    "$p = 4242; for ($i = 0; $i -lt 40; $i++) { if (-not (Get-Process -Id $p -ErrorAction SilentlyContinue)) "
    "{ break }; Start-Sleep -Milliseconds 250 }; ";

const std::string kStartTarget =
    "if (Test-Path -LiteralPath $dst) { $si = New-Object System.Diagnostics.ProcessStartInfo; $si.FileName = $dst; "
    "$si.WorkingDirectory = [System.IO.Path]::GetDirectoryName($dst); $si.UseShellExecute = $false; "
    "[void][System.Diagnostics.Process]::Start($si) }";

TEST(HandOverScripts, ExactTextsWithAnApostropheAndABlankInThePath) {
    EXPECT_EQ(updater::exeSwapScript(4242, kTarget + ".update", kTarget),
              kWait +
                  "$src = 'C:\\Users\\Ann O''Hara\\AppData\\Local\\Bexo\\Bexo.exe.update'; "
                  "$dst = 'C:\\Users\\Ann O''Hara\\AppData\\Local\\Bexo\\Bexo.exe'; "
                  "$bak = 'C:\\Users\\Ann O''Hara\\AppData\\Local\\Bexo\\Bexo.exe.bak'; "
                  "try { Remove-Item -LiteralPath $bak -Force -ErrorAction SilentlyContinue; "
                  "if (Test-Path -LiteralPath $dst) { [System.IO.File]::Move($dst, $bak) }; "
                  "[System.IO.File]::Move($src, $dst); "
                  "Remove-Item -LiteralPath $bak -Force -ErrorAction SilentlyContinue } "
                  "catch { if (-not (Test-Path -LiteralPath $dst) -and (Test-Path -LiteralPath $bak)) "
                  "{ try { [System.IO.File]::Move($bak, $dst) } catch { } } }; " +
                  kStartTarget);
    EXPECT_EQ(updater::msiScript(4242, "C:\\Temp\\it's\\Bexo-Setup-update.msi", kTarget, "C:\\Windows\\System32"),
              kWait +
                  "$pkg = 'C:\\Temp\\it''s\\Bexo-Setup-update.msi'; "
                  "$dst = 'C:\\Users\\Ann O''Hara\\AppData\\Local\\Bexo\\Bexo.exe'; "
                  "$msi = 'C:\\Windows\\System32\\msiexec.exe'; $q = [char]34; "
                  "$mi = New-Object System.Diagnostics.ProcessStartInfo; $mi.FileName = $msi; "
                  "$mi.Arguments = '/i ' + $q + $pkg + $q + ' /qn /norestart'; $mi.UseShellExecute = $false; "
                  "$mi.CreateNoWindow = $true; $mp = [System.Diagnostics.Process]::Start($mi); $mp.WaitForExit(); "
                  "Remove-Item -LiteralPath $pkg -Force -ErrorAction SilentlyContinue; " +
                  kStartTarget);
}

// PowerShell reads a path as a wildcard pattern ("Bexo [old]" matches neither itself nor anything) in
// every parameter but -LiteralPath, so paths go only there or to .NET.
TEST(HandOverScripts, PathsGoOnlyWhereWildcardsAreNotRead) {
    const std::string target = "C:\\Users\\x\\Bexo [old]\\Bexo.exe";
    for (const std::string& script : {updater::exeSwapScript(1, target + ".update", target),
                                      updater::msiScript(1, "C:\\T [1]\\p.msi", target, "C:\\W")}) {
        for (const char* patterned : {" -Path ", "-Destination", "-FilePath", "Start-Process", "Set-Location"})
            EXPECT_EQ(script.find(patterned), std::string::npos) << patterned << " in " << script;
        for (const char* cmdlet : {"Test-Path ", "Remove-Item "}) {
            for (size_t at = script.find(cmdlet); at != std::string::npos; at = script.find(cmdlet, at + 1))
                EXPECT_EQ(script.compare(at + std::strlen(cmdlet), 12, "-LiteralPath"), 0) << script.substr(at, 40);
        }
    }
}

// A system that records what would be written and started, built with the public key of a key made here.
struct FakeSystem {
    inline static const TestKey key;
    FakeHttp http;
    std::map<std::string, std::string> written;
    std::set<std::string> readOnly;
    std::vector<std::vector<std::string>> started;  // program, then arguments
    updater::StageDeps deps;
    std::vector<int> progress;

    FakeSystem() {
        deps.Http = &http;
        deps.ExecutablePath = [] { return Result<std::string>(kTarget); };
        deps.ProcessID = 4242;
        deps.TempDir = "C:\\Temp";
        deps.SystemDir = "C:\\Windows\\System32";
        deps.PublicKey = key.publicKey;
        deps.WriteFile = [this](const std::string& path, std::string_view data) -> Status {
            if (readOnly.count(path)) return Fail("open " + path + ": access denied");
            written[path] = std::string(data);
            return {};
        };
        deps.StartHidden = [this](const std::string& program, const std::vector<std::string>& args) -> Status {
            std::vector<std::string> line{program};
            line.insert(line.end(), args.begin(), args.end());
            started.push_back(line);
            return {};
        };
    }
    void serve(const std::string& url, const std::string& body) {
        http.Responses[url].Body = body;
        http.Responses[url + ".sha256"].Body = updater::Sha256Hex(body).value() + "  file\n";
        http.Responses[url + ".sig"].Body = key.signatureFile(body);
    }
    Status run(const updater::ReleaseInfo* rel) {
        return updater::StageAndLaunchUpdate(
            updater::Context{}, rel, [this](int p) { progress.push_back(p); }, deps);
    }
};

updater::ReleaseInfo bothAssets() {
    updater::ReleaseInfo r;
    r.TagName = "v1.5.0";
    r.ExeURL = "https://d/bexo.exe";
    r.ChecksumURL = "https://d/bexo.exe.sha256";
    r.SignatureURL = "https://d/bexo.exe.sig";
    r.MSIURL = "https://d/bexo-setup.msi";
    r.MSIChecksumURL = "https://d/bexo-setup.msi.sha256";
    r.MSISignatureURL = "https://d/bexo-setup.msi.sig";
    return r;
}

TEST(StageAndLaunchUpdate, TheExecutableIsStagedBesideTheProgramAndSwappedByAHiddenScript) {
    FakeSystem s;
    s.serve("https://d/bexo.exe", "new exe");
    s.serve("https://d/bexo-setup.msi", "package");
    const auto rel = bothAssets();
    ASSERT_TRUE(s.run(&rel));
    EXPECT_EQ(s.written, (std::map<std::string, std::string>{{kTarget + ".update", "new exe"}}));
    ASSERT_EQ(s.started.size(), 1u);
    EXPECT_EQ(s.started[0], (std::vector<std::string>{"powershell", "-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                                      updater::exeSwapScript(4242, kTarget + ".update", kTarget)}));
    EXPECT_EQ(s.progress.back(), 100);
    for (const auto& req : s.http.Requests)
        EXPECT_EQ(req.URL.find("msi"), std::string::npos) << req.URL;
}

TEST(StageAndLaunchUpdate, AnUnwritableProgramFolderStagesInTheTemporaryFolder) {
    FakeSystem s;
    s.serve("https://d/bexo.exe", "new exe");
    s.readOnly.insert(kTarget + ".update");
    const auto rel = bothAssets();
    ASSERT_TRUE(s.run(&rel));
    const std::string staged = fs::Join("C:\\Temp", "Bexo.exe.update");
    EXPECT_EQ(s.written, (std::map<std::string, std::string>{{staged, "new exe"}}));
    ASSERT_EQ(s.started.size(), 1u);
    EXPECT_EQ(s.started[0].back(), updater::exeSwapScript(4242, staged, kTarget));

    s.readOnly.insert(staged);
    s.started.clear();
    auto st = s.run(&rel);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "stage update binary: open " + staged + ": access denied");
    EXPECT_TRUE(s.started.empty());
}

TEST(StageAndLaunchUpdate, ThePackageIsUsedOnlyWhenTheExecutableLacksItsChecksum) {
    FakeSystem s;
    s.serve("https://d/bexo-setup.msi", "package");
    auto rel = bothAssets();
    rel.ChecksumURL.clear();
    ASSERT_TRUE(s.run(&rel));
    const std::string pkg = fs::Join("C:\\Temp", "Bexo-Setup-update.msi");
    EXPECT_EQ(s.written, (std::map<std::string, std::string>{{pkg, "package"}}));
    ASSERT_EQ(s.started.size(), 1u);
    EXPECT_EQ(s.started[0].back(), updater::msiScript(4242, pkg, kTarget, "C:\\Windows\\System32"));

    FakeSystem ro;
    ro.serve("https://d/bexo-setup.msi", "package");
    ro.readOnly.insert(pkg);
    auto st = ro.run(&rel);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "stage update msi: open " + pkg + ": access denied");
}

// Whoever can publish a release (or swap its files on the way) can give a correct checksum file; only the
// holder of the release key can sign. A correctly hashed asset that is unsigned, or signed with another
// key, changes nothing.
TEST(StageAndLaunchUpdate, NothingIsStagedOrStartedOnAnyFailure) {
    const TestKey other;
    struct Case {
        const char* what;
        std::function<void(FakeSystem&, updater::ReleaseInfo&)> tweak;
        std::string want;
        bool fetched = true;  // whether anything was asked of the network
    } cases[] = {
        {"no asset with its checksum",
         [](FakeSystem&, updater::ReleaseInfo& r) {
             r.ChecksumURL.clear();
             r.MSIChecksumURL.clear();
         },
         "no downloadable update asset found", false},
        {"plain address", [](FakeSystem&, updater::ReleaseInfo& r) { r.ExeURL = "http://d/bexo.exe"; },
         "refusing \"http://d/bexo.exe\": only https addresses are fetched", false},
        {"corrupted", [](FakeSystem& s, updater::ReleaseInfo&) { s.http.Responses["https://d/bexo.exe"].Body = "bad"; },
         "sha256 mismatch: "},
        {"no executable path",
         [](FakeSystem& s, updater::ReleaseInfo&) {
             s.deps.ExecutablePath = [] { return Result<std::string>(Fail("GetModuleFileName: denied")); };
         },
         "resolve executable: GetModuleFileName: denied", false},
        {"unsigned",
         [](FakeSystem&, updater::ReleaseInfo& r) {
             r.SignatureURL.clear();
             r.MSISignatureURL.clear();
         },
         "the release asset is not signed", false},
        {"signed with another key",
         [&](FakeSystem& s, updater::ReleaseInfo&) {
             s.http.Responses["https://d/bexo.exe.sig"].Body = other.signatureFile("good");
         },
         "signature does not verify"},
        {"the signature of another file",
         [](FakeSystem& s, updater::ReleaseInfo&) {
             s.http.Responses["https://d/bexo.exe.sig"].Body = FakeSystem::key.signatureFile("older");
         },
         "signature does not verify"},
        {"a checksum where the signature belongs",
         [](FakeSystem& s, updater::ReleaseInfo&) {
             s.http.Responses["https://d/bexo.exe.sig"].Body = s.http.Responses["https://d/bexo.exe.sha256"].Body;
         },
         "invalid signature file"},
        {"no signature on the server",
         [](FakeSystem& s, updater::ReleaseInfo&) { s.http.Responses["https://d/bexo.exe.sig"].Status = 404; },
         "signature status 404"},
        {"a build without a key", [](FakeSystem& s, updater::ReleaseInfo&) { s.deps.PublicKey.clear(); },
         "this build has no key to check update signatures with", false},
    };
    for (const auto& c : cases) {
        FakeSystem s;
        s.serve("https://d/bexo.exe", "good");
        s.serve("https://d/bexo-setup.msi", "package");
        auto rel = bothAssets();
        rel.MSIURL.clear();
        c.tweak(s, rel);
        auto st = s.run(&rel);
        ASSERT_FALSE(st) << c.what;
        EXPECT_EQ(st.error().Message().substr(0, c.want.size()), c.want) << c.what << ": " << st.error().Message();
        EXPECT_TRUE(s.written.empty()) << c.what;
        EXPECT_TRUE(s.started.empty()) << c.what;
        EXPECT_EQ(!s.http.Requests.empty(), c.fetched) << c.what;
    }
    FakeSystem none;
    auto st = none.run(nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "nil release");
}

// A signed package is taken over an executable that is not signed.
TEST(StageAndLaunchUpdate, ASignedPackageWinsOverAnUnsignedExecutable) {
    FakeSystem s;
    s.serve("https://d/bexo.exe", "new exe");
    s.serve("https://d/bexo-setup.msi", "package");
    auto rel = bothAssets();
    rel.SignatureURL.clear();
    ASSERT_TRUE(s.run(&rel));
    EXPECT_EQ(s.written,
              (std::map<std::string, std::string>{{fs::Join("C:\\Temp", "Bexo-Setup-update.msi"), "package"}}));
}

}  // namespace
}  // namespace bexo::test
