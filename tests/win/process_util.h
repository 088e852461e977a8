#pragma once
// Starting Bexo.exe from a Windows test, with its output read through pipes.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/win32_util.h"

namespace bexo::wintest {

struct RunOutput {
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// The product under test, as the build tells us (BEXO_EXE).
inline std::string ExePath() {
    const char* p = std::getenv("BEXO_EXE");
    return p ? p : "";
}

// Starts a command line. A start that the system itself fails is tried once more, and said on the
// test's output either way (runs of the suite on a loaded machine have got, now and then, status -1 and
// no output in a few milliseconds, which is what a failed start leaves); a second failure is the result,
// with the system's reason in *error.
inline bool StartProcess(const std::wstring& commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                         const wchar_t* workingDir, STARTUPINFOW& si, PROCESS_INFORMATION& pi,
                         std::string* error = nullptr) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::wstring cmd = commandLine;
        if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, inheritHandles, flags, environment, workingDir, &si,
                           &pi))
            return true;
        const std::string why = win::SystemMessage(GetLastError());
        if (attempt == 0) {
            std::fprintf(stderr, "StartProcess: CreateProcessW failed (%s) for %s; trying once more\n", why.c_str(),
                         win::Narrow(commandLine).c_str());
            Sleep(200);
        } else if (error) {
            *error = "CreateProcessW failed: " + why;
        }
    }
    return false;
}

// Runs a command line with stdout and stderr on two pipes and waits for it (at most timeoutMs).
inline RunOutput RunCommand(const std::wstring& commandLine, DWORD timeoutMs = 60000) {
    RunOutput r;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE outR, outW, errR, errW;
    CreatePipe(&outR, &outW, &sa, 0);
    CreatePipe(&errR, &errW, &sa, 0);
    SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = outW;
    si.hStdError = errW;
    PROCESS_INFORMATION pi{};
    const bool ok = StartProcess(commandLine, TRUE, 0, nullptr, nullptr, si, pi, &r.err);
    CloseHandle(outW);
    CloseHandle(errW);
    if (!ok) {
        CloseHandle(outR);
        CloseHandle(errR);
        return r;
    }
    // Read both pipes on two threads so that neither can fill up and stall the child.
    struct Reader {
        HANDLE h;
        std::string* dst;
        static DWORD WINAPI run(void* p) {
            auto* self = static_cast<Reader*>(p);
            char buf[4096];
            DWORD n;
            while (ReadFile(self->h, buf, sizeof buf, &n, nullptr) && n > 0)
                self->dst->append(buf, n);
            return 0;
        }
    };
    Reader ro{outR, &r.out}, re{errR, &r.err};
    HANDLE t1 = CreateThread(nullptr, 0, Reader::run, &ro, 0, nullptr);
    HANDLE t2 = CreateThread(nullptr, 0, Reader::run, &re, 0, nullptr);
    if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(t1, timeoutMs);
    WaitForSingleObject(t2, timeoutMs);
    GetExitCodeProcess(pi.hProcess, &r.status);
    CloseHandle(t1);
    CloseHandle(t2);
    CloseHandle(outR);
    CloseHandle(errR);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

inline RunOutput RunBexo(const std::string& args) {
    return RunCommand(L"\"" + win::Wide(ExePath()) + L"\" " + win::Wide(args));
}

}  // namespace bexo::wintest
