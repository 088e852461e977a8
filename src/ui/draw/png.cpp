#include "ui/draw/png.h"

#include <cstring>

// The stb image headers carry their implementation; this file is where it is compiled, once.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace bexo::ui {

Result<std::string> EncodePNG(const Image& img) {
    if (img.W <= 0 || img.H <= 0 || img.RGBA.size() != size_t(img.W) * size_t(img.H) * 4)
        return Fail("png: bad image size");
    std::string out;
    auto sink = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_png_to_func(sink, &out, img.W, img.H, 4, img.RGBA.data(), img.W * 4))
        return Fail("png: encoding failed");
    return out;
}

Result<Image> DecodePNG(std::span<const uint8_t> data) {
    if (data.empty() || data.size() > size_t(1) << 30) return Fail("png: no data");
    int w = 0, h = 0, n = 0;
    uint8_t* p = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &n, 4);
    if (!p) return Fail(std::string("png: ") + stbi_failure_reason());
    Image img{w, h, std::vector<uint8_t>(p, p + size_t(w) * size_t(h) * 4)};
    stbi_image_free(p);
    return img;
}

}  // namespace bexo::ui
