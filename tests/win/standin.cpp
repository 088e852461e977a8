// A stand-in planted where a helper program would be found by a search (beside Bexo.exe, in the
// current folder): when started, it leaves its own path plus ".ran" behind and does nothing else.
#include <windows.h>

int wmain() {
    wchar_t path[MAX_PATH + 8];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    lstrcatW(path, L".ran");
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
}
