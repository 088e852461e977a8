#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Starting helper programs (PowerShell, the command interpreter) with their windows hidden. A helper
// named without a folder is always the system's own: it is started by its absolute path under the
// system folder, never looked up, since the search would try the program's folder and the current
// folder first (a powershell.exe in Downloads would run). Its working folder is the system folder
// unless another is given.
namespace bexo::launch {

// The running executable's path as the system reports it.
Result<std::string> ExecutablePath();
// The system folder (GetSystemDirectoryW); natively an error.
Result<std::string> SystemDir();

struct StartOptions {
    std::string WorkingDir;  // empty: the system folder
};

// Starts program with args, its window hidden, and does not wait for it.
Status StartHidden(const std::string& program, const std::vector<std::string>& args, const StartOptions& how = {});
// The same, waiting for the program to end; a failure to start it is the error.
Status RunHiddenAndWait(const std::string& program, const std::vector<std::string>& args, const StartOptions& how = {});

// StartHidden with the arguments as one raw text after the program (cmd /C reads its line itself and
// knows no backslash escapes).
Status StartHiddenRaw(const std::string& program, const std::string& argsText, const StartOptions& how = {});

// The file a helper is started from: an absolute path as it is; "powershell" is Windows PowerShell in
// the system folder; any other name is that program (".exe" added when it has no extension) in the
// system folder.
std::string HelperPath(std::string_view systemDir, const std::string& program);

// A Windows command line whose arguments the usual parser (CommandLineToArgvW, the C runtime) splits
// back into exactly argv: blanks and quotes are quoted, backslashes doubled only before a quote.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

}  // namespace bexo::launch
