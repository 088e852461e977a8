#include "updater/launch.h"

namespace bexo::launch {

std::string HelperPath(std::string_view systemDir, const std::string& program) {
    const bool absolute = (program.size() >= 3 && program[1] == ':' && (program[2] == '\\' || program[2] == '/')) ||
                          program.rfind("\\\\", 0) == 0;
    if (absolute) return program;
    std::string dir(systemDir);
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    if (program == "powershell") return dir + "WindowsPowerShell\\v1.0\\powershell.exe";
    const auto slash = program.find_last_of("\\/");
    const bool hasExtension = program.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
    return dir + program + (hasExtension ? "" : ".exe");
}

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty()) out += ' ';
        if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        size_t slashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++slashes;
                continue;
            }
            // Backslashes count double only in front of a quote (ours or the closing one).
            if (c == '"')
                out.append(slashes * 2 + 1, '\\');
            else
                out.append(slashes, '\\');
            slashes = 0;
            out += c;
        }
        out.append(slashes * 2, '\\');
        out += '"';
    }
    return out;
}

}  // namespace bexo::launch
