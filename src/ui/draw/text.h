#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/draw/canvas.h"

namespace bexo::ui {

// DrawTextW flag values the text paths combine.
inline constexpr unsigned kDTCenter = 0x1, kDTRight = 0x2, kDTVCenter = 0x4, kDTWordBreak = 0x10, kDTSingleLine = 0x20,
                          kDTNoPrefix = 0x800, kDTEndEllipsis = 0x8000;

inline constexpr std::string_view kUIFamily = "Plus Jakarta Sans";
inline constexpr std::string_view kSystemFace = "Segoe UI";

// Process-wide result of registering the embedded faces: how many registered, and whether they are
// usable (at least two of the four).
struct FontState {
    int Registered = 0;
    bool Usable = false;
};
const FontState& ensureEmbeddedFontsLoaded();

// The four embedded faces as TrueType files (Regular, Medium, SemiBold, Bold), inflated once and kept for
// the life of the process; a face that cannot be inflated is empty.
std::span<const std::span<const uint8_t>> EmbeddedFaces();

struct UIFont {
    std::string Face;
    int Weight = 400;
};
UIFont resolveUIFont(int weight);

// "Segoe Fluent Icons", "Segoe MDL2 Assets" or empty, found once by the font files under SystemRoot.
const std::string& detectFluentIconFont();
// The pure rule behind it, over a file-exists test.
std::string pickIconFontFace(const std::string& systemRoot, bool (*exists)(const std::string&));

namespace textport {
// Registers the embedded faces with the system (once); natively they are opened from memory.
FontState registerEmbeddedFonts();
// Advance width of the text; none when the font cannot be made.
std::optional<float> measure(canvas& c, std::string_view face, std::string_view text, float size, int weight);
// DrawTextW into the canvas over the rectangle (l, t, r, b) with the given flags and text colour.
void draw(canvas& c, std::string_view face, std::string_view text, int l, int t, int r, int b, float size, int weight,
          Color color, unsigned flags);
}  // namespace textport

}  // namespace bexo::ui
