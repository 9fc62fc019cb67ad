// Benchmark: CompressBlock and DecompressBlock against LZ4 on the same 32783-byte chunks of real files.
//
//   codec_vs_lz4 [--mb N] [--rounds N] [DIR...]
// Reads regular files below the folders (default: Wine's Windows DLLs, then documentation and headers)
// until N MB (default 64) are in, half from the DLL folders and half from the text folders when the
// defaults are used, cuts them into chunks and times both codecs round by round, interleaved, keeping
// each one's best round. Prints speeds in MB/s of uncompressed data, compressed sizes, and our speed as
// a fraction of LZ4's beside the targets (decoding 0.30, coding 0.50). Exit 1 if a round trip fails.
#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "payload/BlockCodec.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Appends files below `folder`, in name order, until `corpus` holds `limit` bytes.
void Gather(const std::string& folder, size_t limit, std::vector<uint8_t>& corpus, size_t& files) {
    std::error_code ec;
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        if (corpus.size() >= limit) return;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t take = std::min(bytes.size(), limit - corpus.size());
        corpus.insert(corpus.end(), bytes.begin(), bytes.begin() + take);
        if (take) ++files;
    }
}

struct Chunk {
    const uint8_t* data;
    uint32_t size;
};

struct Result {
    double compressSeconds = 1e30, decompressSeconds = 1e30;
    uint64_t compressedBytes = 0;
};

template <typename F>
double Time(F&& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 64;
    int rounds = 5;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mb" && i + 1 < argc) {
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--help") {
            std::puts("usage: codec_vs_lz4 [--mb N] [--rounds N] [DIR...]");
            return 0;
        } else {
            folders.push_back(arg);
        }
    }
    const size_t limit = megabytes << 20;
    std::vector<uint8_t> corpus;
    corpus.reserve(limit);
    size_t files = 0;
    if (folders.empty()) {
        // Executable code and text compress very differently; take both in equal parts.
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu/wine", "/usr/lib/wine"}) Gather(dir, limit / 2, corpus, files);
        for (const char* dir : {"/usr/share/doc", "/usr/include"}) Gather(dir, limit, corpus, files);
    } else {
        for (const std::string& dir : folders) Gather(dir, limit, corpus, files);
    }
    if (corpus.size() < limit) {
        std::fprintf(stderr, "only %zu bytes found below the folders; %zu MB wanted\n", corpus.size(), megabytes);
        return 2;
    }

    std::vector<Chunk> chunks;
    for (size_t at = 0; at < corpus.size(); at += kBlockChunkSize)
        chunks.push_back({corpus.data() + at, uint32_t(std::min<size_t>(kBlockChunkSize, corpus.size() - at))});
    const size_t n = chunks.size();
    const int lz4Bound = LZ4_compressBound(int(kBlockChunkSize));

    // Every area is made before timing starts: nothing is allocated per block.
    std::vector<uint8_t> ourBlocks(n * kBlockCompressArea), lz4Blocks(n * size_t(lz4Bound));
    std::vector<uint32_t> ourLengths(n);
    std::vector<int> lz4Lengths(n);
    std::vector<uint8_t> output(kBlockChunkSize * n);

    Result ours, lz4;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        uint64_t ourTotal = 0, lz4Total = 0;
        ours.compressSeconds = std::min(ours.compressSeconds, Time([&] {
            for (size_t i = 0; i < n; ++i)
                ourTotal += ourLengths[i] = CompressBlock(chunks[i].data, &ourBlocks[i * kBlockCompressArea], chunks[i].size);
        }));
        lz4.compressSeconds = std::min(lz4.compressSeconds, Time([&] {
            for (size_t i = 0; i < n; ++i)
                lz4Total += lz4Lengths[i] =
                    LZ4_compress_default(reinterpret_cast<const char*>(chunks[i].data),
                                         reinterpret_cast<char*>(&lz4Blocks[i * size_t(lz4Bound)]), int(chunks[i].size), lz4Bound);
        }));
        ours.compressedBytes = ourTotal;
        lz4.compressedBytes = lz4Total;

        uint64_t ourOut = 0, lz4Out = 0;
        ours.decompressSeconds = std::min(ours.decompressSeconds, Time([&] {
            for (size_t i = 0; i < n; ++i)
                ourOut += DecompressBlock(&ourBlocks[i * kBlockCompressArea], &output[i * kBlockChunkSize], ourLengths[i]);
        }));
        ok = ourOut == corpus.size() && std::memcmp(output.data(), corpus.data(), corpus.size()) == 0;
        std::memset(output.data(), 0, output.size());
        lz4.decompressSeconds = std::min(lz4.decompressSeconds, Time([&] {
            for (size_t i = 0; i < n; ++i) {
                const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(&lz4Blocks[i * size_t(lz4Bound)]),
                                                    reinterpret_cast<char*>(&output[i * kBlockChunkSize]), lz4Lengths[i],
                                                    int(kBlockChunkSize));
                lz4Out += got > 0 ? uint64_t(got) : 0;
            }
        }));
        ok = ok && lz4Out == corpus.size() && std::memcmp(output.data(), corpus.data(), corpus.size()) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "round trip failed: decoded bytes differ from the corpus\n");
        return 1;
    }

    const double mb = double(corpus.size()) / 1e6;
    std::printf("corpus: %.1f MB from %zu files, %zu chunks of up to %u bytes, best of %d rounds\n", mb, files, n,
                kBlockChunkSize, rounds);
    std::printf("%-12s %14s %14s %16s %8s\n", "codec", "code MB/s", "decode MB/s", "compressed", "ratio");
    for (const auto& [name, r] : {std::pair<const char*, const Result&>{"BlockCodec", ours}, {"LZ4", lz4}})
        std::printf("%-12s %14.1f %14.1f %16llu %8.3f\n", name, mb / r.compressSeconds, mb / r.decompressSeconds,
                    static_cast<unsigned long long>(r.compressedBytes), double(r.compressedBytes) / double(corpus.size()));
    const double codeRatio = lz4.compressSeconds / ours.compressSeconds;
    const double decodeRatio = lz4.decompressSeconds / ours.decompressSeconds;
    std::printf("BlockCodec / LZ4 coding speed:   %.2f (target >= 0.50) %s\n", codeRatio, codeRatio >= 0.5 ? "met" : "NOT MET");
    std::printf("BlockCodec / LZ4 decoding speed: %.2f (target >= 0.30) %s\n", decodeRatio,
                decodeRatio >= 0.3 ? "met" : "NOT MET");
    return 0;
}
