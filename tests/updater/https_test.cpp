// A real HTTPS round trip: a TLS server on 127.0.0.1 with a certificate from a certificate authority
// made here, serving a feed, an asset and its checksum file to the real client.
#include <gtest/gtest.h>

#include "support/process.h"
#include "updater/sha256.h"
#include "updater/test_key.h"
#include "updater/tls_server.h"
#include "updater/updater.h"

namespace bexo::test {
namespace {

std::string header(const std::string& request, const std::string& name) {
    const auto at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
}

struct HttpsRoundTrip : ::testing::Test {
    TlsServer server;
    std::unique_ptr<updater::HttpClient> http = updater::PlatformHttpClient({server.caFile()});
    const std::string exe = std::string(300000, 'E') + "the new program";
    const TestKey key;

    void SetUp() override {
        const std::string feed =
            R"({"tag_name": "v99.0.0", "html_url": "https://example.test/r", "assets": [)"
            R"({"name": "Bexo.exe", "browser_download_url": ")" +
            server.url("/bexo.exe") + R"("}, {"name": "bexo.exe.sha256", "browser_download_url": ")" +
            server.url("/bexo.exe.sha256") + R"("}, {"name": "bexo.exe.sig", "browser_download_url": ")" +
            server.url("/bexo.exe.sig") + R"("}]})";
        server.route("/feed", {200, feed});
        server.route("/bexo.exe", {200, exe});
        server.route("/stream.exe", {200, exe, false});
        server.route("/corrupt.exe", {200, exe + "!"});
        server.route("/bexo.exe.sha256", {200, updater::Sha256Hex(exe).value() + "  Bexo.exe\n"});
        server.route("/bexo.exe.sig", {200, key.signatureFile(exe)});
        server.route("/to-plain", {302, "", true, server.plainURL("/bexo.exe")});
    }
};

TEST_F(HttpsRoundTrip, AFeedAndAVerifiedDownloadOverTLS) {
    const auto ctx = updater::Context::WithTimeout(std::chrono::seconds(30));
    auto latest = updater::CheckLatestFromURL(ctx, *http, server.url("/feed"), "1.4.0");
    ASSERT_TRUE(latest) << latest.error().Message();
    EXPECT_TRUE(latest->Newer);
    ASSERT_TRUE(latest->Release.CanApplyInApp());

    std::vector<int> progress;
    auto data = updater::DownloadVerified(ctx, *http, latest->Release.ExeURL, latest->Release.ChecksumURL,
                                          [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(data) << data.error().Message();
    EXPECT_EQ(*data, exe);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // Without an announced length the body still arrives whole, with one final progress report.
    progress.clear();
    data = updater::DownloadVerified(ctx, *http, server.url("/stream.exe"), server.url("/bexo.exe.sha256"),
                                     [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(data) << data.error().Message();
    EXPECT_EQ(progress, std::vector<int>{100});

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(header(reqs[0], "User-Agent"), "Bexo/1.4.0");
    EXPECT_EQ(header(reqs[0], "Accept"), "application/vnd.github+json");
    EXPECT_EQ(header(reqs[1], "User-Agent"), "Bexo/" + std::string(updater::CurrentVersion));

    // And signed: the signature file comes over the same client.
    data = updater::DownloadSigned(ctx, *http, latest->Release.ExeURL, latest->Release.ChecksumURL,
                                   latest->Release.SignatureURL, key.publicKey, nullptr);
    ASSERT_TRUE(data) << data.error().Message();
    EXPECT_EQ(*data, exe);
}

TEST_F(HttpsRoundTrip, ACorruptedAssetFailsWithTheMismatch) {
    auto data = updater::DownloadVerified(updater::Context::WithTimeout(std::chrono::seconds(30)), *http,
                                          server.url("/corrupt.exe"), server.url("/bexo.exe.sha256"), nullptr);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().Message().substr(0, 26), "sha256 mismatch: expected ");
}

TEST_F(HttpsRoundTrip, PlainAddressesAndStepsDownToPlainAreRefused) {
    const auto ctx = updater::Context::WithTimeout(std::chrono::seconds(30));
    auto data = updater::DownloadVerified(ctx, *http, server.plainURL("/bexo.exe"), "", nullptr);
    ASSERT_FALSE(data);
    EXPECT_NE(data.error().Message().find("only https addresses are fetched"), std::string::npos);
    auto feed = updater::CheckLatestFromURL(ctx, *http, server.plainURL("/feed"), "1.4.0");
    ASSERT_FALSE(feed);
    EXPECT_TRUE(server.requests().empty());  // no connection was made at all

    // A redirect from https to http is not followed.
    data = updater::DownloadVerified(ctx, *http, server.url("/to-plain"), "", nullptr);
    ASSERT_FALSE(data);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpsRoundTrip, ACancelledContextEndsTheRequest) {
    std::atomic<bool> cancel{true};
    updater::Context ctx;
    ctx.Cancel = &cancel;
    auto feed = updater::CheckLatestFromURL(ctx, *http, server.url("/feed"), "1.4.0");
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().Message(), "GET " + server.url("/feed") + ": context canceled");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsRoundTrip, AServerOutsideTheTrustedAuthoritiesIsRefused) {
    auto system = updater::PlatformHttpClient();
    auto feed = updater::CheckLatestFromURL(updater::Context::WithTimeout(std::chrono::seconds(30)), *system,
                                            server.url("/feed"), "1.4.0");
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().Message().find("GET https://127.0.0.1:"), 0u) << feed.error().Message();
}

}  // namespace
}  // namespace bexo::test
