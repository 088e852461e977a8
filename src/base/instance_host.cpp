#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/env.h"
#include "base/file.h"
#include "base/instance.h"

namespace bexo {

std::unique_ptr<InstanceGuard> InstanceGuard::Acquire() {
    std::unique_ptr<InstanceGuard> g(new InstanceGuard);
    std::string dir = GetEnv("XDG_RUNTIME_DIR");
    const std::string path =
        dir.empty() ? fs::Join(TempDir(), "bexo-" + std::to_string(getuid()) + ".lock") : fs::Join(dir, "bexo.lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return g;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) g->outcome_ = Outcome::AlreadyRunning;
        return g;
    }
    g->handle_ = fd;
    g->outcome_ = Outcome::Acquired;
    return g;
}

InstanceGuard::~InstanceGuard() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace bexo
