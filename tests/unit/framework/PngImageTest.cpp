// PNG pictures: decoded to premultiplied BGRA; oversized, foreign and damaged pictures refused by name.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "framework/PngImage.h"
#include "framework/SysUtils.h"

namespace {
void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    Put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA picture; pixel(x, y) gives its four bytes. With idat set, that replaces the pixel data,
// so that a header can claim any size. Interlaced, its pixels go in Adam7's seven passes.
template <class Pixel>
std::string Png(uint32_t width, uint32_t height, Pixel pixel, const std::string* idat = nullptr, bool interlaced = false) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    Put32(header, width);
    Put32(header, height);
    header += std::string("\x08\x06\x00\x00", 4);  // 8 bits, RGBA, deflate, no filter
    header += interlaced ? '\1' : '\0';
    Chunk(png, "IHDR", header);
    std::string data;
    if (idat) {
        data = *idat;
    } else {
        // Each pass: its first column and row, and the steps between them (the whole picture at once
        // without interlace).
        const struct {
            uint32_t x, y, dx, dy;
        } adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}},
          whole[] = {{0, 0, 1, 1}};
        std::string raw;
        for (const auto* pass = interlaced ? adam7 : whole; pass != (interlaced ? std::end(adam7) : std::end(whole)); ++pass) {
            for (uint32_t y = pass->y; y < height && pass->x < width; y += pass->dy) {
                raw += '\0';  // filter: none
                for (uint32_t x = pass->x; x < width; x += pass->dx) raw += pixel(x, y);
            }
        }
        uLongf n = compressBound(static_cast<uLong>(raw.size()));
        data.resize(n);
        compress(reinterpret_cast<Bytef*>(&data[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
        data.resize(n);
    }
    Chunk(png, "IDAT", data);
    Chunk(png, "IEND", "");
    return png;
}

std::string Opaque(uint32_t, uint32_t) { return std::string("\x10\x20\x30\xff", 4); }

std::string Refusal(const std::string& png) {
    try {
        DecodePng(png);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}
}  // namespace

TEST(PngImage, DecodesToPremultipliedBgraTopRowFirst) {
    const std::string png = Png(2, 2, [](uint32_t x, uint32_t y) {
        if (y == 0) return x == 0 ? std::string("\xff\x00\x00\x80", 4) : std::string("\x00\xff\x00\xff", 4);
        return std::string("\x00\x00\xff\x00", 4);
    });
    const TPngPixels p = DecodePng(png);
    ASSERT_EQ(p.width, 2);
    ASSERT_EQ(p.height, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bgra.get()), 16),
              std::string("\x00\x00\x80\x80" "\x00\xff\x00\xff" "\x00\x00\x00\x00" "\x00\x00\x00\x00", 16));
}

// An interlaced picture's data is longer than its pixels' rows (each pass has its own rows): the
// inflater's room, sized by the rows, must grow to take it.
TEST(PngImage, InterlacedPicturesDecodeAsPlainOnes) {
    const auto pixel = [](uint32_t x, uint32_t y) { return std::string{char(x), char(y), char(x * y), '\xff'}; };
    for (uint32_t side : {1u, 3u, 9u, 40u}) {
        const TPngPixels plain = DecodePng(Png(side, side, pixel)), interlaced = DecodePng(Png(side, side, pixel, nullptr, true));
        ASSERT_EQ(interlaced.width, int(side));
        ASSERT_EQ(interlaced.height, int(side));
        EXPECT_EQ(std::memcmp(interlaced.bgra.get(), plain.bgra.get(), size_t(side) * side * 4), 0) << side;
    }
}

TEST(PngImage, PicturesUpTo4096OnASideDecodeAndLargerAreRefusedFromTheirHeader) {
    EXPECT_EQ(DecodePng(Png(4096, 1, Opaque)).width, 4096);
    EXPECT_EQ(DecodePng(Png(1, 4096, Opaque)).height, 4096);
    // The pixel data of the large ones is no deflate stream at all: only the header was looked at.
    const std::string junk = "not deflate";
    const struct {
        uint32_t width, height;
        const char* message;
    } refused[] = {
        {4097, 1, "PNG picture of 4097x1 pixels is larger than 4096x4096"},
        {1, 4097, "PNG picture of 1x4097 pixels is larger than 4096x4096"},
        {20000, 20000, "PNG picture of 20000x20000 pixels is larger than 4096x4096"},
    };
    for (const auto& r : refused) EXPECT_EQ(Refusal(Png(r.width, r.height, Opaque, &junk)), r.message);
    EXPECT_EQ(Refusal(Png(4097, 1, Opaque)), "PNG picture of 4097x1 pixels is larger than 4096x4096");
}

TEST(PngImage, ForeignAndDamagedBytesAreInvalidPictures) {
    const std::string good = Png(3, 3, Opaque);
    const std::string junk = "not deflate";
    for (const std::string& bad : {std::string("GIF89a........"), std::string(), good.substr(0, good.size() / 2),
                                   Png(3, 3, Opaque, &junk)}) {
        EXPECT_EQ(Refusal(bad).rfind("Invalid PNG picture: ", 0), 0u) << Refusal(bad);
    }
    // stb_image would copy this one from a null pointer (found by fuzzing): it never gets it.
    const std::string empty;
    EXPECT_EQ(Refusal(Png(3, 3, Opaque, &empty)), "Invalid PNG picture: its first image data chunk is empty");
}
