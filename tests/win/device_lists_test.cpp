// The system's device lists are entered by one thread at a time: Wine's SetupAPI crashes when two
// threads of a process list devices at once, and the tray lists them from the listener and from a pass.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/win32_util.h"
#include "hid/hid.h"
#include "sources/radio/bluetooth.h"
#include "sources/radio/xinput.h"

namespace bexo::wintest {
namespace {

TEST(DeviceLists, EveryListerWaitsWhileAnotherThreadListsDevices) {
    const std::vector<std::function<void()>> listers = {
        [] { (void)hid::PlatformBackend().EnumerateWithDiagnostics(); },
        [] { (void)battery::PlatformDeviceTree()->PresentDeviceIDs(); },
        [] { (void)battery::PlatformDeviceTree()->Locate(u"ROOT\\NONE\\0000"); },
        [] { (void)battery::PlatformGattPort()->BatteryServiceMembers(); },
        [] {
            auto x = battery::PlatformXInput();
            if (x->Available()) (void)x->GetState(0);
        },
    };
    std::unique_lock held(win::DeviceListLock());
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (const auto& list : listers)
        threads.emplace_back([&finished, list] {
            list();
            ++finished;
        });
    Sleep(300);
    EXPECT_EQ(finished.load(), 0) << "a lister ran while another thread held the device lists";
    held.unlock();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(finished.load(), int(listers.size()));
}

}  // namespace
}  // namespace bexo::wintest
