// A real HTTPS round trip: a TLS server on 127.0.0.1 with a certificate from a certificate authority
// made here, serving a feed, an asset and its checksum file to the real client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "support/process.h"
#include "updater/sha256.h"
#include "updater/updater.h"

namespace bexo::test {
namespace {

EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (ca) {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExt(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    addExt(cert, signer, NID_subject_key_identifier, "hash");
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

struct Route {
    Route(int s = 200, std::string b = "", bool l = true, std::string loc = "")
        : status(s), body(std::move(b)), length(l), location(std::move(loc)) {}
    int status;
    std::string body;
    bool length;
    std::string location;
};

// One connection at a time, each with one request; the loop ends when the test does.
class TlsServer {
public:
    TlsServer() {
        caKey_ = newKey();
        ca_ = newCert(caKey_, "Bexo Test CA", nullptr, nullptr, true, 1);
        key_ = newKey();
        cert_ = newCert(key_, "127.0.0.1", ca_, caKey_, false, 2);
        caFile_ = dir_.file("ca.pem");
        FILE* f = fopen(caFile_.c_str(), "w");
        PEM_write_X509(f, ca_);
        fclose(f);

        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert_);
        SSL_CTX_use_PrivateKey(ctx_, key_);

        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~TlsServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
        SSL_CTX_free(ctx_);
        X509_free(cert_);
        X509_free(ca_);
        EVP_PKEY_free(key_);
        EVP_PKEY_free(caKey_);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::string plainURL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    const std::string& caFile() const { return caFile_; }
    void route(const std::string& path, Route r) {
        std::lock_guard lock(mu_);
        routes_[path] = std::move(r);
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    void loop() {
        // Bounded: the test ends the loop, and no connection is waited on for more than a few seconds.
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            timeval tv{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            serve(c);
            close(c);
        }
    }

    void serve(int c) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            const auto sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
            const std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
            Route r{404, "not found"};
            {
                std::lock_guard lock(mu_);
                requests_.push_back(req);
                if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
            }
            std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
            if (r.length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
            const std::string out = head + "\r\n" + r.body;
            SSL_write(ssl, out.data(), static_cast<int>(out.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    TempDir dir_;
    EVP_PKEY* caKey_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    X509* ca_ = nullptr;
    X509* cert_ = nullptr;
    std::string caFile_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> requests_;
};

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

    void SetUp() override {
        const std::string feed = R"({"tag_name": "v99.0.0", "html_url": "https://example.test/r", "assets": [)"
                                 R"({"name": "Bexo.exe", "browser_download_url": ")" +
                                 server.url("/bexo.exe") +
                                 R"("}, {"name": "bexo.exe.sha256", "browser_download_url": ")" +
                                 server.url("/bexo.exe.sha256") + R"("}]})";
        server.route("/feed", {200, feed});
        server.route("/bexo.exe", {200, exe});
        server.route("/stream.exe", {200, exe, false});
        server.route("/corrupt.exe", {200, exe + "!"});
        server.route("/bexo.exe.sha256", {200, updater::Sha256Hex(exe).value() + "  Bexo.exe\n"});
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
