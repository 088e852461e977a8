// Writes the settings screen in every tab, update state, language, theme and scale: bexo_settings_gallery DIR
#include <cstdio>

#include "gallery/settings_gallery.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::string> written;
    if (auto st = bexo::gallery::WriteSettingsShots(argv[1], &written); !st) {
        std::fprintf(stderr, "%s\n", st.error().Message().c_str());
        return 1;
    }
    std::printf("%zu pictures in %s\n", written.size(), argv[1]);
    return 0;
}
