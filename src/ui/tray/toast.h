#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/registry.h"
#include "base/winrt_abi.h"

// Native toast notifications of an unpackaged program: the XML, the tag, the click arguments, the
// activation handler object and the retained toasts are portable; toast_win32.cpp makes the Windows
// Runtime calls (natively no toast is ever shown).
namespace bexo::ui {

inline constexpr const char* kToastAUMID = "Bexo.BatteryMonitor";
inline constexpr const char* kToastAUMIDKey = "Software\\Classes\\AppUserModelId\\Bexo.BatteryMonitor";
inline constexpr const char* kToastGroup = "bexo";

struct toastButton {
    std::string content;
    std::string arguments;
};

std::string xmlEscape(const std::string& text);
std::string buildToastXML(const std::string& title, const std::string& body, const std::string& launch,
                          const std::vector<toastButton>& buttons);
std::string sanitizeToastTag(const std::string& text);
std::pair<std::string, std::string> parseToastArguments(const std::string& text);

// True when the toast was shown; false sends the caller to the balloon.
bool showNativeWin11Toast(const std::string& tag, const std::string& title, const std::string& body,
                          const std::vector<toastButton>& buttons);

// Whether the user lets this program's toasts show (the notifier's setting: enabled, or off for the
// program, for every program, by policy or by manifest); true when the system cannot tell.
bool toastNotificationsEnabled();

// The 64 x 64 toast icon (the logo on an opaque black square) as PNG bytes.
std::string renderToastIconPNG();
// Writes the icon into LOCALAPPDATA\Bexo (when the folder is known) and the AUMID's display name and
// icon into the registry. The real program does this once per process (ensureToastAUMIDRegistered).
void registerToastAUMID(reg::UserRegistry& registry, const std::string& localAppData);
void ensureToastAUMIDRegistered();

// The (action, device ID) callback of toast clicks; it runs on a task of its own.
using ToastActionHandler = std::function<void(const std::string& action, const std::string& deviceID)>;
void SetToastActionHandler(ToastActionHandler handler);
ToastActionHandler CurrentToastActionHandler();

// The last eight toasts shown, kept so that their activation handlers stay alive. The release
// function gives a reference back (the interface's Release); tests pass their own.
class RetainedToasts {
public:
    explicit RetainedToasts(std::function<void(void*)> release) : release_(std::move(release)) {}
    void Retain(void* toast);
    void ReleaseAll();
    size_t Size() const;

private:
    std::function<void(void*)> release_;
    mutable std::mutex mu_;
    std::vector<void*> held_;
};
RetainedToasts& ProcessRetainedToasts();
void retainToastObject(void* toast);
void releaseAllRetainedToasts();

// The activated-event handler: a table of QueryInterface, AddRef, Release and Invoke, then a 32-bit
// count. One process-wide object, made on first use and never freed.
namespace toastcom {
using winrt::Guid;
using winrt::HRESULT;
extern const Guid kIIDActivatedHandler;
extern const Guid kIIDActivatedEventArgs;
struct Handler {
    void** table;
    std::atomic<uint32_t> refs;
};
// Strings of the activation arguments; set by the Windows adapter before the first toast (natively by
// the tests).
void SetStringFns(winrt::StringFns fns);
// Runs the action handler on a new task (default) or at once (tests that want no thread).
void SetRunOnTask(std::function<void(std::function<void()>)> run);
Handler* initToastHandler();
}  // namespace toastcom

}  // namespace bexo::ui
