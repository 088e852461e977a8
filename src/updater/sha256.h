#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace bexo::updater {

// The SHA-256 of data, 32 bytes: BCrypt on Windows, OpenSSL natively.
Result<std::string> Sha256Digest(std::string_view data);
// The same as 64 lower-case hexadecimal digits.
Result<std::string> Sha256Hex(std::string_view data);

}  // namespace bexo::updater
