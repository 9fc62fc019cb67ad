// The floor of an archive restore, for the benchmark: parses a single-volume archive with no checks
// beyond what it needs, inflates each block with one reused zlib state and writes the same bytes to
// the same files. Nothing else: no events, stamps, modes or folder checks.
//   archive_floor ARCHIVE DIR
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/ArchiveFormat.h"
#include "archive/InflateAhead.h"

namespace {

void MakeParents(std::string path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') {
            path[i] = 0;
            ::mkdir(path.c_str(), 0755);
            path[i] = '/';
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) { std::fprintf(stderr, "usage: archive_floor ARCHIVE DIR\n"); return 2; }
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) { std::perror(argv[1]); return 1; }
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) { std::perror("mmap"); return 1; }
    ::madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    const std::string dir = argv[2];
    // The archive is walked by the same cursor as every reader of it, over the mapped bytes.
    const auto view = sbk::InflateAhead::ViewOf(static_cast<const uint8_t*>(map), st.st_size, 0);
    sbk::ArchiveCursor cursor(*view);
    z_stream zs{};
    inflateInit(&zs);
    static unsigned char in[sbk::kBlockSize], out[sbk::kBlockSize];
    try {
        cursor.ReadHeader();
        for (auto record = cursor.NextRecord(); record.kind == sbk::ArchiveCursor::RecordKind::Entry;
             record = cursor.NextRecord()) {
            cursor.ReadStamp();
            cursor.ReadMarker();
            const bool skip = record.name == sbk::kFileListName;
            int file = -1;
            if (!skip) {
                std::string path = dir + "/" + record.name.substr(3);
                for (char& c : path)
                    if (c == '\\') c = '/';
                MakeParents(path);
                file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (file < 0) { std::perror(path.c_str()); return 1; }
            }
            for (auto block = cursor.NextBlock(); block.length != 0; block = cursor.NextBlock()) {
                if (skip || !block.Fits()) {
                    cursor.SkipBlock(block);
                    continue;
                }
                cursor.ReadBlock(block, in);
                const unsigned char* data = in;
                size_t produced = static_cast<size_t>(block.Bytes());
                if (block.Compressed()) {
                    inflateReset(&zs);
                    zs.next_in = in;
                    zs.avail_in = static_cast<uInt>(produced);
                    zs.next_out = out;
                    zs.avail_out = sizeof out;
                    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) { std::fprintf(stderr, "archive_floor: bad block\n"); return 1; }
                    data = out;
                    produced = zs.total_out;
                }
                if (::write(file, data, produced) != static_cast<ssize_t>(produced)) { std::perror("write"); return 1; }
            }
            if (file >= 0) ::close(file);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive_floor: %s\n", e.what());
        return 1;
    }
    inflateEnd(&zs);
    return 0;
}
