#include "base/file.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>

#include "base/format.h"
#include "base/process_id.h"

namespace bexo::fs {
namespace {

// A writer killed between writing its temporary file and the rename leaves that file behind; nobody
// else would ever remove it, and they pile up. The first write to a path in each process removes
// those whose writer no longer runs. A writer that runs (this process's other threads included) keeps
// its file, and a process ID that was given to another program since keeps it too, which is harmless.
void sweepStaleTemporaries(const std::string& path) {
    static std::mutex mu;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mu);
        if (!swept.insert(path).second) return;
    }
    const std::string dir = Dir(path), name = BaseName(path);
    auto entries = ListDir(dir);
    if (!entries) return;
    const long self = CurrentProcessID();
    for (const std::string& e : *entries) {
        const auto pid = TemporaryWriter(e, name);
        if (pid && *pid != self && !ProcessRunning(*pid)) (void)Remove(Join(dir, e));
    }
}

}  // namespace

std::optional<long> TemporaryWriter(std::string_view entry, std::string_view targetName) {
    // targetName + "." + pid + "-" + counter + ".tmp", both numbers plain decimal.
    if (entry.size() <= targetName.size() + 1 || entry.substr(0, targetName.size()) != targetName ||
        entry[targetName.size()] != '.')
        return std::nullopt;
    std::string_view rest = entry.substr(targetName.size() + 1);
    if (rest.size() < 4 || rest.substr(rest.size() - 4) != ".tmp") return std::nullopt;
    rest.remove_suffix(4);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pidText = rest.substr(0, dash), countText = rest.substr(dash + 1);
    auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pidText) || !digits(countText)) return std::nullopt;
    long pid = 0;
    std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (pid <= 0) return std::nullopt;
    return pid;
}

// Every reader but the capped ones: no size is too large.
Result<std::string> ReadFile(const std::string& path) {
    FileRead r = ReadFileCapped(path, UINT64_MAX);
    if (r.outcome != FileRead::Read) return Fail(std::move(r.error));
    return std::move(r.data);
}

Status WriteFileAtomic(const std::string& path, std::string_view data, Durability d) {
    sweepStaleTemporaries(path);
    // A name of its own per writer (process and call), so that two processes or threads saving at once
    // never share a temporary file, nor remove each other's.
    static std::atomic<unsigned> counter{0};
    const std::string tmp = Sprintf("%s.%d-%d.tmp", path, CurrentProcessID(), counter.fetch_add(1) + 1);
    if (auto st = WriteFile(tmp, data, d); !st) {
        (void)Remove(tmp);
        return st;
    }
    auto st = Rename(tmp, path, d);
    if (st) return {};
    // Never the content in place: a reader would find the file empty or half written.
    (void)Remove(tmp);
    return st;
}

std::string Dir(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) return ".";
    if (cut == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, cut));
}

std::string BaseName(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace bexo::fs
