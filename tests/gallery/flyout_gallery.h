#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "ui/draw/canvas.h"

namespace bexo::gallery {

// One picture of the flyout's home view: its file name and the frame.
struct FlyoutShot {
    std::string Name;  // e.g. "home-5-144-dark.png"
    ui::canvas Frame;
};

// The home view for fleets of 0, 1, 5 and 30 devices, at 96 and 144 DPI, light and dark, painted by
// the real renderer at the size the window would have, and the five devices in Portuguese.
std::vector<FlyoutShot> RenderFlyoutShots();
// Writes every shot into dir as a PNG; the names written are appended to written.
Status WriteFlyoutShots(const std::string& dir, std::vector<std::string>* written = nullptr);

}  // namespace bexo::gallery
