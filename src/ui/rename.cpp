#include "ui/flyout.h"

namespace bexo::ui {

// Inline rename is being built; until then no rename starts.
void Flyout::startInlineRename(const battery::DeviceBattery&) {}
bool Flyout::handleRenameKeyDown(uint32_t) { return false; }
bool Flyout::handleRenameChar(uint32_t) { return false; }
void Flyout::commitInlineRename() {}
void Flyout::cancelInlineRename() {}

}  // namespace bexo::ui
