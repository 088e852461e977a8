#include <windows.h>

#include <string_view>

#include "base/format.h"
#include "base/syslib.h"
#include "sources/radio/ble_adverts.h"
#include "sources/radio/ble_com.h"

namespace bexo::battery {

namespace {

using RoInitializeFn = HRESULT WINAPI(int type);
using RoUninitializeFn = void WINAPI();
using RoActivateInstanceFn = HRESULT WINAPI(com::HString cls, void** instance);
using CreateStringFn = HRESULT WINAPI(const wchar_t* s, UINT32 len, com::HString* out);
using DeleteStringFn = HRESULT WINAPI(com::HString s);
using RawBufferFn = const wchar_t* WINAPI(com::HString s, UINT32* len);

template <class F>
F* combase(const char* name) {
    return SystemFunction<F>("combase.dll", name);
}

// Runs the cleanup on every way out, in reverse order of the steps.
template <class F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
template <class F>
Finally(F) -> Finally<F>;

Result<com::HString> createHString(CreateStringFn* create, std::wstring_view text) {
    com::HString s = nullptr;
    const HRESULT hr = create(text.data(), UINT32(text.size()), &s);
    if (hr < 0) return Fail(Errorf("WindowsCreateString hr=0x%X", uint32_t(hr)));
    return s;
}

}  // namespace

void runAdvertWatcherTask(Signal& stop, std::function<void()> onUpdate) {
    auto* roInitialize = combase<RoInitializeFn>("RoInitialize");
    auto* roActivate = combase<RoActivateInstanceFn>("RoActivateInstance");
    if (!roInitialize || !roActivate) return;
    auto* roUninitialize = combase<RoUninitializeFn>("RoUninitialize");
    auto* createString = combase<CreateStringFn>("WindowsCreateString");
    auto* deleteString = combase<DeleteStringFn>("WindowsDeleteString");
    auto* rawBuffer = combase<RawBufferFn>("WindowsGetStringRawBuffer");
    if (!createString || !deleteString || !rawBuffer) return;

    // This task is one thread for its whole life, so the apartment it joins is its own.
    const HRESULT init = roInitialize(1);  // multithreaded
    Finally uninit{[&] {
        if ((init == 0 || init == 1) && roUninitialize) roUninitialize();
    }};

    static constexpr std::wstring_view kClass =
        L"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
    const Result<com::HString> cls = createHString(createString, kClass);
    if (!cls) return;  // nothing to tell anyone: the source simply hears nothing
    Finally freeName{[&] { deleteString(*cls); }};

    void* inspectable = nullptr;
    if (roActivate(*cls, &inspectable) < 0 || !inspectable) return;
    Finally releaseInstance{[&] { winrt::Release(inspectable); }};
    void* watcher = winrt::QueryInterface(inspectable, com::kIIDAdvertisementWatcher);
    if (!watcher) return;
    Finally releaseWatcher{[&] { winrt::Release(watcher); }};

    // Passive: listen to advertisements without sending scan requests.
    com::Call<HRESULT>(watcher, com::slot::WatcherPutScanningMode, 0);

    AdvertNotifier& notifier = ProcessAdvertNotifier();
    notifier.SetCallback(std::move(onUpdate));
    Finally clearCallback{[&] { notifier.ClearCallback(); }};

    com::StringFns strings;
    // WCHAR is a 16-bit unit on Windows, so the system's signatures are ours.
    strings.GetRawBuffer = reinterpret_cast<decltype(strings.GetRawBuffer)>(reinterpret_cast<void (*)()>(rawBuffer));
    strings.Delete = reinterpret_cast<decltype(strings.Delete)>(reinterpret_cast<void (*)()>(deleteString));
    com::AdvertHandler* handler = com::ProcessAdvertHandler(strings);

    int64_t token = 0;
    if (com::Call<HRESULT>(watcher, com::slot::WatcherAddReceived, static_cast<void*>(handler), &token) < 0) return;
    Finally removeHandler{[&] { com::Call<HRESULT>(watcher, com::slot::WatcherRemoveReceived, token); }};

    if (com::Call<HRESULT>(watcher, com::slot::WatcherStart) < 0) return;
    Finally stopWatcher{[&] { com::Call<HRESULT>(watcher, com::slot::WatcherStop); }};

    while (stop.Wait() != Signal::Wake::Closed) {
    }
}

}  // namespace bexo::battery
