// The WinHTTP client against a local TLS server (tests/win/https_server.py starts it and this test).
// The server's authority is made by the script and is not one the system trusts, so what Wine can show
// is the refusal: the handshake is checked against the system's store, and plain addresses never leave.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "updater/sha256.h"
#include "updater/updater.h"

namespace bexo::wintest {
namespace {

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(WinHttp, DISABLED_RefusesAServerOutsideTheTrustedAuthorities) {
    const std::string base = envOr("BEXO_HTTPS_BASE");
    ASSERT_FALSE(base.empty()) << "run through https_server.py";
    auto http = updater::PlatformHttpClient();
    const auto ctx = updater::Context::WithTimeout(std::chrono::seconds(60));

    auto feed = updater::CheckLatestFromURL(ctx, *http, base + "/feed", "1.4.0");
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().Message().rfind("GET " + base + "/feed: ", 0), 0u) << feed.error().Message();
    auto data = updater::DownloadVerified(ctx, *http, base + "/bexo.exe", base + "/bexo.exe.sha256", nullptr);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().Message().rfind("GET " + base + "/bexo.exe: ", 0), 0u) << data.error().Message();

    std::string plain = base;
    plain.replace(0, 5, "http");
    data = updater::DownloadVerified(ctx, *http, plain + "/bexo.exe", "", nullptr);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().Message(), "refusing \"" + plain + "/bexo.exe\": only https addresses are fetched");
}

TEST(WinSha256, BCryptGivesTheKnownDigests) {
    EXPECT_EQ(updater::Sha256Hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(updater::Sha256Hex("hello").value(), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    EXPECT_TRUE(updater::VerifySHA256(std::string(100000, 'a'), updater::Sha256Hex(std::string(100000, 'a')).value()));
}

}  // namespace
}  // namespace bexo::wintest
