#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "ui/draw/canvas.h"

namespace bexo::ui {

// PNG bytes to an 8-bit RGBA image (any PNG colour type is converted).
Result<Image> DecodePNG(std::span<const uint8_t> data);

}  // namespace bexo::ui
