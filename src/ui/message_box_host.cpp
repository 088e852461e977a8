#include "ui/message_box.h"

namespace bexo::ui {

// No desktop message boxes in the native program; the caller also prints the error.
void ShowErrorBox(std::string_view, std::string_view) {}

}  // namespace bexo::ui
