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
#include <cstring>
#include <string>

namespace {

const unsigned char* p;
const unsigned char* end;

int32_t Int() {
    if (end - p < 4) { std::fprintf(stderr, "archive_floor: truncated\n"); std::exit(1); }
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
}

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
    p = static_cast<const unsigned char*>(map);
    end = p + st.st_size;
    const std::string dir = argv[2];

    p += Int();  // title
    Int();       // total size
    Int();       // file count
    z_stream zs{};
    inflateInit(&zs);
    static unsigned char out[16384];
    for (int32_t n; (n = Int()) != 0;) {
        const std::string name(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
        Int();      // stamp
        p += 4;     // marker
        const bool skip = name == "FILE:LIST";
        int file = -1;
        if (!skip) {
            std::string path = dir + "/" + name.substr(3);
            for (char& c : path)
                if (c == '\\') c = '/';
            MakeParents(path);
            file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0) { std::perror(path.c_str()); return 1; }
        }
        for (int32_t l; (l = Int()) != 0;) {
            const size_t bytes = static_cast<size_t>(l < 0 ? -l : l);
            if (!skip) {
                const unsigned char* data = p;
                size_t produced = bytes;
                if (l > 0) {
                    inflateReset(&zs);
                    zs.next_in = const_cast<unsigned char*>(p);
                    zs.avail_in = static_cast<uInt>(bytes);
                    zs.next_out = out;
                    zs.avail_out = sizeof out;
                    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) { std::fprintf(stderr, "archive_floor: bad block\n"); return 1; }
                    data = out;
                    produced = zs.total_out;
                }
                if (::write(file, data, produced) != static_cast<ssize_t>(produced)) { std::perror("write"); return 1; }
            }
            p += bytes;
        }
        if (file >= 0) ::close(file);
    }
    inflateEnd(&zs);
    return 0;
}
