#pragma once
// The local TLS server's test authority (tests/win/https_server.py makes it), trusted for the length of
// one test.
#include <windows.h>

#include <wincrypt.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"

namespace bexo::wintest {

inline std::string envOr(const char* name) {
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

}  // namespace bexo::wintest
