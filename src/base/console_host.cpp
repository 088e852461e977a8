#include <unistd.h>

#include <cerrno>

#include "base/console.h"

namespace bexo::console {
namespace {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void Out(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void Err(std::string_view text) { writeAll(STDERR_FILENO, text); }

}  // namespace bexo::console
