// A font's character map, as GetFontData hands over the 'cmap' table of whatever font the system
// found for a character: any bytes, asked about characters of every plane. It must never read past
// the table nor crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ui/draw/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> table(data, size);
    for (char32_t cp :
         {char32_t(0), char32_t('A'), char32_t(0x416), char32_t(0xFFFF), char32_t(0x1F600), char32_t(0x10FFFF)})
        (void)bexo::ui::cmapHasGlyph(table, cp);
    // A character named by the input itself, so the search walks the groups the input describes.
    if (size >= 3) (void)bexo::ui::cmapHasGlyph(table, char32_t(data[0]) << 16 | char32_t(data[1]) << 8 | data[2]);
    return 0;
}
