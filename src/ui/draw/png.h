#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "ui/draw/canvas.h"

namespace bexo::ui {

// PNG bytes to an 8-bit RGBA image (any PNG colour type is converted).
Result<Image> DecodePNG(std::span<const uint8_t> data);

// One gzip member (RFC 1952) inflated and checked against its trailer (CRC-32 and length); a member
// that says it holds more than maxSize bytes is refused before anything is decoded.
Result<std::vector<uint8_t>> InflateGzip(std::span<const uint8_t> data, size_t maxSize);

}  // namespace bexo::ui
