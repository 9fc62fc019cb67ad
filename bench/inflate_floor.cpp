// The inflate floor of a restore, for the benchmark: the whole archive read into memory in one piece,
// then every compressed block inflated with a fresh zlib state, as a restore must, and nothing else:
// no files, no checks beyond what the walk needs. Built for the host and for Windows.
//   inflate_floor ARCHIVE
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "inflate_floor: %s\n", why);
    std::exit(1);
}

struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    int32_t Int() {
        if (end - p < 4) Fail("the archive ends early");
        int32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    const uint8_t* Take(int64_t n) {
        if (n < 0 || end - p < n) Fail("the archive ends early");
        const uint8_t* at = p;
        p += n;
        return at;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: inflate_floor ARCHIVE");
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) Fail("cannot open the archive");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (std::fread(data.data(), 1, data.size(), f) != data.size()) Fail("cannot read the archive");
    std::fclose(f);

    Cursor c{data.data(), data.data() + data.size()};
    c.Take(c.Int());  // title
    c.Int();          // total size
    c.Int();          // file count
    static uint8_t out[16384];
    int64_t produced = 0, blocks = 0;
    for (int32_t length = c.Int(); length != 0; length = c.Int()) {
        c.Take(length);  // name
        c.Int();         // stamp
        c.Take(4);       // data marker
        for (int32_t block = c.Int(); block != 0; block = c.Int()) {
            if (block < 0) {
                c.Take(-int64_t(block));
                produced += -int64_t(block);
                continue;
            }
            const uint8_t* in = c.Take(block);
            z_stream zs;
            std::memset(&zs, 0, sizeof zs);
            if (inflateInit(&zs) != Z_OK) Fail("zlib cannot start");
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = static_cast<uInt>(block);
            zs.next_out = out;
            zs.avail_out = sizeof out;
            if (inflate(&zs, Z_NO_FLUSH) != Z_STREAM_END) Fail("a damaged block");
            produced += static_cast<int64_t>(zs.total_out);
            inflateEnd(&zs);
            ++blocks;
        }
    }
    std::printf("%lld bytes from %lld compressed blocks\n", static_cast<long long>(produced), static_cast<long long>(blocks));
    return 0;
}
