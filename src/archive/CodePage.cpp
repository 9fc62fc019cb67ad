// Code page 1252 to UTF-8 and back.
#include "archive/CodePage.h"

#include <cstdint>

namespace sbk {

namespace {
// The characters of bytes 0x80..0x9F; the rest of the page is Latin-1, byte for code point.
const uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Three bytes are enough for what Cp1252ToUtf8 passes in, since the largest value in kHigh is
// 0x2122. For example 0x20AC becomes E2 82 AC.
void PutUtf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of text at i, advancing i; false for a malformed or overlong sequence.
bool NextUtf8(const std::string& text, size_t& i, uint32_t& c) {
    // The caller must make sure that i is inside text; both loops below test that before calling.
    const uint8_t lead = static_cast<uint8_t>(text[i++]);
    int more;
    if (lead < 0x80) return c = lead, true;
    // C0 and C1 are left out because they could only start overlong forms of characters below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) c = lead & 0x1F, more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) c = lead & 0x0F, more = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) c = lead & 0x07, more = 3;
    else return false;
    for (; more > 0; --more) {
        if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return false;
        c = c << 6 | (static_cast<uint8_t>(text[i++]) & 0x3F);
    }
    // The lead byte alone cannot rule out these cases: E0 80 80 would be an overlong zero, and F4
    // 90 80 80 would give 0x110000, past the last code point.
    return !(c >= 0xD800 && c <= 0xDFFF) && !(lead == 0xE0 && c < 0x800) && !(lead == 0xF0 && c < 0x10000) &&
           c <= 0x10FFFF;
}
}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        // Byte 0x80 takes kHigh[0], U+20AC, while 0xE9 lies outside the table's range and is
        // already its own code point, U+00E9.
        PutUtf8(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b, out);
    }
    return out;
}

bool Utf8ToCp1252(const std::string& text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t c;
        if (!NextUtf8(text, i, c)) return false;
        // U+0080 to U+009F must go through the table: U+0081 is found at index 1 and returns to
        // byte 0x81, but U+0080 has no entry and is refused. On false, out keeps the characters
        // converted so far.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int k = 0; k < 32 && found < 0; ++k)
            if (kHigh[k] == c) found = k;
        if (found < 0) return false;
        out += static_cast<char>(0x80 + found);
    }
    return true;
}

bool IsUtf8(const std::string& text) {
    uint32_t c;
    for (size_t i = 0; i < text.size();)
        if (!NextUtf8(text, i, c)) return false;
    return true;
}

}  // namespace sbk
