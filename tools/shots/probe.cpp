// bexo-probe: looks at the Windows desktop from inside it, for the screenshot scripts and the desktop
// tests (they run it under the same Wine prefix as the program they watch). One command per run:
//   rect CLASS       the window's rectangle and visibility: "X Y W H VISIBLE"; exit 1 when there is none
//   workarea         the primary work area: "LEFT TOP RIGHT BOTTOM"
//   dpi              the system DPI
//   balloons         the text of every visible balloon tooltip, one per line; exit 1 when none is shown
//   tooltips         the same for the plain (not balloon) tooltips, such as the tray icon's
//   process CLASS    for the process that owns the window: "PID GDI USER PRIVATE_BYTES CPU_MS"
//   gdi CLASS        live GDI objects of the window's process, counted in its GDI handle table (Wine's
//                    GetGuiResources answers 0): "LIVE"
//   post CLASS MSG W L   posts a message to the window (numbers in decimal or 0x hex)
//   taskbar-created CLASS  posts the shell's "TaskbarCreated" message to the window, as Explorer does
//                    when it starts again
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

HWND findClass(const wchar_t* cls) {
    return FindWindowW(cls, nullptr);
}

int rect(const wchar_t* cls) {
    HWND w = findClass(cls);
    if (!w) return 1;
    RECT r{};
    GetWindowRect(w, &r);
    std::printf("%ld %ld %ld %ld %d\n", r.left, r.top, r.right - r.left, r.bottom - r.top, IsWindowVisible(w) ? 1 : 0);
    return 0;
}

int workarea() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

int dpi() {
    HDC dc = GetDC(nullptr);
    std::printf("%d\n", GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(nullptr, dc);
    return 0;
}

// The shell shows a balloon as a tooltip window with the balloon style; the tooltip control answers
// WM_GETTEXT with the text it shows.
int shown = 0;
BOOL CALLBACK balloonProc(HWND w, LPARAM wantBalloon) {
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (_wcsicmp(cls, L"tooltips_class32") != 0 || !IsWindowVisible(w)) return TRUE;
    if (((GetWindowLongW(w, GWL_STYLE) & 0x40 /* TTS_BALLOON */) != 0) != (wantBalloon != 0)) return TRUE;
    wchar_t text[1024] = {};
    SendMessageTimeoutW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    char utf8[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    ++shown;
    return TRUE;
}

int tips(bool balloon) {
    EnumWindows(balloonProc, balloon ? 1 : 0);
    return shown ? 0 : 1;
}

int process(const wchar_t* cls) {
    HWND w = findClass(cls);
    if (!w) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p) return 1;
    PROCESS_MEMORY_COUNTERS_EX mem{};
    mem.cb = sizeof mem;
    GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
    FILETIME c, e, k, u;
    GetProcessTimes(p, &c, &e, &k, &u);
    auto ms = [](FILETIME f) {
        return ((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000;
    };
    std::printf("%lu %lu %lu %llu %llu\n", pid, GetGuiResources(p, GR_GDIOBJECTS), GetGuiResources(p, GR_USEROBJECTS),
                static_cast<unsigned long long>(mem.PrivateUsage), ms(k) + ms(u));
    CloseHandle(p);
    return 0;
}

// The process environment block points to the GDI handle table: 24-byte entries whose type byte
// (offset 14) is cleared when the object is deleted, with the owner's process ID at offset 8.
int gdi(const wchar_t* cls) {
    HWND w = findClass(cls);
    if (!w) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p) return 1;
    struct BasicInfo {
        LONG ExitStatus;
        void* PebBaseAddress;
        ULONG_PTR AffinityMask;
        LONG BasePriority;
        ULONG_PTR UniqueProcessId;
        ULONG_PTR InheritedFrom;
    } info{};
    using QueryFn = LONG WINAPI(HANDLE, int, void*, ULONG, ULONG*);
    auto* query = reinterpret_cast<QueryFn*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    unsigned char* table = nullptr;
    SIZE_T got = 0;
    if (!query || query(p, 0, &info, sizeof info, nullptr) != 0 ||
        !ReadProcessMemory(p, static_cast<unsigned char*>(info.PebBaseAddress) + 0xF8, &table, sizeof table, &got) ||
        !table) {
        CloseHandle(p);
        return 1;
    }
    size_t live = 0;
    static unsigned char chunk[24 * 2048];
    for (size_t first = 0; first < 0x10000; first += 2048) {
        if (!ReadProcessMemory(p, table + first * 24, chunk, sizeof chunk, &got) || got < 24) break;
        for (size_t i = 0; i + 24 <= got; i += 24) {
            const unsigned short owner = *reinterpret_cast<unsigned short*>(chunk + i + 8);
            if (chunk[i + 14] != 0 && (owner == 0 || owner == (pid & 0xFFFF))) ++live;
        }
    }
    CloseHandle(p);
    std::printf("%zu\n", live);
    return 0;
}

int post(const wchar_t* cls, const wchar_t* msg, const wchar_t* wp, const wchar_t* lp) {
    HWND w = findClass(cls);
    if (!w) return 1;
    return PostMessageW(w, wcstoul(msg, nullptr, 0), wcstoull(wp, nullptr, 0), wcstoll(lp, nullptr, 0)) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"rect" && argc == 3) return rect(argv[2]);
    if (cmd == L"workarea") return workarea();
    if (cmd == L"dpi") return dpi();
    if (cmd == L"balloons") return tips(true);
    if (cmd == L"tooltips") return tips(false);
    if (cmd == L"process" && argc == 3) return process(argv[2]);
    if (cmd == L"gdi" && argc == 3) return gdi(argv[2]);
    if (cmd == L"taskbar-created" && argc == 3) {
        HWND w = findClass(argv[2]);
        return w && PostMessageW(w, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0) ? 0 : 1;
    }
    if (cmd == L"post" && argc == 6) return post(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: bexo-probe rect CLASS | workarea | dpi | balloons | tooltips | process CLASS | gdi CLASS | "
                 "taskbar-created CLASS | post CLASS MSG W L\n");
    return 2;
}
