#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace bexo::updater {

// The SHA-256 of data as 64 lower-case hexadecimal digits: BCrypt on Windows, OpenSSL natively.
Result<std::string> Sha256Hex(std::string_view data);

}  // namespace bexo::updater
