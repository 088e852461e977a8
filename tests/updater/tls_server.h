#pragma once
// A TLS server on 127.0.0.1 with a certificate from a certificate authority made here, for real HTTPS
// round trips of the updater's client.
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
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace bexo::test {

inline EVP_PKEY* newKey() {
    return EVP_EC_gen("P-256");
}

inline void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline X509* newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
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

}  // namespace bexo::test
