#pragma once
// Signing keys made for one test (OpenSSL, P-256), as the release tooling would hold them: the private
// key as PEM text, and what the program is built with, the public key X‖Y.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "updater/signature.h"

namespace bexo::test {

struct TestKey {
    std::string pem;
    std::string publicKey;

    TestKey() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(n));
        BIO_free(bio);
        EVP_PKEY_free(key);
        publicKey = updater::PublicKeyOfPrivateKey(pem).value();
    }
    // The signature file of data, as the release tooling writes it.
    std::string signatureFile(std::string_view data) const {
        return updater::FormatSignatureFile(updater::SignWithPrivateKey(data, pem).value());
    }
};

}  // namespace bexo::test
