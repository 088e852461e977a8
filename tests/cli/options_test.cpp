#include <gtest/gtest.h>

#include "cli.h"

namespace bexo {
namespace {

TEST(Options, SpellingsOfBooleanOptions) {
    struct Case {
        std::vector<std::string> args;
        bool scan, json, demo, quiet;
    };
    const Case cases[] = {
        {{}, false, false, false, false},
        {{"-scan"}, true, false, false, false},
        {{"--scan", "--json"}, true, true, false, false},
        {{"--scan=false", "-json=true", "-demo=1", "--quiet=T"}, false, true, true, true},
        {{"--scan", "--scan=0"}, false, false, false, false},  // the last one wins
        {{"positional", "--demo", "C:\\file.txt"}, false, false, true, false},
        {{"--", "--scan"}, false, false, false, false},  // after "--" nothing is an option
        {{"-"}, false, false, false, false},
    };
    for (const auto& c : cases) {
        auto o = ParseOptions(c.args);
        ASSERT_TRUE(o) << (c.args.empty() ? "" : c.args[0]) << ": " << o.error().Message();
        EXPECT_EQ(o->scan, c.scan);
        EXPECT_EQ(o->json, c.json);
        EXPECT_EQ(o->demo, c.demo);
        EXPECT_EQ(o->quiet, c.quiet);
    }
    for (const char* h : {"-h", "--h", "-help", "--help", "-help=false"})
        EXPECT_TRUE(ParseOptions({h})->help) << h;
}

TEST(Options, ErrorsNameTheOffendingOption) {
    struct Case {
        std::string arg, message;
    };
    const Case cases[] = {
        {"--verbose", "opção desconhecida: -verbose"},
        {"--Scan", "opção desconhecida: -Scan"},
        {"--scan=yes", "valor inválido \"yes\" para a opção -scan (use true ou false)"},
        {"--scan=", "valor inválido \"\" para a opção -scan (use true ou false)"},
        {"---json", "sintaxe de opção inválida: ---json"},
        {"-=x", "sintaxe de opção inválida: -=x"},
    };
    for (const auto& c : cases) {
        auto o = ParseOptions({"--scan", c.arg});
        ASSERT_FALSE(o) << c.arg;
        EXPECT_EQ(o.error().Message(), c.message);
    }
}

TEST(Options, UsageListsEveryOptionOnce) {
    const std::string u = Usage("Bexo.exe");
    EXPECT_EQ(u.rfind("Uso: Bexo.exe [opções]\n", 0), 0u);
    for (const char* name : {"scan", "json", "text", "demo", "quit", "diag", "install", "uninstall", "quiet"}) {
        const std::string flag = std::string("  --") + name + " ";
        EXPECT_NE(u.find(flag), std::string::npos) << name;
    }
    EXPECT_NE(u.find("  --quiet       Executa --install/--uninstall sem exibir janelas de confirmação\n"),
              std::string::npos);
}

}  // namespace
}  // namespace bexo
