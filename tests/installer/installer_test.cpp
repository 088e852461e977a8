#include "installer/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "autostart/autostart.h"
#include "base/file.h"
#include "i18n/i18n.h"
#include "support/fake_registry.h"
#include "support/process.h"

namespace bexo::test {
namespace {

std::string valueText(const reg::Value& v) {
    return v.Type == reg::Value::Kind::Dword ? "dword:" + std::to_string(v.Number) : "sz:" + v.Text;
}

TEST(Autostart, OnOffAndAPathWithBlanksInQuotes) {
    FakeRegistry r;
    r.keys[autostart::RunKey]["Other"] = reg::Value::Str("Other", "x");
    EXPECT_FALSE(autostart::IsEnabled(r));
    ASSERT_TRUE(autostart::SetEnabledForPath(r, "C:\\Users\\Ann Lee\\AppData\\Local\\Bexo\\Bexo.exe", true));
    EXPECT_EQ(valueText(r.keys[autostart::RunKey]["Bexo"]),
              "sz:\"C:\\Users\\Ann Lee\\AppData\\Local\\Bexo\\Bexo.exe\"");
    EXPECT_TRUE(autostart::IsEnabled(r));
    ASSERT_TRUE(autostart::SetEnabledForPath(r, "C:\\x.exe", false));
    EXPECT_FALSE(autostart::IsEnabled(r));
    ASSERT_TRUE(autostart::SetEnabledForPath(r, "C:\\x.exe", false));  // already off: still fine
    EXPECT_EQ(r.keys[autostart::RunKey].size(), 1u);                   // the other value untouched
    // A value written by another copy counts: nothing compares the path.
    r.keys[autostart::RunKey]["Bexo"] = reg::Value::Str("Bexo", "\"D:\\elsewhere\\Bexo.exe\"");
    EXPECT_TRUE(autostart::IsEnabled(r));
    // Without the Run key the change fails with the registry's error.
    FakeRegistry empty;
    EXPECT_FALSE(autostart::SetEnabledForPath(empty, "C:\\x.exe", true));
}

TEST(Installer, EstimatedSizeAndUninstallValues) {
    EXPECT_EQ(installer::estimatedSizeKiB(2048000), 2000u);
    EXPECT_EQ(installer::estimatedSizeKiB(1025), 2u);
    EXPECT_EQ(installer::estimatedSizeKiB(1024), 1u);
    EXPECT_EQ(installer::estimatedSizeKiB(std::nullopt), 2500u);

    std::vector<std::string> got;
    for (const auto& v : installer::uninstallValues("C:\\L\\Bexo", "C:\\L\\Bexo\\Bexo.exe", 1714))
        got.push_back(v.Name + "=" + valueText(v));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "DisplayName=sz:Bexo",
                       "DisplayVersion=sz:1.0.0",
                       "Publisher=sz:Bexo",
                       "DisplayIcon=sz:C:\\L\\Bexo\\Bexo.exe,0",
                       "InstallLocation=sz:C:\\L\\Bexo",
                       "UninstallString=sz:\"C:\\L\\Bexo\\Bexo.exe\" --uninstall",
                       "QuietUninstallString=sz:\"C:\\L\\Bexo\\Bexo.exe\" --uninstall --quiet",
                       "NoModify=dword:1",
                       "NoRepair=dword:1",
                       "EstimatedSize=dword:1714",
                   }));
    EXPECT_EQ(installer::stopProcessesScript(77),
              "Get-Process -Name Bexo -ErrorAction SilentlyContinue | Where-Object { $_.Id -ne 77 } | Stop-Process "
              "-Force -ErrorAction SilentlyContinue");
}

TEST(Installer, SamePathIgnoresCaseAndSpelling) {
    EXPECT_TRUE(installer::samePath("C:\\Users\\A\\AppData\\Local\\Bexo\\Bexo.exe",
                                    "c:\\users\\a\\appdata\\local\\bexo\\BEXO.EXE"));
    EXPECT_TRUE(installer::samePath("C:\\Users\\A\\.\\x\\..\\Bexo.exe", "C:/Users/A//Bexo.exe"));
    EXPECT_FALSE(installer::samePath("C:\\Users\\A\\Bexo.exe", "C:\\Users\\B\\Bexo.exe"));
}

TEST(CopyFileAtomic, TheOldFileStaysUntilTheNewOneReplacesIt) {
    TempDir dir;
    const std::string src = dir.file("new.exe"), dst = dir.file("Bexo.exe");
    WriteText(src, "new program");
    WriteText(dst, "old program");
    int sleeps = 0, renames = 0;
    auto sleep = [&](std::chrono::milliseconds d) {
        EXPECT_EQ(d.count(), 250);
        ++sleeps;
    };
    // Locked for good: six attempts, five waits; the old file is untouched and the ".new" is gone.
    auto locked = [&](const std::string&, const std::string& to) -> Status {
        ++renames;
        EXPECT_EQ(ReadText(to), "old program");
        return Fail("rename: sharing violation");
    };
    auto st = installer::copyFileAtomic(src, dst, sleep, locked);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "rename: sharing violation");
    EXPECT_EQ(renames, 6);
    EXPECT_EQ(sleeps, 5);
    EXPECT_EQ(ReadText(dst), "old program");
    EXPECT_FALSE(FileExists(dst + ".new"));

    // Released by the third attempt: the new content takes the old one's place.
    renames = sleeps = 0;
    auto lockedTwice = [&](const std::string& from, const std::string& to) -> Status {
        if (++renames < 3) return Fail("rename: sharing violation");
        return fs::Rename(from, to);
    };
    ASSERT_TRUE(installer::copyFileAtomic(src, dst, sleep, lockedTwice));
    EXPECT_EQ(ReadText(dst), "new program");
    EXPECT_EQ(sleeps, 2);
    EXPECT_FALSE(FileExists(dst + ".new"));

    // A missing source fails before anything is written.
    EXPECT_FALSE(installer::copyFileAtomic(dir.file("none"), dst, sleep, lockedTwice));
    EXPECT_EQ(ReadText(dst), "new program");
}

TEST(RemoveOwnFiles, TheUsersFilesAndTheirFolderStay) {
    TempDir root;
    const std::string dir = root.file("Bexo");
    ASSERT_TRUE(fs::CreateDirectories(dir));
    for (const auto& f : installer::ownFiles())
        WriteText(fs::Join(dir, f), "ours");
    WriteText(fs::Join(dir, "config.json"), "{}");
    WriteText(fs::Join(dir, "state.json"), "{}");
    installer::removeOwnFiles(dir);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"config.json", "state.json"}));

    // With only our files in it, the folder goes too.
    fs::Remove(fs::Join(dir, "config.json"));
    fs::Remove(fs::Join(dir, "state.json"));
    WriteText(fs::Join(dir, "Bexo.exe"), "ours");
    installer::removeOwnFiles(dir);
    EXPECT_FALSE(FileExists(dir));
}

TEST(RemoveOwnFiles, TheTemporaryFilesOfOurWritersGoToo) {
    // A writer killed before its rename leaves status.json.PID-N.tmp, which would keep the folder.
    TempDir root;
    const std::string dir = root.file("Bexo");
    ASSERT_TRUE(fs::CreateDirectories(dir));
    for (const char* f : {"Bexo.exe", "status.json", "status.json.4242-1.tmp", "status.json.77-12.tmp"})
        WriteText(fs::Join(dir, f), "ours");
    installer::removeOwnFiles(dir);
    EXPECT_FALSE(FileExists(dir));

    ASSERT_TRUE(fs::CreateDirectories(dir));
    for (const char* f : {"status.json.4242-1.tmp", "config.json.5-1.tmp", "status.json.old.tmp", "notes.txt"})
        WriteText(fs::Join(dir, f), "x");
    installer::removeOwnFiles(dir);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"config.json.5-1.tmp", "notes.txt", "status.json.old.tmp"}));
}

TEST(RemoveOwnFiles, TheDelayedCommandNamesOnlyFixedRelativePaths) {
    // cmd expands %NAME% even inside quotes, and reads & ^ ! and brackets: no part of the user's path
    // may appear in the command, which runs in the folder that holds ours.
    std::string del = "del /F /Q";
    for (const auto& f : installer::ownFiles())
        del += " \"" + fs::Join("Bexo", f) + "\" \"" + fs::Join("Bexo", f + ".*-*.tmp") + "\"";
    del += " >nul 2>&1";
    const std::string want = "(for /L %i in (1,1,60) do (if exist \"" + fs::Join("Bexo", "Bexo.exe") +
                             "\" (\"C:\\Windows\\System32\\ping.exe\" 127.0.0.1 -n 2 >nul & " + del + "))) & " + del +
                             " & rmdir \"Bexo\" >nul 2>&1";
    for (const char* dir : {"C:\\A B\\Bexo", "C:\\Users\\a%PATH%b&c^d!e\\AppData\\Local\\Bexo"})
        EXPECT_EQ(installer::dirRemovalCommand(dir, "C:\\Windows\\System32"), want) << dir;
}

// The whole install and uninstall over temporary folders, a map for the registry and recorded calls.
struct Machine {
    TempDir root;
    FakeRegistry registry;
    installer::Platform p;
    std::vector<installer::Shortcut> shortcuts;
    std::vector<std::string> boxes, commands, runs;
    int answer = 6;  // IDYES
    std::string exe;

    Machine() {
        registry.keys[autostart::RunKey];
        exe = root.file("Downloads/Bexo.exe");
        fs::CreateDirectories(root.file("Downloads"));
        WriteText(exe, std::string(2048000, 'x'));
        p.LocalAppData = root.file("Local");
        p.AppData = root.file("Roaming");
        p.ExecutablePath = [this] { return Result<std::string>(exe); };
        p.ProcessID = 99;
        p.Registry = &registry;
        p.CreateShortcut = [this](const installer::Shortcut& s) -> Status {
            shortcuts.push_back(s);
            WriteText(s.Path, "lnk");
            return {};
        };
        p.MessageBox = [this](std::string_view title, std::string_view text, unsigned style) {
            boxes.push_back(std::string(title) + "|" + std::string(text) + "|" + std::to_string(style));
            return answer;
        };
        p.RunHiddenAndWait = [this](const std::string& program, const std::vector<std::string>& args) -> Status {
            runs.push_back(program + " " + args.back());
            return Fail("not here");
        };
        p.SystemDir = "C:\\Windows\\System32";
        p.StartHiddenCmd = [this](const std::string& c, const std::string& workingDir) -> Status {
            commands.push_back(workingDir + "> " + c);
            return {};
        };
        p.Sleep = [](std::chrono::milliseconds) {};
    }
    std::string dir() const { return installer::InstallDirFor(p); }
    std::string target() const { return installer::TargetExePathFor(p); }
};

TEST(Install, CopiesLinksRegistersAndStartsWithWindows) {
    i18n::Apply("en");
    Machine m;
    ASSERT_TRUE(installer::Install(m.p, false));
    EXPECT_EQ(m.dir(), fs::Join(m.root.file("Local"), "Bexo"));
    EXPECT_EQ(ReadText(m.target()).size(), 2048000u);
    ASSERT_EQ(m.shortcuts.size(), 1u);
    const auto& s = m.shortcuts[0];
    EXPECT_EQ(s.Path, installer::StartMenuShortcutPathFor(m.p));
    EXPECT_NE(s.Path.find("Roaming"), std::string::npos);
    EXPECT_EQ(s.Target, m.target());
    EXPECT_EQ(s.WorkingDir, m.dir());
    EXPECT_EQ(s.IconPath, m.target());
    EXPECT_EQ(s.Description, "Bexo - Wireless Battery Monitor");
    auto& entry = m.registry.keys[installer::UninstallKey];
    EXPECT_EQ(entry.size(), 10u);
    EXPECT_EQ(valueText(entry["EstimatedSize"]), "dword:2000");
    EXPECT_EQ(valueText(m.registry.keys[autostart::RunKey]["Bexo"]), "sz:\"" + m.target() + "\"");
    EXPECT_EQ(m.runs, std::vector<std::string>{"powershell " + installer::stopProcessesScript(99)});
    ASSERT_EQ(m.boxes.size(), 1u);
    EXPECT_EQ(m.boxes[0].substr(0, m.boxes[0].find('|')), "Bexo — Installed");
    EXPECT_NE(m.boxes[0].find("Location: " + m.target() + "\n"), std::string::npos);
    EXPECT_EQ(m.boxes[0].substr(m.boxes[0].rfind('|')), "|64");

    // From the installed copy: nothing copied, no process stopped, the rest written again; quiet.
    m.exe = m.target();
    m.runs.clear();
    m.registry.keys.erase(installer::UninstallKey);
    ASSERT_TRUE(installer::Install(m.p, true));
    EXPECT_TRUE(m.runs.empty());
    EXPECT_EQ(m.shortcuts.size(), 2u);
    EXPECT_EQ(m.registry.keys[installer::UninstallKey].size(), 10u);
    EXPECT_EQ(m.boxes.size(), 1u);
}

TEST(Install, FailuresStopAtTheirStep) {
    Machine m;
    m.p.CreateShortcut = [](const installer::Shortcut&) -> Status { return Fail("IPersistFile::Save: denied"); };
    auto st = installer::Install(m.p, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "failed to create Start Menu shortcut: IPersistFile::Save: denied");
    EXPECT_TRUE(FileExists(m.target()));  // the copy made before stays
    EXPECT_EQ(m.registry.keys.count(installer::UninstallKey), 0u);

    Machine noExe;
    noExe.p.ExecutablePath = [] { return Result<std::string>(Fail("GetModuleFileName: denied")); };
    st = installer::Install(noExe.p, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "failed to resolve executable: GetModuleFileName: denied");

    Machine gone;
    gone.exe = gone.root.file("missing.exe");
    st = installer::Install(gone.p, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message().rfind("failed to copy Bexo.exe to " + gone.target() + ": ", 0), 0u);
    EXPECT_TRUE(gone.boxes.empty());
}

TEST(Uninstall, RemovesEverythingButTheUsersSettings) {
    i18n::Apply("en");
    // No LOCALAPPDATA: the program lives in the configuration folder beside config.json.
    Machine m;
    m.p.LocalAppData.clear();
    EXPECT_EQ(m.dir(), fs::Join(m.root.file("Roaming"), "Bexo"));
    ASSERT_TRUE(installer::Install(m.p, true));
    WriteText(fs::Join(m.dir(), "config.json"), "{\"language\":\"en\"}");
    WriteText(fs::Join(m.dir(), "state.json"), "{}");

    // "No" in the confirmation changes nothing.
    m.answer = 7;
    ASSERT_TRUE(installer::Uninstall(m.p, false));
    EXPECT_TRUE(FileExists(m.target()));
    EXPECT_EQ(m.boxes.size(), 1u);
    EXPECT_EQ(m.boxes[0], "Uninstall Bexo|" + std::string(i18n::English.UninstallConfirmBody) + "|36");

    m.answer = 6;
    ASSERT_TRUE(installer::Uninstall(m.p, false));
    EXPECT_FALSE(FileExists(m.target()));
    EXPECT_FALSE(FileExists(installer::StartMenuShortcutPathFor(m.p)));
    EXPECT_EQ(m.registry.keys.count(installer::UninstallKey), 0u);
    EXPECT_FALSE(autostart::IsEnabled(m.registry));
    EXPECT_EQ(ReadText(fs::Join(m.dir(), "config.json")), "{\"language\":\"en\"}");
    EXPECT_TRUE(FileExists(fs::Join(m.dir(), "state.json")));
    EXPECT_TRUE(m.commands.empty());
    EXPECT_EQ(m.boxes.back(), "Bexo — Uninstalled|Bexo has been successfully removed from your system.|64");
}

TEST(Uninstall, FromTheInstalledCopyTheFolderGoesLater) {
    Machine m;
    ASSERT_TRUE(installer::Install(m.p, true));
    m.exe = m.target();
    ASSERT_TRUE(installer::Uninstall(m.p, true));
    EXPECT_TRUE(m.boxes.empty());
    EXPECT_TRUE(FileExists(m.target()));  // still running from it
    EXPECT_EQ(m.commands, std::vector<std::string>{m.root.file("Local") + "> " +
                                                   installer::dirRemovalCommand(m.dir(), "C:\\Windows\\System32")});
    EXPECT_EQ(m.registry.keys.count(installer::UninstallKey), 0u);
}

}  // namespace
}  // namespace bexo::test
