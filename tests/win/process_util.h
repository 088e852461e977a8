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
    std::wstring cmd = commandLine;
    BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (!ok) {
        // A start that the system itself fails is tried once more, and said on the test's output either
        // way (a run of the suite on a loaded machine once got status -1 and no output, which is what a
        // failed start leaves); a second failure is the result, with the system's reason as its error.
        const DWORD first = GetLastError();
        std::fprintf(stderr, "RunCommand: CreateProcessW failed (%s); trying once more\n",
                     win::SystemMessage(first).c_str());
        Sleep(200);
        cmd = commandLine;
        ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        if (!ok) r.err = "CreateProcessW failed: " + win::SystemMessage(GetLastError());
    }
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
