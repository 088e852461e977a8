#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// Signed release assets. The release tooling signs each asset with ECDSA over P-256 and SHA-256, and
// the program checks it against the public key it was built with, so that only the holder of the
// release key can ship code that Bexo installs. The signature file ("Bexo.exe.sig") holds the 64 bytes
// r‖s (32-byte big-endian numbers) as 128 hexadecimal digits and a line feed: the form BCrypt gives and
// takes. OpenSSL speaks DER, so the native side converts. A public key is the 64 bytes X‖Y of its
// point, also written as 128 hexadecimal digits.
namespace bexo::updater {

inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kPublicKeyBytes = 64;
inline constexpr int64_t MaxSignatureBytes = 4096;

// Lower-case hexadecimal digits of bytes, and back (an odd count or a non-digit is an error).
std::string Hex(std::string_view bytes);
Result<std::string> Unhex(std::string_view hex);

// The signature file's text for a signature, and the signature in a signature file: its first field,
// which must be 128 hexadecimal digits (anything after it, such as a file name, is ignored).
std::string FormatSignatureFile(std::string_view signature);
Result<std::string> ParseSignatureFile(std::string_view text);
// A public key written as 128 hexadecimal digits.
Result<std::string> ParsePublicKey(std::string_view hex);

// No error when signature (r‖s) is a valid signature of data under publicKey (X‖Y): BCrypt on Windows,
// OpenSSL natively.
Status VerifySignature(std::string_view data, std::string_view publicKey, std::string_view signature);

// The release tooling's side, OpenSSL only (on Windows these fail): the signature of data (r‖s) with
// the private key in PEM text, the public key (X‖Y) of that private key, and the conversions between
// r‖s and the DER form OpenSSL signs into and reads.
Result<std::string> SignWithPrivateKey(std::string_view data, std::string_view pem);
Result<std::string> PublicKeyOfPrivateKey(std::string_view pem);
Result<std::string> SignatureToDER(std::string_view signature);
Result<std::string> SignatureFromDER(std::string_view der);

}  // namespace bexo::updater
