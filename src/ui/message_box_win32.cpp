#include <windows.h>

#include "base/win32_util.h"
#include "ui/message_box.h"

namespace bexo::ui {

void ShowErrorBox(std::string_view title, std::string_view text) {
    MessageBoxW(nullptr, win::Wide(text).c_str(), win::Wide(title).c_str(), MB_ICONERROR);
}

}  // namespace bexo::ui
