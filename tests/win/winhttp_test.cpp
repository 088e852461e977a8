// The WinHTTP client against a local TLS server (tests/win/https_server.py starts it and one of the
// tests here, each in a process of its own). The server's authority is made by the script: first it is
// not trusted and the handshake is refused; then it is put into the current user's root store of the
// test prefix for the length of one test and taken out again.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/file.h"
#include "test_authority.h"
#include "updater/sha256.h"
#include "updater/updater.h"

namespace bexo::wintest {
namespace {

TEST(WinHttp, DISABLED_RoundTripWithTheTestAuthority) {
    const std::string base = envOr("BEXO_HTTPS_BASE");
    ASSERT_FALSE(base.empty()) << "run through https_server.py";
    TrustedForTheTest trust(envOr("BEXO_TEST_CA"));
    ASSERT_TRUE(trust.ok());
    auto http = updater::PlatformHttpClient();
    const auto ctx = updater::Context::WithTimeout(std::chrono::seconds(60));
    auto latest = updater::CheckLatestFromURL(ctx, *http, base + "/feed", "1.4.0");
    ASSERT_TRUE(latest) << latest.error().Message();
    EXPECT_TRUE(latest->Newer);
    ASSERT_TRUE(latest->Release.CanApplyInApp());

    std::vector<int> progress;
    auto data = updater::DownloadVerified(ctx, *http, latest->Release.ExeURL, latest->Release.ChecksumURL,
                                          [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(data) << data.error().Message();
    EXPECT_EQ(data->size(), 300015u);
    EXPECT_EQ(data->substr(300000), "the new program");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    auto bad = updater::DownloadVerified(ctx, *http, base + "/corrupt.exe", latest->Release.ChecksumURL, nullptr);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Message().rfind("sha256 mismatch: expected ", 0), 0u) << bad.error().Message();
    auto missing = updater::DownloadVerified(ctx, *http, base + "/nothing", "", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Message(), "download status 404");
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

// How long a call took, for the log (nothing is asserted on it; bench/http_stall_probe.cpp measures).
struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

// A server that accepts and never answers, one that never sends its response, one whose body stalls:
// the call ends through the caller's deadline or cancel, whatever it is waiting for. A body shorter
// than its length, or a length that is not a number, is a failed transfer.
TEST(WinHttp, DISABLED_StalledServersEndAtTheDeadlineOrTheCancel) {
    const std::string base = envOr("BEXO_HTTPS_BASE"), silent = envOr("BEXO_STALL_BASE");
    ASSERT_FALSE(base.empty() || silent.empty()) << "run through https_server.py";
    TrustedForTheTest trust(envOr("BEXO_TEST_CA"));
    ASSERT_TRUE(trust.ok());
    auto http = updater::PlatformHttpClient();
    struct Case {
        std::string url;
        bool cancel;  // else a 2 s deadline
    } cases[] = {
        {silent + "/feed", false}, {silent + "/feed", true},      {base + "/stall", false},
        {base + "/stall", true},   {base + "/stall-body", false}, {base + "/stall-body", true},
    };
    for (const auto& c : cases) {
        std::atomic<bool> cancel{false};
        updater::Context ctx = updater::Context::WithTimeout(std::chrono::seconds(c.cancel ? 120 : 2));
        ctx.Cancel = &cancel;
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                cancel = true;
            });
        Stopwatch w;
        auto data = updater::DownloadVerified(ctx, *http, c.url, "", nullptr);
        const double took = w.seconds();
        if (canceller.joinable()) canceller.join();
        ASSERT_FALSE(data) << c.url;
        const std::string want = "GET " + c.url + (c.cancel ? ": context canceled" : ": context deadline exceeded");
        EXPECT_EQ(data.error().Message(), want) << c.url;
        std::printf("%s, %s: %.2f s\n", c.url.c_str(), c.cancel ? "cancel at 0.5 s" : "deadline 2 s", took);
    }
    // The request's own time-out, when it comes before the caller's deadline.
    updater::HttpRequest req;
    req.URL = base + "/stall";
    req.Timeout = std::chrono::milliseconds(1500);
    auto st = http->Get(updater::Context::WithTimeout(std::chrono::seconds(120)), req, {});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message().rfind("GET " + req.URL + ": timed out", 0), 0u) << st.error().Message();

    const auto ctx = updater::Context::WithTimeout(std::chrono::seconds(60));
    auto shortBody = updater::DownloadVerified(ctx, *http, base + "/short", "", nullptr);
    ASSERT_FALSE(shortBody);
    EXPECT_EQ(shortBody.error().Message(),
              "GET " + base + "/short: transfer closed with 99000 bytes remaining to read");
    auto badLength = updater::DownloadVerified(ctx, *http, base + "/badlength", "", nullptr);
    ASSERT_FALSE(badLength);
    EXPECT_EQ(badLength.error().Message(), "GET " + base + "/badlength: invalid Content-Length \"12abc\"");
    // The server still answers whole requests after all that.
    EXPECT_TRUE(updater::DownloadVerified(ctx, *http, base + "/bexo.exe", base + "/bexo.exe.sha256", nullptr));
}

TEST(WinSha256, BCryptGivesTheKnownDigests) {
    EXPECT_EQ(updater::Sha256Hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(updater::Sha256Hex("hello").value(), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    EXPECT_TRUE(updater::VerifySHA256(std::string(100000, 'a'), updater::Sha256Hex(std::string(100000, 'a')).value()));
}

}  // namespace
}  // namespace bexo::wintest
