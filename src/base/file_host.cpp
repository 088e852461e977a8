#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"
#include "base/format.h"
#include "base/process_id.h"

namespace bexo {

long CurrentProcessID() {
    return static_cast<long>(getpid());
}

bool ProcessRunning(long pid) {
    // kill(0) or a negative ID would address process groups.
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace fs {
namespace {

Error sysError(const char* op, const std::string& path, int err) {
    return Error(Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

// Flushes the folder entry too, so that a rename survives a power cut.
void syncDir(const std::string& path) {
    const int fd = ::open(Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

FileRead ReadFileCapped(const std::string& path, uint64_t maxBytes) {
    FileRead r;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes; for a regular file the
    // flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        r.outcome = err == ENOENT || err == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
        r.error = sysError("open", path, err);
        return r;
    }
    auto fail = [&](FileRead::Outcome o, Error e) {
        ::close(fd);
        r.outcome = o;
        r.error = std::move(e);
        r.data.clear();
        return r;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(FileRead::Unreadable, sysError("stat", path, errno));
    if (!S_ISREG(st.st_mode)) return fail(FileRead::Unreadable, Error(Sprintf("open %s: not a regular file", path)));
    auto tooLarge = [&] {
        return fail(FileRead::TooLarge, Error(Sprintf("read %s: larger than %d bytes", path, maxBytes)));
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(FileRead::Unreadable, sysError("read", path, errno));
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (r.data.size() + static_cast<size_t>(n) > maxBytes) return tooLarge();
        r.data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    r.outcome = FileRead::Read;
    return r;
}

Result<std::vector<std::string>> ListDir(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return Fail(sysError("opendir", path, errno));
    std::vector<std::string> out;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") out.emplace_back(n);
    }
    ::closedir(d);
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A link planted at the path is refused rather than followed: our files are written where we chose.
Status WriteFile(const std::string& path, std::string_view data, Durability d) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Fail(sysError("open", path, errno));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Fail(sysError("write", path, err));
        }
        done += static_cast<size_t>(n);
    }
    if (d == Durability::Durable && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(sysError("sync", path, err));
    }
    if (::close(fd) != 0) return Fail(sysError("close", path, errno));
    return {};
}

Status Rename(const std::string& from, const std::string& to, Durability d) {
    if (d == Durability::Transient) {
        // Renaming over an existing file makes ext4 start writing the new one out at once (its guard for
        // programs that forget to flush), which is most of the cost of a transient write. Exchanging
        // the two names is just as atomic for readers and skips that; the old content, now under the
        // temporary name, is removed. Only a regular file is exchanged (a folder would trade places with
        // ours); where the target is missing or the exchange is not supported, a plain rename does.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
            (void)::unlink(from.c_str());
            return {};
        }
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Fail(Error(Sprintf("rename %s %s: %s", from, to, std::strerror(errno))));
    if (d == Durability::Durable) syncDir(to);
    return {};
}

Status Remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return Fail(sysError("remove", path, errno));
    return {};
}

Status RemoveEmptyDir(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return Fail(sysError("remove", path, errno));
    return {};
}

std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

Status CreateDirectories(const std::string& path) {
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return Fail(Error(Sprintf("mkdir %s: not a directory", path)));
    }
    const std::string parent = Dir(path);
    if (parent != path && parent != ".") {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return Fail(sysError("mkdir", path, errno));
    return {};
}

Status CheckPrivateDir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return Fail(sysError("stat", path, errno));
    }
    // A link could point anywhere, at a folder of someone else's included.
    if (!S_ISDIR(st.st_mode)) return Fail(Error(Sprintf("%s: not a folder", path)));
    if (st.st_uid != ::geteuid()) return Fail(Error(Sprintf("%s: owned by another user", path)));
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return Fail(Error(Sprintf("%s: others may write to it", path)));
    return {};
}

Status CreatePrivateDir(const std::string& path) {
    const std::string parent = Dir(path);
    if (parent != path && parent != ".") {
        if (auto r = CreateDirectories(parent); !r) return r;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(sysError("mkdir", path, errno));
    return CheckPrivateDir(path);
}

std::string Join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace fs
}  // namespace bexo
