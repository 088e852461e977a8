#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The four embedded faces as TrueType files (Regular, Medium, SemiBold, Bold), inflated anew at each call;
// a face that cannot be inflated is empty. Windows copies a face it registers, so the registration lets
// them go; FreeType reads from them for as long as its faces are open, so the native side keeps them.
std::array<std::vector<uint8_t>, 4> InflateEmbeddedFaces();

struct UIFont {
    std::string Face;
    int Weight = 400;
};
UIFont resolveUIFont(int weight);

// "Segoe Fluent Icons", "Segoe MDL2 Assets" or empty, found once by the font files under SystemRoot.
const std::string& detectFluentIconFont();
// The pure rule behind it, over a file-exists test.
std::string pickIconFontFace(const std::string& systemRoot, bool (*exists)(const std::string&));

// One line of text as it is drawn: runs of one face and one direction, in visual order (left to right).
// A run's text is in logical order; a right-to-left run is drawn reversed (and, on Windows, shaped).
struct TextRun {
    std::string Face;
    std::u32string Text;
    bool RTL = false;
    float Width = 0;
};
// The runs of a line in a face: every character the face lacks goes to the first fallback font that
// has it (when fallback is on), right-to-left runs in visual order as the bidirectional rules place them
// in a paragraph whose direction its first strong character gives.
std::vector<TextRun> layoutLine(canvas& c, std::string_view face, std::u32string_view text, float size, int weight,
                                bool fallback);
// The direction classes of the simplified bidirectional rules: strong left, strong right (Hebrew,
// Arabic and the other right-to-left scripts), numbers, and neutral (spaces, punctuation, symbols).
enum class BidiClass { L, R, Number, N };
BidiClass bidiClass(char32_t cp);
// The embedding level of each character of a line (even: left to right, odd: right to left): a
// paragraph's level comes from its first strong character, neutrals take the direction of the strong
// characters around them when both agree, and numbers stay left to right inside right-to-left text.
std::vector<int> bidiLevels(std::u32string_view text);
// The visual order of runs at these levels: the indices of the runs from left to right (every
// sequence at a level and above reversed, from the highest level down to 1).
std::vector<size_t> visualOrder(const std::vector<int>& levels);

namespace textport {
// Registers the embedded faces with the system (once); natively they are opened from memory.
FontState registerEmbeddedFonts();
struct FaceMetrics {
    int Ascent = 0, Height = 0;  // the line box, as GDI's text metrics give it
};
std::optional<FaceMetrics> metrics(canvas& c, std::string_view face, float size, int weight);
// Whether the face (as it would be drawn at that weight) has a glyph for the character.
bool covers(std::string_view face, int weight, char32_t cp);
// The first of the system's fallback fonts that has the character; none when no font has it.
std::optional<std::string> fallbackFace(char32_t cp, int weight);
// Advance width of a run; none when the font cannot be made.
std::optional<float> measureRun(canvas& c, std::string_view face, std::u32string_view text, float size, int weight,
                                bool rtl);
// A run with its left end at x on the baseline, clipped to (l, t, r, b).
void drawRun(canvas& c, std::string_view face, std::u32string_view text, bool rtl, int x, int baseline, int l, int t,
             int r, int b, float size, int weight, Color color);
}  // namespace textport

// The character map of a TrueType or OpenType font (its 'cmap' table): whether it maps cp to a glyph,
// from the Unicode subtables of formats 4 and 12. False for a table it cannot read.
bool cmapHasGlyph(std::span<const uint8_t> cmap, char32_t cp);
// The glyph the character map gives cp; 0 (the missing glyph) when none.
uint32_t cmapGlyph(std::span<const uint8_t> cmap, char32_t cp);

}  // namespace bexo::ui
