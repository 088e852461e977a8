#include "base/file.h"
#include "base/format.h"
#include "base/process_id.h"
#include "base/win32_util.h"

namespace bexo {

long CurrentProcessID() {
    return static_cast<long>(GetCurrentProcessId());
}

bool ProcessRunning(long pid) {
    if (pid <= 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // No such process gives an invalid parameter; one we may not open (another user's) still runs.
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

namespace fs {

FileRead ReadFileCapped(const std::string& path, uint64_t maxBytes) {
    FileRead r;
    win::Handle h(CreateFileW(win::Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD err = GetLastError();
        r.outcome =
            err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Unreadable;
        r.error = win::CodeError("open " + path, err);
        return r;
    }
    auto fail = [&](FileRead::Outcome o, Error e) {
        r.outcome = o;
        r.error = std::move(e);
        r.data.clear();
        return r;
    };
    // A named pipe or a device reads as something else than a disk file, and could block.
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
        return fail(FileRead::Unreadable, Error(Sprintf("open %s: not a regular file", path)));
    auto tooLarge = [&] {
        return fail(FileRead::TooLarge, Error(Sprintf("read %s: larger than %d bytes", path, maxBytes)));
    };
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h.get(), &size) && static_cast<uint64_t>(size.QuadPart) > maxBytes) return tooLarge();
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr))
            return fail(FileRead::Unreadable, win::LastError("read " + path));
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (r.data.size() + n > maxBytes) return tooLarge();
        r.data.append(buf, n);
    }
    r.outcome = FileRead::Read;
    return r;
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(win::Wide(Join(path, "*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return Fail(win::LastError("list " + path));
    std::vector<std::string> out;
    do {
        const std::wstring_view n = fd.cFileName;
        if (n != L"." && n != L"..") out.push_back(win::Narrow(n));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status WriteFile(const std::string& path, std::string_view data, Durability d) {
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
    if (d == Durability::Durable && !FlushFileBuffers(h.get())) return Fail(win::LastError("sync " + path));
    return {};
}

Status Rename(const std::string& from, const std::string& to, Durability d) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (d == Durability::Durable ? MOVEFILE_WRITE_THROUGH : 0);
    const std::wstring wfrom = win::Wide(from), wto = win::Wide(to);
    // A target open without FILE_SHARE_DELETE refuses the replace with a sharing violation, or with
    // access denied when it is open for execution or mapped. Most such holders let go within
    // milliseconds (a status bar reading the file, another writer whose rename just put its file in
    // place), so the replace is tried a few more times before the caller is told.
    DWORD err = ERROR_SUCCESS;
    for (DWORD attempt = 0; attempt < 8; ++attempt) {
        if (attempt) Sleep(attempt * 2);
        if (MoveFileExW(wfrom.c_str(), wto.c_str(), flags)) return {};
        err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED) break;
    }
    return Fail(win::CodeError(Sprintf("rename %s %s", from, to), err));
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

// The per-user folders (%LOCALAPPDATA%, %APPDATA%, the user's %TEMP%) are the user's own already.
Status CreatePrivateDir(const std::string& path) {
    return CreateDirectories(path);
}

Status CheckPrivateDir(const std::string&) {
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
