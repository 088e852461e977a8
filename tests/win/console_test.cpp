// Bexo.exe seen from a Windows parent: what reaches a pipe, and the exit status of each mode.
#include <gtest/gtest.h>

#include "process_util.h"

namespace bexo::wintest {
namespace {

TEST(Console, OutputThroughPipeIsIntactUtf8) {
    const RunOutput r = RunBexo("--help");
    ASSERT_EQ(r.status, 0u) << r.err;
    // "única", "instância" and "confirmação" survive as UTF-8 bytes, not as a code page's guess.
    EXPECT_NE(r.out.find("Executa uma leitura \xC3\xBAnica no terminal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("inst\xC3\xA2ncia"), std::string::npos);
    EXPECT_NE(r.out.find("confirma\xC3\xA7\xC3\xA3o"), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "a pipe gets the bytes we wrote, with no line-end rewriting";
}

TEST(Console, ExitStatusOfEachMode) {
    struct Case {
        const char* args;
        DWORD status;
        const char* err;  // start of standard error
    };
    const Case cases[] = {
        {"--help", 0, ""},
        {"--quit", 0, ""},
        {"--nope", 2, "Erro: op\xC3\xA7\xC3\xA3o desconhecida: -nope"},
        {"--demo=yes", 2, "Erro: valor inv\xC3\xA1lido \"yes\" para a op\xC3\xA7\xC3\xA3o -demo"},
        {"--diag", 0, ""},
    };
    for (const auto& c : cases) {
        const RunOutput r = RunBexo(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.args;
    }
}

}  // namespace
}  // namespace bexo::wintest
