// Writes the drawing gallery sheet as a PNG: bexo_gallery OUT.png
#include <cstdio>

#include "base/file.h"
#include "gallery/gallery.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    auto sheet = bexo::gallery::RenderSheet();
    if (!sheet) {
        std::fprintf(stderr, "cannot make the canvas\n");
        return 1;
    }
    auto png = bexo::ui::EncodePNG(sheet->ToImage());
    if (!png) {
        std::fprintf(stderr, "%s\n", png.error().Message().c_str());
        return 1;
    }
    if (auto st = bexo::fs::WriteFile(argv[1], *png); !st) {
        std::fprintf(stderr, "%s\n", st.error().Message().c_str());
        return 1;
    }
    std::printf("%s: %d x %d\n", argv[1], sheet->w, sheet->h);
    return 0;
}
