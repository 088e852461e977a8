// Entry point of the native program.
#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
    // A standard stream that was closed leaves its number free, and the next file we open would take it:
    // our output would land in config.json. Hold each free number with /dev/null opened read-only, so
    // writing there still fails as it should.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) close(held);
        }
    }
    std::vector<std::string> args(argv, argv + argc);
    return bexo::RunMain(args);
}
