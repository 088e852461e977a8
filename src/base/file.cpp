#include "base/file.h"

#include <atomic>

#include "base/format.h"
#include "base/process_id.h"

namespace bexo::fs {

Status WriteFileAtomic(const std::string& path, std::string_view data, AtomicWrite how) {
    // A name of its own per writer (process and call), so that two processes or threads saving at once
    // never share a temporary file, nor remove each other's.
    static std::atomic<unsigned> counter{0};
    const std::string tmp = Sprintf("%s.%d-%d.tmp", path, CurrentProcessID(), counter.fetch_add(1) + 1);
    if (auto st = WriteFile(tmp, data, how.durability); !st) {
        (void)Remove(tmp);
        return st;
    }
    bool inUse = false;
    auto st = Rename(tmp, path, how.durability, &inUse);
    if (st) return {};
    if (inUse && how.inPlaceWhenInUse) st = WriteFile(path, data, how.durability);
    (void)Remove(tmp);
    return st;
}

std::string Dir(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) return ".";
    if (cut == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, cut));
}

}  // namespace bexo::fs
