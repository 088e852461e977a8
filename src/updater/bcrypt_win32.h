#pragma once

#include <windows.h>

#include <bcrypt.h>

#include "base/error.h"

namespace bexo::updater {

// The BCrypt functions of the checksum and signature checks. They are looked up when a check first
// runs, so the tray at rest never loads bcrypt.dll (under Wine it brings the whole TLS stack with it).
struct BCryptFunctions {
    decltype(&::BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
    decltype(&::BCryptCreateHash) createHash = nullptr;
    decltype(&::BCryptHashData) hashData = nullptr;
    decltype(&::BCryptFinishHash) finishHash = nullptr;
    decltype(&::BCryptDestroyHash) destroyHash = nullptr;
    decltype(&::BCryptImportKeyPair) importKeyPair = nullptr;
    decltype(&::BCryptVerifySignature) verifySignature = nullptr;
    decltype(&::BCryptDestroyKey) destroyKey = nullptr;
};

// The table, or the error that names the function the system lacks.
Result<const BCryptFunctions*> BCrypt();

}  // namespace bexo::updater
