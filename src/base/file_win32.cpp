#include "base/file.h"
#include "base/format.h"
#include "base/process_id.h"
#include "base/win32_util.h"

namespace bexo {

long CurrentProcessID() { return static_cast<long>(GetCurrentProcessId()); }

namespace fs {

Result<std::string> ReadFile(const std::string& path) {
    win::Handle h(CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Fail(win::LastError("open " + path));
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return Fail(win::LastError("read " + path));
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status WriteFile(const std::string& path, std::string_view data) {
    win::Handle h(CreateFileW(win::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Fail(win::LastError("open " + path));
    size_t done = 0;
    while (done < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 30));
        DWORD n = 0;
        if (!::WriteFile(h.get(), data.data() + done, chunk, &n, nullptr)) return Fail(win::LastError("write " + path));
        done += n;
    }
    if (!FlushFileBuffers(h.get())) return Fail(win::LastError("sync " + path));
    return {};
}

Status Rename(const std::string& from, const std::string& to) {
    if (!MoveFileExW(win::Wide(from).c_str(), win::Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Fail(win::LastError(Sprintf("rename %s %s", from, to)));
    return {};
}

Status Remove(const std::string& path) {
    if (!DeleteFileW(win::Wide(path).c_str())) return Fail(win::LastError("remove " + path));
    return {};
}

Status RemoveEmptyDir(const std::string& path) {
    if (!RemoveDirectoryW(win::Wide(path).c_str())) return Fail(win::LastError("remove " + path));
    return {};
}

std::optional<uint64_t> FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win::Wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Status CreateDirectories(const std::string& path) {
    if (path.empty()) return {};
    const std::wstring w = win::Wide(path);
    const DWORD attr = GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if (attr & FILE_ATTRIBUTE_DIRECTORY) return {};
        return Fail(Error(Sprintf("mkdir %s: not a directory", path)));
    }
    const std::string parent = Dir(path);
    // Stop at a drive root ("C:") or a share; CreateDirectory reports what is really missing.
    if (parent != path && parent != "." && !(parent.size() == 2 && parent[1] == ':')) {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return Fail(win::LastError("mkdir " + path));
    return {};
}

std::string Join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += name;
    return out;
}

}  // namespace fs
}  // namespace bexo
