#include <map>
#include <mutex>
#include <string>

#include "base/syslib.h"
#include "base/win32_util.h"

namespace bexo {

void* FindSystemFunction(const char* library, const char* name) {
    static std::mutex mu;
    static std::map<std::string, HMODULE> modules;  // loaded once, kept for the life of the process
    std::lock_guard lock(mu);
    auto it = modules.find(library);
    if (it == modules.end()) {
        // Only from the system folder, so that a DLL planted beside the program is never picked up.
        HMODULE m = LoadLibraryExW(win::Wide(library).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        it = modules.emplace(library, m).first;
    }
    if (!it->second) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(it->second, name));
}

}  // namespace bexo
