// Both programs seen from outside: arguments in; exit status, standard output and error, and the files
// they leave behind out. The Windows program runs under Wine in the build's own prefix.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace bexo::test {
namespace {

namespace sfs = std::filesystem;

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct Program {
    std::string name;
    bool windows = false;
};

void PrintTo(const Program& p, std::ostream* os) {
    *os << p.name;
}

class E2E : public ::testing::TestWithParam<Program> {
protected:
    // Wine starts its system processes with the first program and ends them with the last one; they
    // inherit the pipes of the program that started them and would hold our reads open. One program
    // kept running, with its output discarded, keeps them up for the whole suite.
    static void SetUpTestSuite() {
        const std::string dir = envOr("BEXO_WIN64_DIR");
        if (!dir.empty() && sfs::exists(dir + "/wine-run")) keeper_ = new Background({dir + "/wine-run", "cmd", "/k"});
    }
    static void TearDownTestSuite() {
        delete keeper_;
        keeper_ = nullptr;
    }
    static inline Background* keeper_ = nullptr;

    void SetUp() override {
        if (windows()) {
            const std::string dir = envOr("BEXO_WIN64_DIR");
            ASSERT_FALSE(dir.empty()) << "BEXO_WIN64_DIR is not set";
            ASSERT_TRUE(sfs::exists(dir + "/Bexo.exe")) << "Bexo.exe is not built in " << dir;
            wineRun_ = dir + "/wine-run";
            exe_ = dir + "/Bexo.exe";
            // Wine takes the user folders from its prefix, not from our environment, so each test starts by
            // clearing ours there.
            const std::string prefix =
                envOr("BEXO_WINEPREFIX").empty() ? dir + "/wineprefix" : envOr("BEXO_WINEPREFIX");
            // Wine's services are started first, with no pipe to inherit (Wine's own words go to a file). On a
            // loaded machine Wine now and then fails a start outright; this start only warms it up, so it is
            // tried once more, and said.
            const std::string wineSaid = home_.file("wine-start.txt");
            auto warmUp = [&] {
                return RunProgram({"/bin/sh", "-c", "\"$0\" cmd /c exit >/dev/null 2>\"$1\"", wineRun_, wineSaid})
                    .status;
            };
            int started = warmUp();
            if (started != 0) {
                std::fprintf(stderr, "wine-run cmd /c exit: status %d (%s); trying once more\n", started,
                             ReadText(wineSaid).c_str());
                started = warmUp();
            }
            ASSERT_EQ(started, 0) << "wine-run cmd /c exit: " << ReadText(wineSaid);
            for (const auto& user : sfs::directory_iterator(prefix + "/drive_c/users")) {
                if (user.path().filename() == "Public" || !sfs::exists(user.path() / "AppData")) continue;
                configDir_ = (user.path() / "AppData/Roaming/Bexo").string();
                statusDir_ = (user.path() / "AppData/Local/Bexo").string();
            }
            ASSERT_FALSE(configDir_.empty()) << "no user profile in " << prefix;
            RemoveTree(configDir_);
            RemoveTree(statusDir_);
        } else {
            exe_ = envOr("BEXO_NATIVE_BIN");
            ASSERT_FALSE(exe_.empty()) << "BEXO_NATIVE_BIN is not set";
            configDir_ = home_.path() + "/config/Bexo";
            runtimeDir_ = home_.path() + "/run";
            statusDir_ = runtimeDir_ + "/Bexo";
            sfs::create_directories(runtimeDir_);
        }
    }

    bool windows() const { return GetParam().windows; }

    RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv;
        if (windows()) argv.push_back(wineRun_);
        argv.push_back(exe_);
        argv.insert(argv.end(), args.begin(), args.end());
        return runArgv(std::move(argv), std::move(env));
    }

    // The program run by a shell script: "$@" in the script is the program with its launcher.
    RunResult runScript(const std::string& script, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
        if (windows()) argv.push_back(wineRun_);
        argv.push_back(exe_);
        return runArgv(std::move(argv), std::move(env));
    }

    RunResult runArgv(std::vector<std::string> argv, std::map<std::string, std::string> env) {
        env.try_emplace("LANG", "en_US.UTF-8");
        env.try_emplace("LC_ALL", "");
        env.try_emplace("LC_MESSAGES", "");
        if (!windows()) {
            env.try_emplace("HOME", home_.path());
            env.try_emplace("XDG_CONFIG_HOME", home_.path() + "/config");
            env.try_emplace("XDG_RUNTIME_DIR", runtimeDir_);
        }
        return RunProgram(argv, env);
    }

    std::string configFile(const std::string& name) const { return configDir_ + "/" + name; }
    std::string statusFile() const { return statusDir_ + "/status.json"; }

    TempDir home_;
    std::string wineRun_, exe_, configDir_, statusDir_, runtimeDir_;
};

INSTANTIATE_TEST_SUITE_P(Programs, E2E, ::testing::Values(Program{"native", false}, Program{"windows", true}),
                         [](const auto& p) { return p.param.name; });

TEST_P(E2E, HelpListsEveryOptionInPortugueseAndExitsZero) {
    for (const char* flag : {"-h", "--help", "-help"}) {
        const RunResult r = run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "") << flag;
        for (const char* text :
             {"Executa uma leitura única no terminal e encerra", "Imprime o status dos dispositivos em JSON e encerra",
              "Imprime resumo em uma linha (para barras externas) e encerra",
              "Executa com dispositivos de exemplo (testes e screenshots)", "Encerra uma instância em execução do Bexo",
              "Lista endpoints HID USB, falhas de abertura e dispositivos Bluetooth",
              "Instala o Bexo em %LocalAppData%\\Bexo com atalho no Menu Iniciar",
              "Remove o Bexo, atalho do Menu Iniciar e registro do sistema",
              "Executa --install/--uninstall sem exibir janelas de confirmação"})
            EXPECT_NE(r.out.find(text), std::string::npos) << flag << ": missing " << text << " in\n" << r.out;
    }
}

TEST_P(E2E, BadOptionsPrintErrorAndUsageOnStandardErrorAndExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, "opção desconhecida: -bogus"},
        {{"--scan=maybe"}, "valor inválido \"maybe\" para a opção -scan"},
        {{"---scan"}, "sintaxe de opção inválida: ---scan"},
        {{"-SCAN"}, "opção desconhecida: -SCAN"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Executa uma leitura única no terminal e encerra"), std::string::npos) << r.err;
    }
}

TEST_P(E2E, QuitWithNoRunningInstanceExitsZeroSilentlyAndLoadsNothing) {
    for (const char* flag : {"--quit", "-quit=true", "--quit=1"}) {
        const RunResult r = run({flag, "--scan"});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, "") << flag;
        EXPECT_EQ(r.err, "") << flag;
    }
    EXPECT_FALSE(sfs::exists(configDir_)) << "quit must not load the configuration";
}

TEST_P(E2E, InstallAndUninstallQuietly) {
    if (!windows()) {
        // Installing per user is a Windows facility; the native program says so.
        RunResult r = run({"--install", "--quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Install error: the installer needs Windows\n");
        r = run({"--uninstall", "--quiet", "--demo"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Uninstall error: the installer needs Windows\n");
        return;
    }
    // In the prefix's own user folders; the uninstall takes back what the install wrote.
    RunResult r = run({"--install", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(sfs::exists(statusDir_ + "/Bexo.exe"));
    r = run({"--uninstall", "--quiet", "--demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(sfs::exists(statusDir_));
    EXPECT_TRUE(sfs::exists(configDir_ + "/config.json"));
}

const char* const kDemoScan =
    "Dispositivos sem fio encontrados (5):\n"
    "  - ATK / Compx Wireless Mouse (8K)  | mouse      | 2.4 GHz         |  35% | Em uso \xE2\x80\xA2 3.85 V [Compx "
    "17B]\n"
    "  - Keychron Q1 Max                  | keyboard   | 2.4 GHz         | 100% | Carga completa [QMK / VIA]\n"
    "  - MCHOSE V9 PRO                    | headset    | 2.4 GHz         |  82% | Carregando [MCHOSE BLK]\n"
    "  - Pixel Buds Pro                   | earbuds    | Bluetooth LE    |  75% | Em uso [BLE Fast Pair]\n"
    "  - 8BitDo Ultimate 2.4G             | gamepad    | 2.4 GHz         |  65% | Em espera (\xC3\xBAltima leitura) "
    "[8BitDo 2.4G]\n";

TEST_P(E2E, ScanDemoListsTheFiveDemonstrationDevices) {
    const RunResult r = run({"--scan", "--demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kDemoScan);
    // The configuration is created on first start, the status snapshot rewritten, the history left alone.
    EXPECT_TRUE(sfs::exists(configFile("config.json")));
    EXPECT_TRUE(sfs::exists(statusFile()));
    EXPECT_FALSE(sfs::exists(configFile("state.json")));
}

// Whether the ELF program at path names no program interpreter: linked whole, it opens no shared library
// at its start. Nothing when the file is not a 64-bit ELF program.
std::optional<bool> linkedWhole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!f.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
        return std::nullopt;
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        if (!f.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph)) ||
            !f.read(reinterpret_cast<char*>(&ph), sizeof ph))
            return std::nullopt;
        if (ph.p_type == PT_INTERP) return false;
    }
    return true;
}

TEST_P(E2E, OneShotModesLoadNeitherTheUpdateCheckNorTheTextLibraries) {
    if (windows()) GTEST_SKIP() << "the shared libraries of the native program";
    // Status bars start `bexo --json` or `--text` every few seconds: the dynamic loader, or loading libcurl
    // and OpenSSL (only the update check needs them) or FreeType, would be most of each run. The program
    // is linked whole. A sanitizer build is not (these tests run over the plain build, but may be pointed at
    // another): for a dynamic program the dynamic loader lists what it opens.
    const std::optional<bool> whole = linkedWhole(exe_);
    ASSERT_TRUE(whole.has_value()) << exe_ << " is not an ELF program";
    for (const auto& args : std::vector<std::vector<std::string>>{{"--json", "--demo"}, {"--text"}, {"--scan"}}) {
        const RunResult r = run(args, {{"LD_DEBUG", "libs"}});
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        if (*whole) continue;
        EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader listed nothing";
        for (const char* lib : {"libcurl", "libssl", "libcrypto", "libfreetype"})
            EXPECT_EQ(r.err.find(lib), std::string::npos) << args[0] << " loads " << lib;
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(*whole) << "the one-shot program should be linked whole (static PIE)";
#endif
}

TEST_P(E2E, TextDemoIsOneLineWithSymbols) {
    const RunResult r = run({"--text", "--demo", "--scan"});  // text wins over scan
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\U0001F5B1 35%  \u2328 100%\u2713  \U0001F3A7 82%\u26A1  \U0001F3A7 75%  \U0001F3AE 65%\n");
}

TEST_P(E2E, JsonDemoIsTheStatusDocument) {
    const RunResult r = run({"--scan", "--text", "--json", "--demo"});  // json wins over both
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out.ends_with("}\n"));
    EXPECT_EQ(r.out.find("\n\n"), std::string::npos);
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["version"], "1");
    EXPECT_EQ(doc["source"], "cli");
    EXPECT_EQ(doc["low_threshold"], 20);
    EXPECT_TRUE(
        std::regex_match(doc["updated_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    std::vector<std::string> ids;
    for (const auto& d : doc["devices"])
        ids.push_back(d["id"]);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"demo:mouse", "demo:keyboard", "demo:headset", "demo:tws", "demo:gamepad"}));
    const auto& tws = doc["devices"][3];
    EXPECT_EQ(tws["sub_batteries"].dump(),
              R"([{"label":"E","level":75},{"label":"D","level":80},{"charging":true,"label":"Case","level":95}])");
    EXPECT_EQ(doc["devices"][2]["charging"], true);
    EXPECT_EQ(doc["devices"][4]["level"], -1);
    EXPECT_EQ(doc["devices"][4]["last_known"], 65);
    EXPECT_EQ(doc["devices"][4]["freshness"], "stale");
    EXPECT_EQ(doc["devices"][0]["voltage_mv"], 3854);
    // The file beside it is the pass's own snapshot, without the final newline.
    const std::string status = ReadText(statusFile());
    EXPECT_TRUE(status.ends_with("}"));
    EXPECT_EQ(nlohmann::json::parse(status)["source"], "snapshot");
}

TEST_P(E2E, SettingsShapeTheDemoScan) {
    WriteText(configFile("config.json"), R"({
  "hidden_ids": {"demo:tws": true},
  "custom_names": {"demo:mouse": "  Meu Mouse \u003c1\u003e "},
  "custom_icons": {"demo:gamepad": "speaker", "demo:keyboard": "Teclado"},
  "device_order": ["demo:gamepad", "demo:keyboard"],
  "device_links": {"demo:headset": "demo:keyboard"}
})");
    const RunResult r = run({"--scan", "--demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "Dispositivos sem fio encontrados (3):\n"
        "  - 8BitDo Ultimate 2.4G             | speaker    | 2.4 GHz         |  65% | Em espera "
        "(\xC3\xBAltima leitura) [8BitDo 2.4G]\n"
        "  - Keychron Q1 Max                  | keyboard   | 2.4 GHz         | 100% | Carga completa [QMK / VIA]\n"
        "  - Meu Mouse <1>                    | mouse      | 2.4 GHz         |  35% | Em uso \xE2\x80\xA2 3.85 V "
        "[Compx 17B]\n");
    EXPECT_FALSE(sfs::exists(configFile("state.json")));
}

TEST_P(E2E, RealScanWithNoDevicesPrintsOnlyTheHeader) {
    const RunResult r = run({"--scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Dispositivos sem fio encontrados (0):\n");
    EXPECT_EQ(run({"--text"}).out, "\n");
    const auto doc = nlohmann::json::parse(run({"--json"}).out);
    EXPECT_TRUE(doc["devices"].empty());
}

TEST_P(E2E, DiagListsTheHIDInterfacesOrSaysWhyNot) {
    const RunResult r = run({"--diag"});
    if (!windows()) {
        // Linux has no HID backend yet: the enumeration error goes through the mode's failure path.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Erro ao enumerar HID: no HID access on this system\n");
        return;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    const std::regex header("Total de endpoints HID acess\xC3\xADveis: (\\d+) \\(falhas de abertura: (\\d+)\\)\n\n");
    ASSERT_TRUE(std::regex_search(r.out, m, header, std::regex_constants::match_continuous)) << r.out;
    const int devices = std::stoi(m[1]), failures = std::stoi(m[2]);
    const std::regex line(
        "VID=[0-9A-F]{4} PID=[0-9A-F]{4} UP=0x[0-9A-F]{4} U=0x[0-9A-F]{4} In=[0-9 ]{4,} Out=[0-9 ]{4,} "
        "Feat=[0-9 ]{4,} Mfg=\\[.*\\] Prod=\\[.*\\]");
    std::istringstream in(m.suffix().str());
    int listed = 0;
    for (std::string l; std::getline(in, l) && !l.empty(); ++listed)
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_EQ(listed, devices);
    EXPECT_EQ(r.out.find("Interfaces HID que falharam") != std::string::npos, failures > 0) << r.out;
    // Nothing was asked: no device under Wine answers.
    EXPECT_TRUE(r.out.ends_with("\nDispositivos Bluetooth PnP / BLE GATT (0):\n\nPedidos aos dispositivos hoje (0):\n"))
        << r.out;
}

// The tray mode: natively it says what it needs; under Wine it runs until a second process's --quit,
// and the status file it kept goes with it.
TEST_P(E2E, TrayModeRunsUntilQuitFromASecondProcess) {
    if (!windows()) {
        RunResult r = run({"--demo"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "Erro ao iniciar interface: the tray application needs Windows; use --scan, --json or --text\n");
        return;
    }
    // Deadlines of a minute: a loaded machine starts Wine programs slowly.
    RunResult r = runScript(
        "status=\"$STATUS\"\n"
        "\"$@\" --demo </dev/null >/dev/null 2>&1 & pid=$!\n"
        "i=0; while [ ! -s \"$status\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
        "[ -s \"$status\" ] || { echo 'no status file'; kill $pid; exit 3; }\n"
        "\"$@\" --quit || echo 'quit failed'\n"
        "i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
        "kill -0 $pid 2>/dev/null && { echo 'still running'; kill $pid; exit 4; }\n"
        "wait $pid; echo \"exit $?\"\n"
        "[ -e \"$status\" ] && echo 'status file kept'\n"
        "exit 0\n",
        {{"STATUS", statusFile()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "exit 0\n") << r.err;
}

// A mode whose output cannot be written has failed: a status bar would otherwise take the silence for a
// reading.
TEST_P(E2E, OutputThatCannotBeWrittenFailsWithStatusOne) {
    RunResult r = runScript("\"$@\" --json --demo >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Erro ao escrever a saída: write standard output: ")) << r.err;
    if (!windows()) {
        // A closed standard output must not hand its number to the next file opened either.
        r = runScript("\"$@\" --text --demo >&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("Erro ao escrever a saída: write standard output: ")) << r.err;
        EXPECT_EQ(ReadText(configFile("config.json")).find("\xF0\x9F"), std::string::npos) << "output went into a file";
    }
    EXPECT_EQ(runScript("\"$@\" --text --demo >/dev/null").status, 0);
}

// A status bar polls --json beside other writers: the file it reads is always there and always whole.
TEST_P(E2E, StatusFileStaysWholeWithSeveralWriters) {
    ASSERT_EQ(run({"--json", "--demo"}).status, 0);
    const int runs = windows() ? 4 : 40;
    std::atomic<bool> done{false};
    RunResult writers;
    std::thread t([&] {
        writers = runScript("for w in 1 2 3 4; do (i=0; while [ $i -lt " + std::to_string(runs) +
                            " ]; do \"$@\" --json --demo >/dev/null || exit 1; i=$((i+1)); done) & done; wait");
        done.store(true);
    });
    int reads = 0, missing = 0, torn = 0;
    std::string example;
    while (!done.load()) {
        std::ifstream in(statusFile(), std::ios::binary);
        ++reads;
        if (!in) {
            ++missing;
            continue;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        const auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
        if (doc.is_discarded() || doc.value("source", "") != "snapshot" || doc["devices"].size() != 5) {
            ++torn;
            example = ss.str();
        }
    }
    t.join();
    EXPECT_EQ(writers.status, 0) << writers.err;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(missing, 0) << "of " << reads << " reads";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads, e.g.\n" << example;
    std::vector<std::string> left;
    for (const auto& e : sfs::directory_iterator(statusDir_))
        if (e.path().filename() != "status.json") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
}

// A FIFO planted where a settings file belongs is not read (it would wait for a writer forever).
TEST_P(E2E, PipesAtTheSettingsPathsAreNotWaitedOn) {
    if (windows()) GTEST_SKIP() << "FIFOs are a Linux matter";
    sfs::create_directories(configDir_);
    for (const char* name : {"config.json", "state.json"})
        ASSERT_EQ(mkfifo(configFile(name).c_str(), 0600), 0) << name;
    const RunResult r = run({"--text", "--demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), "\U0001F5B1");
    EXPECT_TRUE(sfs::is_fifo(configFile("config.json"))) << "a file we could not read is never replaced";
}

}  // namespace
}  // namespace bexo::test
