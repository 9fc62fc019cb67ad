// The window's PNG pictures as pixels: size checked before anything is decoded (portable).
#include "PngImage.h"

#include <climits>
#include <cstring>

#include "SysUtils.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {
void FreePixels(uint8_t* pixels) { stbi_image_free(pixels); }

std::string Size(int64_t width, int64_t height) { return IntToStr(width) + "x" + IntToStr(height); }

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = at; i < at + 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[i]);
    return v;
}

// Checks what stb_image must not be left to find out for itself, walking the picture's chunks as far
// as its first image data chunk (IDAT):
// - the size the header (IHDR, always the first chunk) claims: stb_image cannot be asked this of a
//   picture above 2^28 pixels, it calls it an "unknown image type", which would hide why;
// - an empty first IDAT: stb_image 2.27 copies it from the data area it has yet to allocate (a copy
//   from a null pointer, undefined however short). No encoder writes one; it is refused.
// Anything else wrong is left to stb_image, which names it.
void CheckLayout(const std::string& png) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 8 || png.compare(0, 8, kSignature, 8) != 0) return;
    for (size_t at = 8; png.size() - at >= 12;) {
        const uint32_t length = BigEndian32(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (length > png.size() - at - 12) return;
        if (at == 8) {
            if (type != "IHDR" || length != 13) return;
            const uint32_t width = BigEndian32(png, at + 8), height = BigEndian32(png, at + 12);
            if (width > kMaxPictureSide || height > kMaxPictureSide)
                throw Exception("PNG picture of " + Size(width, height) + " pixels is larger than " +
                                Size(kMaxPictureSide, kMaxPictureSide));
        }
        if (type == "IDAT") {
            if (length == 0) throw Exception("Invalid PNG picture: its first image data chunk is empty");
            return;
        }
        at += 12 + length;
    }
}
}  // namespace

TPngPixels DecodePng(const std::string& png) {
    // stb_image counts bytes in an int: a larger picture would be read as a shorter one.
    if (png.size() > static_cast<size_t>(INT_MAX))
        throw Exception("Invalid PNG picture: " + IntToStr(static_cast<int64_t>(png.size())) + " bytes is too long");
    const auto* bytes = reinterpret_cast<const stbi_uc*>(png.data());
    const int length = static_cast<int>(png.size());
    CheckLayout(png);
    // stb_image's own look at the header: a picture it cannot read gets no room for pixels.
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels))
        throw Exception(std::string("Invalid PNG picture: ") + stbi_failure_reason());
    TPngPixels out;
    out.bgra = {stbi_load_from_memory(bytes, length, &out.width, &out.height, &channels, 4), FreePixels};
    if (!out.bgra) {
        const std::string reason = stbi_failure_reason();
        if (reason == "outofmem") throw EOutOfMemory("Out of memory decoding a PNG picture of " + Size(width, height) + " pixels");
        throw Exception("Invalid PNG picture: " + reason);
    }
    // RGBA in place to premultiplied BGRA.
    uint8_t* p = out.bgra.get();
    for (size_t i = 0, n = size_t(out.width) * size_t(out.height); i < n; ++i, p += 4) {
        const unsigned a = p[3];
        const uint8_t r = p[0];
        p[0] = static_cast<uint8_t>(p[2] * a / 255);
        p[1] = static_cast<uint8_t>(p[1] * a / 255);
        p[2] = static_cast<uint8_t>(r * a / 255);
    }
    return out;
}
