#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/access/access.h"

namespace bexo::ui {

// A window's accessibility on Windows (window_access_win32.cpp; the native program has no windows):
// WM_GETOBJECT answered with the window's UI Automation provider or its IAccessible, the events of each
// new frame raised for both, and spoken notifications. The system functions are looked up at run time;
// where one is missing (Wine has no notifications, older systems no UI Automation) that part is off.
class WindowAccess {
public:
    WindowAccess(void* hwnd, AccessTree& tree);
    ~WindowAccess();
    WindowAccess(const WindowAccess&) = delete;
    WindowAccess& operator=(const WindowAccess&) = delete;

    // WM_GETOBJECT: the result to return, or none for the default handling.
    std::optional<intptr_t> OnGetObject(uintptr_t wparam, intptr_t lparam);
    // The events of a new frame (AccessTree::TakeEvents).
    void Raise(const std::vector<AccEvent>& events);
    // A notification a screen reader speaks whatever has the focus; false when the system has none.
    bool Notify(std::string_view text, std::string_view activity);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bexo::ui
