// Shell links (.lnk files) made byte for byte for the tests of the code that reads them.
#pragma once
#include <cstdint>
#include <string>

inline std::string Le32(uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

// A shell link as the documented layout has it: the header (size, class id, flags: LinkInfo, and an
// item list of itemListSize bytes when it is not 0), then LinkInfo with a volume, the local base path
// and an empty common path suffix, then the terminal block.
inline std::string ShellLinkBytes(const std::string& target, uint16_t itemListSize = 0) {
    const std::string clsid("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    std::string header = Le32(0x4C) + clsid + Le32(itemListSize ? 0x3 : 0x2);
    header.resize(0x4C, '\0');
    std::string items;
    if (itemListSize) items = std::string{char(itemListSize & 0xFF), char(itemListSize >> 8)} + std::string(itemListSize, 'i');
    const std::string volume = Le32(17) + Le32(3) + Le32(0x1234) + Le32(16) + std::string(1, '\0');
    const uint32_t base = 0x1C + uint32_t(volume.size()), suffix = base + uint32_t(target.size()) + 1;
    const std::string body = volume + target + std::string(1, '\0') + std::string(1, '\0');
    const std::string info = Le32(0x1C + uint32_t(body.size())) + Le32(0x1C) + Le32(1) + Le32(0x1C) + Le32(base) +
                             Le32(0) + Le32(suffix) + body;
    return header + items + info + Le32(0);
}
