#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/format.h"

namespace bexo::console {
namespace {

Status writeAll(int fd, const char* name, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(Sprintf("write %s: %s", name, std::strerror(errno)));
        if (n == 0) return Fail(Sprintf("write %s: nothing written", name));
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace

Status Out(std::string_view text) {
    return writeAll(STDOUT_FILENO, "standard output", text);
}
Status Err(std::string_view text) {
    return writeAll(STDERR_FILENO, "standard error", text);
}

}  // namespace bexo::console
