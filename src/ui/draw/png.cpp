#include "ui/draw/png.h"

#include <array>
#include <cstdint>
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

namespace {

uint32_t crc32(std::span<const uint8_t> data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

Result<std::vector<uint8_t>> InflateGzip(std::span<const uint8_t> data, size_t maxSize) {
    // The fixed header, the deflate stream and the trailer (CRC-32, length) at the least.
    if (data.size() < 18 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 8 || (data[3] & 0xE0))
        return Fail("gzip: not a gzip member");
    const uint8_t flags = data[3];
    size_t pos = 10;
    const size_t end = data.size() - 8;
    if (flags & 4) {  // FEXTRA
        if (pos + 2 > end) return Fail("gzip: truncated header");
        pos += 2 + (size_t(data[pos]) | size_t(data[pos + 1]) << 8);
    }
    for (uint8_t zeroEnded : {uint8_t(8), uint8_t(16)}) {  // FNAME, FCOMMENT
        if (!(flags & zeroEnded)) continue;
        while (pos < end && data[pos] != 0)
            ++pos;
        ++pos;
    }
    if (flags & 2) pos += 2;  // FHCRC
    if (pos > end) return Fail("gzip: truncated header");
    const uint32_t crc = le32(&data[end]), size = le32(&data[end + 4]);
    if (size > maxSize || data.size() - pos > size_t(INT32_MAX)) return Fail("gzip: member too large");
    // One byte of room beyond the stated size tells a member that holds more than it says.
    std::vector<uint8_t> out(size_t(size) + 1);
    // The trailer is handed over too: the decoder looks a few bytes ahead of the end of the stream.
    const int n = stbi_zlib_decode_noheader_buffer(reinterpret_cast<char*>(out.data()), int(out.size()),
                                                   reinterpret_cast<const char*>(&data[pos]), int(data.size() - pos));
    if (n < 0 || uint32_t(n) != size) return Fail("gzip: damaged deflate stream");
    out.resize(size);
    if (crc32(out) != crc) return Fail("gzip: CRC mismatch");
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
