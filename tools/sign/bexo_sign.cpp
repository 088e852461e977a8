// The release tooling's signer (native build; make release runs it):
//   bexo-sign public-key KEY          the public key of the release key, as the build setting takes it
//   bexo-sign sign KEY FILE           writes FILE.sig, the signature file of FILE, checked before it is kept
//   bexo-sign verify PUBLIC FILE SIG  exit status 0 when SIG is a good signature of FILE under PUBLIC
//   bexo-sign to-der SIG              the signature as DER on standard output (for openssl dgst -verify)
//   bexo-sign from-der DER            the signature file of a DER signature (from openssl dgst -sign)
// KEY is a file holding an ECDSA P-256 private key in PEM (encrypted ones ask for their pass phrase).
// The key is read only here and never printed, logged or written anywhere.
#include <openssl/crypto.h>

#include <cstdio>
#include <string>

#include "base/file.h"
#include "updater/signature.h"

namespace {

using namespace bexo;
using namespace bexo::updater;

int fail(const std::string& what) {
    std::fprintf(stderr, "bexo-sign: %s\n", what.c_str());
    return 1;
}

// The key file's text, wiped from memory when it goes.
struct KeyText {
    std::string pem;
    ~KeyText() {
        if (!pem.empty()) OPENSSL_cleanse(pem.data(), pem.size());
    }
};

bool readKey(const std::string& path, KeyText& key, std::string& error) {
    auto text = fs::ReadFile(path);
    if (!text) {
        error = "cannot read the key file: " + text.error().Message();
        return false;
    }
    key.pem = std::move(*text);
    return true;
}

bool writeOut(std::string_view data) {
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "public-key" && argc == 3) {
        KeyText key;
        std::string error;
        if (!readKey(argv[2], key, error)) return fail(error);
        auto pub = PublicKeyOfPrivateKey(key.pem);
        if (!pub) return fail(pub.error().Message());
        return writeOut(Hex(*pub) + "\n") ? 0 : 1;
    }
    if (cmd == "sign" && argc == 4) {
        KeyText key;
        std::string error;
        if (!readKey(argv[2], key, error)) return fail(error);
        auto data = fs::ReadFile(argv[3]);
        if (!data) return fail(data.error().Message());
        auto sig = SignWithPrivateKey(*data, key.pem);
        if (!sig) return fail(sig.error().Message());
        // The signature is checked the way the program will check it before it is kept.
        auto pub = PublicKeyOfPrivateKey(key.pem);
        if (!pub) return fail(pub.error().Message());
        if (auto st = VerifySignature(*data, *pub, *sig); !st) return fail(st.error().Message());
        const std::string out = std::string(argv[3]) + ".sig";
        if (auto st = fs::WriteFileAtomic(out, FormatSignatureFile(*sig)); !st) return fail(st.error().Message());
        return 0;
    }
    if (cmd == "verify" && argc == 5) {
        auto pub = ParsePublicKey(argv[2]);
        if (!pub) return fail(pub.error().Message());
        auto data = fs::ReadFile(argv[3]);
        if (!data) return fail(data.error().Message());
        auto text = fs::ReadFile(argv[4]);
        if (!text) return fail(text.error().Message());
        auto sig = ParseSignatureFile(*text);
        if (!sig) return fail(sig.error().Message());
        if (auto st = VerifySignature(*data, *pub, *sig); !st) return fail(st.error().Message());
        return 0;
    }
    if (cmd == "to-der" && argc == 3) {
        auto text = fs::ReadFile(argv[2]);
        if (!text) return fail(text.error().Message());
        auto sig = ParseSignatureFile(*text);
        if (!sig) return fail(sig.error().Message());
        auto der = SignatureToDER(*sig);
        if (!der) return fail(der.error().Message());
        return writeOut(*der) ? 0 : 1;
    }
    if (cmd == "from-der" && argc == 3) {
        auto der = fs::ReadFile(argv[2]);
        if (!der) return fail(der.error().Message());
        auto sig = SignatureFromDER(*der);
        if (!sig) return fail(sig.error().Message());
        return writeOut(FormatSignatureFile(*sig)) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: bexo-sign public-key KEY | sign KEY FILE | verify PUBLIC FILE SIG | to-der SIG | from-der "
                 "DER\n");
    return 2;
}
