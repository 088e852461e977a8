#include "updater/bcrypt_win32.h"

#include "base/syslib.h"

namespace bexo::updater {

Result<const BCryptFunctions*> BCrypt() {
    static const Result<BCryptFunctions> table = []() -> Result<BCryptFunctions> {
        SystemLibrary lib("bcrypt.dll");
        BCryptFunctions f;
        lib.Get(f.openAlgorithmProvider, "BCryptOpenAlgorithmProvider");
        lib.Get(f.closeAlgorithmProvider, "BCryptCloseAlgorithmProvider");
        lib.Get(f.createHash, "BCryptCreateHash");
        lib.Get(f.hashData, "BCryptHashData");
        lib.Get(f.finishHash, "BCryptFinishHash");
        lib.Get(f.destroyHash, "BCryptDestroyHash");
        lib.Get(f.importKeyPair, "BCryptImportKeyPair");
        lib.Get(f.verifySignature, "BCryptVerifySignature");
        lib.Get(f.destroyKey, "BCryptDestroyKey");
        if (auto st = lib.Check(); !st) return Fail(st.error());
        return f;
    }();
    if (!table) return Fail(table.error());
    return &*table;
}

}  // namespace bexo::updater
