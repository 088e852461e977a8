#pragma once

#include <optional>

#include "ui/draw/canvas.h"

namespace bexo::gallery {

// One sheet with everything the drawing code makes, at scales 1.0, 1.5 and 2.0, in both palettes:
// device icons, utility icons, the logo, every brand seal in both forms, texts at the four weights,
// sparklines and the tray icon.
std::optional<ui::canvas> RenderSheet();

// Pixels as stored (B, G, R, A) turned into an RGBA image without touching alpha, for golden files.
ui::Image RawImage(const ui::canvas& c);

}  // namespace bexo::gallery
