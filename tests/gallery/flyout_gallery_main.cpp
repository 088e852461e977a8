// Writes the flyout's home view in every fleet size, scale and theme: bexo_flyout_gallery DIR
#include <cstdio>

#include "base/file.h"
#include "gallery/flyout_gallery.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::string> written;
    if (auto st = bexo::gallery::WriteFlyoutShots(argv[1], &written); !st) {
        std::fprintf(stderr, "%s\n", st.error().Message().c_str());
        return 1;
    }
    for (const auto& p : written)
        std::printf("%s\n", p.c_str());
    return 0;
}
