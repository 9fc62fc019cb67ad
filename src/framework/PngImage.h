// The window's PNG pictures as pixels: size checked before anything is decoded (portable).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// No picture of the window comes near this; a PNG may claim any size up to 2^31 on a side in a few
// bytes, and decoding one of 20000 x 20000 would ask for 1.6 GB.
constexpr int kMaxPictureSide = 4096;

struct TPngPixels {
    int width = 0, height = 0;
    // width * height pixels, top row first, each blue, green, red and alpha with the colours
    // premultiplied by alpha (what AlphaBlend draws).
    std::unique_ptr<uint8_t[], void (*)(uint8_t*)> bgra{nullptr, nullptr};
};

// Decodes a PNG picture. Throws Exception naming the fault: bytes that are no PNG, a picture wider or
// higher than kMaxPictureSide (refused from its header, before any pixel is decoded), or damaged
// data; EOutOfMemory when its pixels cannot be had.
TPngPixels DecodePng(const std::string& png);
