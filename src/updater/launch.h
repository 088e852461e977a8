#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Starting helper programs (PowerShell, the command interpreter) with their windows hidden.
namespace bexo::launch {

// The running executable's path as the system reports it.
Result<std::string> ExecutablePath();
// Starts program with args, its window hidden, and does not wait for it.
Status StartHidden(const std::string& program, const std::vector<std::string>& args);
// The same, waiting for the program to end; a failure to start it is the error.
Status RunHiddenAndWait(const std::string& program, const std::vector<std::string>& args);

// StartHidden with the arguments as one raw text after the program (cmd /C reads its line itself and
// knows no backslash escapes).
Status StartHiddenRaw(const std::string& program, const std::string& argsText);

// A Windows command line whose arguments the usual parser (CommandLineToArgvW, the C runtime) splits
// back into exactly argv: blanks and quotes are quoted, backslashes doubled only before a quote.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

}  // namespace bexo::launch
