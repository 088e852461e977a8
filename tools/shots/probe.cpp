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
//   msaa CLASS       the window as an MSAA client reads it (AccessibleObjectFromWindow, another process):
//                    the client's name, then one line per child "ID ROLE STATE NAME|VALUE"; the focused
//                    child's line starts with "*"
//   uia CLASS        the window as a UI Automation client reads it: the root's name, then the fragments
//                    depth first, "DEPTH CONTROLTYPE AUTOMATIONID NAME"
//   syscolors black|white|default  sets the system colours of a contrast theme (or the usual ones); the
//                    system tells every window (WM_SYSCOLORCHANGE)
//   settingchange    broadcasts WM_SETTINGCHANGE, as Windows does after an accessibility setting changed
#include <windows.h>
#include <oleacc.h>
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

std::string utf8(const wchar_t* w) {
    if (!w) return {};
    char out[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

template <class F>
F* systemFunction(const wchar_t* lib, const char* name) {
    return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(lib), name)));
}

// IID_IAccessible spelled out: the import library's copy clashes with libuuid's.
const IID kIIDIAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

int msaa(const wchar_t* cls) {
    HWND w = findClass(cls);
    if (!w) return 1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    using Fn = HRESULT WINAPI(HWND, DWORD, REFIID, void**);
    auto* fromWindow = systemFunction<Fn>(L"oleacc.dll", "AccessibleObjectFromWindow");
    IAccessible* acc = nullptr;
    if (!fromWindow || FAILED(fromWindow(w, DWORD(OBJID_CLIENT), kIIDIAccessible, reinterpret_cast<void**>(&acc))) ||
        !acc)
        return 1;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    acc->get_accName(self, &name);
    std::printf("%s\n", utf8(name).c_str());
    SysFreeString(name);
    VARIANT focus;
    VariantInit(&focus);
    acc->get_accFocus(&focus);
    long count = 0;
    acc->get_accChildCount(&count);
    for (long i = 1; i <= count; i++) {
        VARIANT child;
        VariantInit(&child);
        child.vt = VT_I4;
        child.lVal = i;
        BSTR n = nullptr, v = nullptr;
        VARIANT role, state;
        VariantInit(&role);
        VariantInit(&state);
        acc->get_accName(child, &n);
        acc->get_accValue(child, &v);
        acc->get_accRole(child, &role);
        acc->get_accState(child, &state);
        std::printf("%s%ld %ld 0x%lx %s|%s\n", focus.vt == VT_I4 && focus.lVal == i ? "*" : "", i, role.lVal,
                    state.lVal, utf8(n).c_str(), utf8(v).c_str());
        SysFreeString(n);
        SysFreeString(v);
    }
    acc->Release();
    return 0;
}

// UI Automation's client functions, which mingw-w64's headers leave out; their layouts are the platform's.
struct Uia {
    using Node = void*;
    struct Condition {
        int type;  // 0: true
    };
    struct CacheRequest {
        Condition* view;
        int scope;  // 1: the element
        int* properties;
        int propertyCount;
        int* patterns;
        int patternCount;
        int mode;  // 1: full
    };
    HRESULT(WINAPI* fromHandle)
    (HWND, Node*) = systemFunction<HRESULT WINAPI(HWND, Node*)>(L"uiautomationcore.dll", "UiaNodeFromHandle");
    HRESULT(WINAPI* property)
    (Node, int, VARIANT*) = systemFunction<HRESULT WINAPI(Node, int, VARIANT*)>(L"uiautomationcore.dll",
                                                                                "UiaGetPropertyValue");
    HRESULT(WINAPI* navigate)
    (Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*) =
        systemFunction<HRESULT WINAPI(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*)>(
            L"uiautomationcore.dll", "UiaNavigate");
    HRESULT(WINAPI* fromVariant)
    (VARIANT*, Node*) = systemFunction<HRESULT WINAPI(VARIANT*, Node*)>(L"uiautomationcore.dll",
                                                                        "UiaHUiaNodeFromVariant");

    Node step(Node from, int dir) {
        Condition all{0};
        CacheRequest req{&all, 1, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* data = nullptr;
        BSTR shape = nullptr;
        if (FAILED(navigate(from, dir, &all, &req, &data, &shape)) || !data) return nullptr;
        LONG at[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        Node out = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(data, at, &v))) fromVariant(&v, &out);
        SafeArrayDestroy(data);
        SysFreeString(shape);
        return out;
    }
    std::string text(Node n, int prop) {
        VARIANT v;
        VariantInit(&v);
        std::string out;
        if (SUCCEEDED(property(n, prop, &v)) && v.vt == VT_BSTR) out = utf8(v.bstrVal);
        VariantClear(&v);
        return out;
    }
    long number(Node n, int prop) {
        VARIANT v;
        VariantInit(&v);
        long out = -1;
        if (SUCCEEDED(property(n, prop, &v)) && v.vt == VT_I4) out = v.lVal;
        VariantClear(&v);
        return out;
    }
    void walk(Node n, int depth) {
        for (Node c = step(n, 3); c; c = step(c, 1)) {
            std::printf("%d %ld %s %s\n", depth, number(c, 30003), text(c, 30011).c_str(), text(c, 30005).c_str());
            walk(c, depth + 1);
        }
    }
};

int uia(const wchar_t* cls) {
    HWND w = findClass(cls);
    if (!w) return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Uia u;
    if (!u.fromHandle || !u.property || !u.navigate || !u.fromVariant) return 1;
    Uia::Node root = nullptr;
    if (FAILED(u.fromHandle(w, &root)) || !root) return 1;
    std::printf("%s\n", u.text(root, 30005).c_str());
    u.walk(root, 1);
    return 0;
}

// The classic contrast themes' colours for the elements the program reads.
int syscolors(const wchar_t* scheme) {
    const int idx[] = {COLOR_WINDOW,  COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT,
                       COLOR_BTNFACE, COLOR_GRAYTEXT,   COLOR_HOTLIGHT};
    COLORREF black[] = {RGB(0, 0, 0), RGB(255, 255, 255),    RGB(0x1A, 0xEB, 0xFF), RGB(0, 0, 0),
                        RGB(0, 0, 0), RGB(0x3F, 0xF2, 0x3F), RGB(0xFF, 0xFF, 0x00)};
    COLORREF white[] = {RGB(255, 255, 255), RGB(0, 0, 0),          RGB(0x37, 0x00, 0x6E), RGB(255, 255, 255),
                        RGB(255, 255, 255), RGB(0x60, 0x00, 0x00), RGB(0x00, 0x00, 0x9F)};
    COLORREF plain[] = {RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 120, 215), RGB(255, 255, 255),
                        RGB(240, 240, 240), RGB(109, 109, 109), RGB(0, 102, 204)};
    const std::wstring s = scheme;
    COLORREF* c = s == L"black" ? black : s == L"white" ? white : s == L"default" ? plain : nullptr;
    if (!c) return 2;
    return SetSysColors(7, idx, c) ? 0 : 1;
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
    if (cmd == L"msaa" && argc == 3) return msaa(argv[2]);
    if (cmd == L"uia" && argc == 3) return uia(argv[2]);
    if (cmd == L"syscolors" && argc == 3) return syscolors(argv[2]);
    if (cmd == L"settingchange") {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"WindowMetrics"),
                            SMTO_ABORTIFHUNG, 2000, &r);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: bexo-probe rect CLASS | workarea | dpi | balloons | tooltips | process CLASS | gdi CLASS | "
                 "taskbar-created CLASS | post CLASS MSG W L | msaa CLASS | uia CLASS | syscolors SCHEME | "
                 "settingchange\n");
    return 2;
}
