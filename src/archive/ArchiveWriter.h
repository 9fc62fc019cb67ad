// Writes backup archives (sbk create): file list first, blocks compressed on every core, optional volumes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/FileSystem.h"

namespace sbk {

struct SourceFile {
    std::string storedName;  // the entry's name, e.g. c:\belmo sistemas\vardoscan\Vardo_Scan.exe
    std::string path;        // where its content is read
    int32_t stamp = 0;
    int64_t size = 0;        // the content size; the file must still have exactly this many bytes
};

// The strongest compression level: libdeflate's slowest, smallest zlib streams.
constexpr int kStrongestLevel = 12;
constexpr int kStoreBlocks = -1;
// Whether this build writes libdeflate's levels 10-12 (it lacks them without libdeflate, as the
// 32-bit Linux build of the tests does; asking for one then fails with a message that says so).
bool StrongLevelsAvailable();

struct WriterOptions {
    std::string title;
    int level = 6;             // 0..9: zlib's levels; 10..12: libdeflate's stronger ones (kStrongestLevel)
    // kStoreBlocks: every block stored as it is, for an archive carried in the solid form, whose one
    // stream compresses across blocks and files (a block's own zlib stream would hide its repeats).
    int64_t volumeSize = 0;    // 0: a single volume; otherwise the most bytes a volume should hold
    unsigned threads = 0;      // compressing threads; 0: one per core
    // Called after each block is written with the content bytes written so far and in all.
    std::function<void(int64_t done, int64_t total)> progress;
};

// The file list entry's content for these files: "name TAB stamp=size CR LF" per file.
std::string FileListText(const std::vector<SourceFile>& files);

// Writes the archive (first volume at path, later ones at path with the extension .002, .003, ...)
// and returns the volume names in order. A block is stored when its zlib form would exceed 16384
// bytes. Levels 10-12 need libdeflate; a build without it refuses them. A volume is larger than volumeSize only when a single record or block does not fit in an
// empty one. Throws EBackupError naming the file and the reason; volumes already written are removed.
std::vector<std::string> WriteArchive(const std::string& path, const std::vector<SourceFile>& files,
                                      const WriterOptions& options, FileSystem& fs);

}  // namespace sbk
