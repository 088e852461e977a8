// Functions looked up at run time: a table of them found or the missing one named, and the libraries
// only an update check uses kept out of Bexo.exe's imports, so the tray at rest never loads them.
#include <windows.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <set>

#include "base/file.h"
#include "base/syslib.h"
#include "process_util.h"

namespace bexo::wintest {
namespace {

TEST(SystemLibrary, FindsATableOrNamesTheFirstFunctionMissing) {
    using TickFn = ULONGLONG WINAPI();
    TickFn* tick = nullptr;
    TickFn* absent = nullptr;
    {
        SystemLibrary lib("kernel32.dll");
        lib.Get(tick, "GetTickCount64");
        ASSERT_TRUE(lib.Check());
        ASSERT_NE(tick, nullptr);
        EXPECT_GT(tick(), 0u);
    }
    struct Case {
        const char* library;
        const char* first;
        const char* second;
        const char* error;
    };
    for (const Case& c : {
             Case{"kernel32.dll", "BexoNoSuchFunction", "BexoNoSuchEither",
                  "BexoNoSuchFunction is not available (kernel32.dll is missing or lacks it)"},
             Case{"kernel32.dll", "GetTickCount64", "BexoNoSuchEither",
                  "BexoNoSuchEither is not available (kernel32.dll is missing or lacks it)"},
             Case{"bexo-no-such-library.dll", "GetTickCount64", "BexoNoSuchEither",
                  "GetTickCount64 is not available (bexo-no-such-library.dll is missing or lacks it)"},
         }) {
        SystemLibrary lib(c.library);
        lib.Get(tick, c.first);
        lib.Get(absent, c.second);
        const Status st = lib.Check();
        ASSERT_FALSE(st) << c.library << " " << c.first;
        EXPECT_EQ(st.error().Message(), c.error);
        EXPECT_EQ(absent, nullptr);
    }
}

// The names of the DLLs a PE file imports, read from its import directory.
std::set<std::string> importedLibraries(const std::string& image) {
    std::set<std::string> names;
    auto at = [&](size_t offset, size_t size) -> const char* {
        return offset + size <= image.size() ? image.data() + offset : nullptr;
    };
    IMAGE_DOS_HEADER dos;
    if (!at(0, sizeof dos)) return names;
    std::memcpy(&dos, image.data(), sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    const char* p = at(dos.e_lfanew, sizeof nt);
    if (!p) return names;
    std::memcpy(&nt, p, sizeof nt);
    const size_t sections =
        dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    // An address in the loaded image to an offset in the file, through the section that holds it.
    auto fileOffset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER s;
            const char* q = at(sections + i * sizeof s, sizeof s);
            if (!q) return 0;
            std::memcpy(&s, q, sizeof s);
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return 0;
    };
    const DWORD dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (size_t off = fileOffset(dir);; off += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR d;
        const char* q = off ? at(off, sizeof d) : nullptr;
        if (!q) break;
        std::memcpy(&d, q, sizeof d);
        if (d.Name == 0) break;
        std::string name(image.data() + fileOffset(d.Name));
        for (char& ch : name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        names.insert(name);
    }
    return names;
}

TEST(SystemLibrary, BexoExeImportsNoneOfTheLibrariesOnlyAnUpdateUses) {
    // Under Wine bcrypt.dll brings GnuTLS and its libraries, winhttp.dll crypt32 and the socket layer:
    // several megabytes the tray at rest would hold for a check that runs once a day.
    const auto image = fs::ReadFile(ExePath());
    ASSERT_TRUE(image) << "BEXO_EXE: " << ExePath();
    const auto names = importedLibraries(*image);
    ASSERT_TRUE(names.contains("kernel32.dll")) << "the import directory was not read";
    for (const char* lib : {"bcrypt.dll", "winhttp.dll", "crypt32.dll"})
        EXPECT_FALSE(names.contains(lib)) << "Bexo.exe imports " << lib;
}

}  // namespace
}  // namespace bexo::wintest
