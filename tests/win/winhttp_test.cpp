// The WinHTTP client against a local TLS server (tests/win/https_server.py starts it and one of the
// tests here, each in a process of its own). The server's authority is made by the script: first it is
// not trusted and the handshake is refused; then it is put into the current user's root store of the
// test prefix for the length of one test and taken out again.
#include <windows.h>
#include <gtest/gtest.h>

#include <wincrypt.h>

#include <cstdlib>

#include "base/file.h"
#include "updater/sha256.h"
#include "updater/updater.h"

namespace bexo::wintest {
namespace {

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Adds the PEM authority to the user's root store; the destructor removes it. The addition is
// committed at once so that it reaches the registry before the system's chain engine reads it.
class TrustedForTheTest {
public:
    explicit TrustedForTheTest(const std::string& pemPath) {
        auto pem = fs::ReadFile(pemPath);
        if (!pem) return;
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem->c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return;
        std::vector<BYTE> der(size);
        CryptStringToBinaryA(pem->c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (!store_) return;
        CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                         &cert_);
        CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~TrustedForTheTest() {
        if (cert_) CertDeleteCertificateFromStore(cert_);  // frees the context as well
        if (store_) {
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            CertCloseStore(store_, 0);
        }
    }
    bool ok() const { return cert_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT cert_ = nullptr;
};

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

TEST(WinSha256, BCryptGivesTheKnownDigests) {
    EXPECT_EQ(updater::Sha256Hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(updater::Sha256Hex("hello").value(), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    EXPECT_TRUE(updater::VerifySHA256(std::string(100000, 'a'), updater::Sha256Hex(std::string(100000, 'a')).value()));
}

}  // namespace
}  // namespace bexo::wintest
