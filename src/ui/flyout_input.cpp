#include "ui/flyout.h"

namespace bexo::ui {

// Input handling is being built; until then the panel ignores input.
bool Flyout::OnKeyDown(uint32_t) { return false; }
bool Flyout::OnChar(uint32_t) { return false; }
void Flyout::OnTimer(int) {}
void Flyout::OnMouseMove(float, float) {}
void Flyout::OnLButtonDown(float, float) {}
void Flyout::OnLButtonUp(float, float) {}
void Flyout::OnRButtonUp(float, float) {}
void Flyout::OnMouseWheel(int) {}
void Flyout::OnMouseLeave() {}
std::string Flyout::hitTest(float, float) const { return {}; }
int Flyout::findDragTarget2D(float, float) const { return dragTarget; }
void Flyout::ensureRowVisible(int, const std::vector<battery::DeviceBattery>&) {}
void Flyout::handleClick(const std::string&) {}

}  // namespace bexo::ui
