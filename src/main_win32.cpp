// Entry point of Bexo.exe: a GUI-subsystem program with a wide-character command line.
#include <windows.h>

#include <string>
#include <vector>

#include "base/win32_util.h"
#include "cli.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(argc);
    for (int i = 0; i < argc; ++i)
        args.push_back(bexo::win::Narrow(argv[i]));
    return bexo::RunMain(args);
}
