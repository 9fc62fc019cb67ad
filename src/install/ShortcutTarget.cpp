// The target a shortcut (.lnk) names, read from the documented shell link layout: a 76-byte header
// with the link class id and flags, an optional shell item list (its size first), then LinkInfo with
// offsets, relative to its own start, to the local base path and the common path suffix.
#include "install/ShortcutTarget.h"

#include <cstdint>

#include "archive/FileSystem.h"
#include "install/InstallRecord.h"

namespace {

constexpr uint32_t kHeaderSize = 0x4C;
// The shell link class {00021401-0000-0000-C000-000000000046} as it lies in the file.
constexpr unsigned char kLinkClass[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kHasItemList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kLocalBasePath = 0x1;  // LinkInfo flag: a volume and a local base path are present

// Little-endian reads that fail, rather than read past the end, on bytes cut short.
bool Read16(const std::string& bytes, size_t at, uint32_t& value) {
    if (at > bytes.size() || bytes.size() - at < 2) return false;
    value = uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    return true;
}

bool Read32(const std::string& bytes, size_t at, uint32_t& value) {
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + i]);
    return true;
}

// The NUL-ended string at offset `at` inside info; false when no NUL ends it inside.
bool ReadText(const std::string& info, uint32_t at, std::string& text) {
    if (at >= info.size()) return false;
    const size_t end = info.find('\0', at);
    if (end == std::string::npos) return false;
    text = info.substr(at, end - at);
    return true;
}

}  // namespace

std::string ShortcutLocalTarget(const std::string& bytes) {
    uint32_t headerSize = 0, flags = 0;
    if (!Read32(bytes, 0, headerSize) || headerSize != kHeaderSize || bytes.size() < kHeaderSize ||
        bytes.compare(4, sizeof kLinkClass, reinterpret_cast<const char*>(kLinkClass), sizeof kLinkClass) != 0 ||
        !Read32(bytes, 0x14, flags) || !(flags & kHasLinkInfo))
        return std::string();
    size_t at = kHeaderSize;
    if (flags & kHasItemList) {
        uint32_t listSize = 0;
        if (!Read16(bytes, at, listSize)) return std::string();
        at += 2 + listSize;
    }
    uint32_t infoSize = 0, infoHeaderSize = 0, infoFlags = 0, baseOffset = 0, suffixOffset = 0;
    if (!Read32(bytes, at, infoSize) || infoSize > bytes.size() - at) return std::string();
    // Every offset below is checked against this slice, never against the whole file.
    const std::string info = bytes.substr(at, infoSize);
    if (!Read32(info, 4, infoHeaderSize) || infoHeaderSize < 0x1C || infoHeaderSize > infoSize ||
        !Read32(info, 8, infoFlags) || !(infoFlags & kLocalBasePath) || !Read32(info, 16, baseOffset) ||
        !Read32(info, 24, suffixOffset) || baseOffset < infoHeaderSize || suffixOffset < infoHeaderSize)
        return std::string();
    std::string base, suffix;
    if (!ReadText(info, baseOffset, base) || !ReadText(info, suffixOffset, suffix) || base.empty()) return std::string();
    return base + suffix;
}

bool PathInsideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != '\\' ||
        !SameWindowsPath(path.substr(0, folder.size()), folder))
        return false;
    // "folder\..\x" starts like the folder but names a place outside it; Windows drops trailing dots
    // and blanks, so "..." and ". " are such names too.
    size_t start = folder.size() + 1;
    for (size_t i = start; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
        const std::string name = path.substr(start, i - start);
        if (name.find_first_not_of(". ") == std::string::npos) return false;
        start = i + 1;
    }
    return true;
}

ShortcutFile ReadShortcutFile(FileSystem& fs, const std::string& path) {
    constexpr int64_t kMaxShortcutSize = 1 << 20;  // a shortcut is a few KiB; a bound before reading
    ShortcutFile found;
    const FileSystem::Kind kind = fs.KindOf(path);
    if (kind == FileSystem::Kind::None) return found;
    found.state = ShortcutFile::State::NotAShortcut;
    if (kind != FileSystem::Kind::File) return found;
    std::string bytes;
    try {
        auto file = fs.Open(path, fmOpenRead | fmShareDenyWrite);
        const int64_t size = file->Size();
        if (size < 0 || size > kMaxShortcutSize) return found;
        bytes.resize(static_cast<size_t>(size));
        if (size > 0) file->ReadBuffer(&bytes[0], size);
    } catch (const std::exception&) {
        found.state = ShortcutFile::State::Unreadable;
        return found;
    }
    found.state = ShortcutFile::State::Read;
    found.target = ShortcutLocalTarget(bytes);
    return found;
}
