#include "base/file.h"

#include <atomic>

#include "base/format.h"
#include "base/process_id.h"

namespace bexo::fs {

Status WriteFileAtomic(const std::string& path, std::string_view data) {
    // A name of its own per writer, so that two processes saving at once never share a temporary file.
    static std::atomic<unsigned> counter{0};
    const std::string tmp = Sprintf("%s.%d-%d.tmp", path, CurrentProcessID(), counter.fetch_add(1) + 1);
    if (auto st = WriteFile(tmp, data); !st) {
        Remove(tmp);
        return st;
    }
    if (auto st = Rename(tmp, path); !st) {
        Remove(tmp);
        return st;
    }
    return {};
}

std::string Dir(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) return ".";
    if (cut == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, cut));
}

}  // namespace bexo::fs
