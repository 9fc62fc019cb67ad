// The Windows path rules: names, lengths through the staging area, comparison and parents.
#include "install/WindowsPaths.h"

#include <algorithm>

#include "archive/ArchiveFormat.h"

namespace {
// Code page 1252's upper case: the letters Windows folds when it compares names.
char Upper1252(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
    switch (u) {
    case 0x9A: return '\x8A';  // š
    case 0x9C: return '\x8C';  // œ
    case 0x9E: return '\x8E';  // ž
    case 0xFF: return '\x9F';  // ÿ
    default: return c;
    }
}
}  // namespace

std::string StagingFolderOf(const std::string& installFolder) { return installFolder + kStagingAreaSuffix; }

size_t StagedPathLength(const std::string& installFolder, size_t fileLength) {
    const size_t part = std::max(sizeof kStagedNewPart, sizeof kStagedOldPart) - 1;
    return StagingFolderOf(installFolder).size() + 1 + part + 1 + fileLength;
}

std::string WindowsNameFault(const std::string& name) {
    if (name.empty()) return "is an empty name";
    const std::string quoted = "\"" + name + "\"";
    if (name.find_first_of("\\/") != std::string::npos) return quoted + " holds a folder separator";
    const std::string unsafe = sbk::UnsafeNameReason(name);
    if (!unsafe.empty()) return unsafe;
    if (name.back() == '.' || name.back() == ' ') return quoted + " ends in a dot or a blank, which Windows drops";
    return std::string();
}

std::string WindowsPathFault(const std::string& path) {
    for (size_t start = 0;;) {
        const size_t end = path.find_first_of("\\/", start);
        const std::string why = WindowsNameFault(path.substr(start, end == std::string::npos ? end : end - start));
        if (!why.empty()) return why;
        if (end == std::string::npos) return std::string();
        start = end + 1;
    }
}

std::string WebLinkFault(const std::string& link) {
    if (link.size() > kMaxWebLink) return "is longer than " + std::to_string(kMaxWebLink) + " characters";
    for (size_t i = 0; i < link.size(); ++i) {
        const auto c = static_cast<unsigned char>(link[i]);
        const bool printable = (c > 0x20 && c < 0x7F) || (c > 0xA0) ||
                               (c >= 0x80 && c < 0xA0 && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D);
        if (!printable)
            return "holds " + std::string(c == 0x20 || c == 0xA0 ? "a blank" : "a character that is not printed") +
                   " at character " + std::to_string(i + 1);
    }
    size_t host = 0;
    for (const char* scheme : {"http://", "https://"}) {
        const std::string prefix(scheme);
        if (link.size() >= prefix.size() && WindowsKey(link.substr(0, prefix.size())) == WindowsKey(prefix))
            host = prefix.size();
    }
    if (host == 0) return "is not an http:// or https:// address";
    if (host == link.size() || link.find_first_of("/?#", host) == host) return "names no host after //";
    return std::string();
}

std::string WindowsKey(const std::string& path) {
    std::string key(path.size(), '\0');
    std::transform(path.begin(), path.end(), key.begin(), [](char c) { return c == '/' ? '\\' : Upper1252(c); });
    return key;
}

bool SameWindowsPath(const std::string& a, const std::string& b) {
    return a.size() == b.size() && WindowsKey(a) == WindowsKey(b);
}

std::string ParentOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
