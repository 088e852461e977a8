// What status bars see of status.json while the tray rewrites it, under Wine (Windows build):
//   bexo-status-readers-probe.exe SECONDS READERS [PAUSE_MS]
// One thread writes a snapshot as the refresh pass does, as fast as it can; each reader opens the file
// as a status bar would (read and write sharing, no delete sharing), reads it whole and closes it, then
// waits PAUSE_MS (none by default). It
// prints how many reads found the file whole, empty, torn or missing, how many opens were refused, and
// how many writes were refused because a reader held the file.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "battery/status.h"

namespace {

using namespace bexo;

struct Counts {
    std::atomic<long> whole{0}, empty{0}, torn{0}, missing{0}, refusedOpen{0};
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? _wtoi(argv[1]) : 10;
    const int readers = argc > 2 ? _wtoi(argv[2]) : 2;
    const int pauseMs = argc > 3 ? _wtoi(argv[3]) : 0;
    const std::string dir = fs::Join(TempDir(), "bexo-status-probe");
    (void)fs::CreateDirectories(dir);
    const std::string path = fs::Join(dir, "status.json");
    std::vector<std::string> docs;
    for (int i = 0; i < 4; ++i)
        docs.push_back(battery::SerializeStatusSnapshot(
            battery::BuildStatusSnapshot({}, "snapshot", 10 + i, 15, Time::FromUnix(1700000000 + i))));
    (void)battery::WriteStatusSnapshotAtomic(
        path, battery::BuildStatusSnapshot({}, "snapshot", 10, 15, Time::FromUnix(1700000000)));
    std::atomic<bool> stop{false};
    std::atomic<long> writes{0}, refused{0};
    Counts c;
    std::thread writer([&] {
        for (long i = 0; !stop; ++i) {
            const auto s =
                battery::BuildStatusSnapshot({}, "snapshot", 10 + i % 4, 15, Time::FromUnix(1700000000 + i % 4));
            if (battery::WriteStatusSnapshotAtomic(path, s))
                ++writes;
            else
                ++refused;
        }
    });
    std::vector<std::thread> rs;
    for (int r = 0; r < readers; ++r) {
        rs.emplace_back([&] {
            const std::wstring w = win::Wide(path);
            std::string buf;
            while (!stop) {
                HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
                if (h == INVALID_HANDLE_VALUE) {
                    // Windows refuses an open while a replace of the file is under way (a sharing
                    // violation or access denied); a missing file would be "not found".
                    if (GetLastError() == ERROR_FILE_NOT_FOUND)
                        ++c.missing;
                    else
                        ++c.refusedOpen;
                    continue;
                }
                buf.clear();
                char chunk[65536];
                DWORD n = 0;
                while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0)
                    buf.append(chunk, n);
                CloseHandle(h);
                if (buf.empty())
                    ++c.empty;
                else if (std::find(docs.begin(), docs.end(), buf) == docs.end())
                    ++c.torn;
                else
                    ++c.whole;
                if (pauseMs > 0) Sleep(static_cast<DWORD>(pauseMs));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    writer.join();
    for (auto& t : rs)
        t.join();
    std::printf(
        "%d s, %d readers: %ld reads whole, %ld empty, %ld torn, %ld not found, %ld opens refused; %ld "
        "writes, %ld refused (the old snapshot kept)\n",
        seconds, readers, c.whole.load(), c.empty.load(), c.torn.load(), c.missing.load(), c.refusedOpen.load(),
        writes.load(), refused.load());
    battery::RemoveStatusSnapshot(path);
    return 0;
}
