// The window's PNG pictures as pixels: size checked before anything is decoded (portable).
#include "PngImage.h"

#include <climits>
#include <cstring>
#include <memory>

#include "SysUtils.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
// Where libdeflate is at hand, the pixel data is inflated by it: stb_image's PNG reader calls the
// inflater it declares, which is then defined below instead of by stb_image (3.5 KB of the 32-bit
// installer, which has libdeflate for its archive's blocks anyway). libdeflate also checks the
// stream's Adler-32, which stb_image's inflater does not: a picture damaged there is refused, when it
// is packaged (wres picture, the same code) as by the installer.
#ifdef HAVE_LIBDEFLATE
#define STBI_NO_ZLIB
#include <libdeflate.h>
#endif
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#ifdef HAVE_LIBDEFLATE
// The pixel data of a picture (a zlib stream, or raw deflate for parse_header 0) in a buffer from
// STBI_MALLOC, which stb_image frees; its length in *outlen. initial_size is the length the header
// gives, exact unless the picture is interlaced: the buffer grows until the data fits. Null, with
// stb_image's failure reason set, for data that is no sound stream or would pass INT_MAX bytes.
// Bytes after the stream's end are left, as stb_image's inflater leaves them.
char* stbi_zlib_decode_malloc_guesssize_headerflag(const char* buffer, int len, int initial_size, int* outlen, int parse_header) {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    const std::unique_ptr<libdeflate_decompressor, Free> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return reinterpret_cast<char*>(stbi__errpuc("outofmem", "Out of memory"));
    size_t room = initial_size > 0 ? static_cast<size_t>(initial_size) : 1;
    for (;;) {
        char* out = static_cast<char*>(STBI_MALLOC(room));
        if (!out) return reinterpret_cast<char*>(stbi__errpuc("outofmem", "Out of memory"));
        size_t consumed = 0, produced = 0;
        const libdeflate_result result =
            parse_header ? libdeflate_zlib_decompress_ex(inflater.get(), buffer, static_cast<size_t>(len), out, room, &consumed, &produced)
                         : libdeflate_deflate_decompress_ex(inflater.get(), buffer, static_cast<size_t>(len), out, room, &consumed, &produced);
        if (result == LIBDEFLATE_SUCCESS) {
            *outlen = static_cast<int>(produced);
            return out;
        }
        STBI_FREE(out);
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return reinterpret_cast<char*>(stbi__errpuc("bad zlib", "Corrupt PNG"));
        if (room > static_cast<size_t>(INT_MAX) / 2) return reinterpret_cast<char*>(stbi__errpuc("outofmem", "Out of memory"));
        room *= 2;
    }
}
#endif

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
