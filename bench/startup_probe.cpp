// Whole-process time of a command beside /bin/true, measured in one run: the two are started in turn,
// so both see the same machine load, and the medians are printed side by side.
//
//   bexo_startup_probe RUNS COMMAND [ARGS...]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

// Milliseconds from the start of the process to its exit, output discarded; negative on failure.
double timeOnce(char** argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    char trueProgram[] = "/bin/true";
    char* trueArgv[] = {trueProgram, nullptr};
    std::vector<double> cmd, base;
    for (int i = 0; i < runs; ++i) {
        const double a = timeOnce(argv + 2), b = timeOnce(trueArgv);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "%s failed\n", a < 0 ? argv[2] : "/bin/true");
            return 1;
        }
        cmd.push_back(a);
        base.push_back(b);
    }
    const double mc = median(cmd), mb = median(base);
    std::printf("%d runs: %s median %.2f ms, /bin/true median %.2f ms, ratio %.2f\n", runs, argv[2], mc, mb, mc / mb);
    return 0;
}
