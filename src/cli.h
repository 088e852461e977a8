#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace bexo {

// The nine boolean command-line options.
struct Options {
    bool scan = false;
    bool json = false;
    bool text = false;
    bool demo = false;
    bool quit = false;
    bool diag = false;
    bool install = false;
    bool uninstall = false;
    bool quiet = false;
    bool help = false;  // -h or -help was given
};

// Parses the arguments after the program name. Options take one or two dashes, alone or with =true or
// =false (also 1/0, t/f); "--" ends the options; other positional arguments are ignored. An unknown
// option or a bad value is an error whose message is shown above the usage listing.
Result<Options> ParseOptions(const std::vector<std::string>& args);
// The usage listing with the Portuguese help texts.
std::string Usage(std::string_view program);

// Runs the program for the given arguments (argv[0] first) and returns the process exit status.
int RunMain(const std::vector<std::string>& argv);

}  // namespace bexo
