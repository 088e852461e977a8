// Both programs seen from outside: arguments in; exit status, standard output and error, and the files
// they leave behind out. The Windows program runs under Wine in the build's own prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class E2E : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (windows()) {
            const std::string dir = envOr("BEXO_WIN64_DIR");
            ASSERT_FALSE(dir.empty()) << "BEXO_WIN64_DIR is not set";
            ASSERT_TRUE(sfs::exists(dir + "/Bexo.exe")) << "Bexo.exe is not built in " << dir;
            wineRun_ = dir + "/wine-run";
            exe_ = dir + "/Bexo.exe";
            // Wine takes the user folders from its prefix, not from our environment, so each test starts by
            // clearing ours there.
            const std::string prefix = envOr("BEXO_WINEPREFIX").empty() ? dir + "/wineprefix" : envOr("BEXO_WINEPREFIX");
            ASSERT_EQ(RunProgram({wineRun_, "cmd", "/c", "exit"}).status, 0);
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
            statusDir_ = home_.path() + "/run";
            sfs::create_directories(statusDir_);
        }
    }

    bool windows() const { return GetParam().windows; }

    RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv;
        if (windows()) argv.push_back(wineRun_);
        argv.push_back(exe_);
        argv.insert(argv.end(), args.begin(), args.end());
        env.try_emplace("LANG", "en_US.UTF-8");
        env.try_emplace("LC_ALL", "");
        env.try_emplace("LC_MESSAGES", "");
        if (!windows()) {
            env.try_emplace("HOME", home_.path());
            env.try_emplace("XDG_CONFIG_HOME", home_.path() + "/config");
            env.try_emplace("XDG_RUNTIME_DIR", statusDir_);
        }
        return RunProgram(argv, env);
    }

    std::string configFile(const std::string& name) const { return configDir_ + "/" + name; }
    std::string statusFile() const { return statusDir_ + "/status.json"; }

    TempDir home_;
    std::string wineRun_, exe_, configDir_, statusDir_;
};

INSTANTIATE_TEST_SUITE_P(Programs, E2E, ::testing::Values(Program{"native", false}, Program{"windows", true}),
                         [](const auto& p) { return p.param.name; });

TEST_P(E2E, HelpListsEveryOptionInPortugueseAndExitsZero) {
    for (const char* flag : {"-h", "--help", "-help"}) {
        const RunResult r = run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "") << flag;
        for (const char* text : {"Executa uma leitura única no terminal e encerra",
                                 "Imprime o status dos dispositivos em JSON e encerra",
                                 "Imprime resumo em uma linha (para barras externas) e encerra",
                                 "Executa com dispositivos de exemplo (testes e screenshots)",
                                 "Encerra uma instância em execução do Bexo",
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

TEST_P(E2E, InstallAndUninstallFailHonestlyWithStatusOne) {
    RunResult r = run({"--install", "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Install error: installer not built yet\n");
    r = run({"--uninstall", "--quiet", "--demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Uninstall error: uninstaller not built yet\n");
}

}  // namespace
}  // namespace bexo::test
