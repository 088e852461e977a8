#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bexo::assets {

// The bytes of a file carried inside the program ("fonts/PlusJakartaSans-Bold.ttf.gz", "brands/razer.png");
// empty when there is no such file.
std::span<const uint8_t> EmbeddedFile(std::string_view name);

// The four interface faces in registration order: Regular, Medium, SemiBold, Bold, each a gzip member of
// its TrueType file (ui/draw's InflateEmbeddedFaces gives them inflated).
std::span<const std::span<const uint8_t>> EmbeddedFonts();

}  // namespace bexo::assets
