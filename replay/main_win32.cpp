// Entry point of bexo-replay.exe: like Bexo.exe, a GUI-subsystem program with a wide command line (the
// modes that print attach to the caller's console).
#include <windows.h>

#include <string>
#include <vector>

#include "base/win32_util.h"
#include "player.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(bexo::win::Narrow(argv[i]));
    return bexo::replay::PlayerMain(args);
}
