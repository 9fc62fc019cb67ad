// Benchmark: CompressBlock and DecompressBlock against LZ4 on the same 32783-byte chunks of real files.
//
//   codec_vs_lz4 [--mb N] [--rounds N] [NAME=DIR[:DIR...]]...
// Each NAME=DIR argument is one part of the corpus; the parts share N MB (default 64) equally. Without
// one, the parts are the Windows DLLs that Wine installs and the C headers of /usr/include (text).
// Files are read in name order; the corpus is cut into chunks as the container cuts a file. Every
// round times, one after the other on each part, our coder, LZ4's, our decoder and LZ4's; each keeps
// its best round. Speeds are MB/s of uncompressed data. Exit 1 if a round trip fails, 2 if the
// folders hold too little.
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

// The times start at 1e30 so that the first measured round wins the std::min in Round; the totals
// in main, which are sums, must be zeroed first.
struct Timing {
    double code = 1e30, decode = 1e30;  // best seconds
    // Set anew in each round, not added up, so the number of rounds does not change it.
    uint64_t compressed = 0;
};

// Main fills the corpus once through Gather; Round then only reads it and updates the two timings.
struct Part {
    std::string name;
    std::vector<std::string> folders;
    std::vector<uint8_t> corpus;
    size_t files = 0;
    Timing ours, lz4;
};

// Appends files below `folder`, in name order, until `corpus` holds `limit` bytes.
void Gather(const std::string& folder, size_t limit, std::vector<uint8_t>& corpus, size_t& files) {
    // Errors go to ec instead of being thrown: a folder that does not exist gives an end iterator
    // and adds nothing, and main notices if the corpus stays short.
    std::error_code ec;
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
        if (ec) break;
        // is_regular_file follows links, so links need their own test; otherwise a file linked
        // inside the tree could enter the corpus twice.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) paths.push_back(it->path());
    }
    // Directory iteration has no promised order. Sorting makes an unchanged tree give the same
    // corpus on every run, so results can be compared.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        // The limit counts what earlier folders of the part already added. This check also keeps
        // the subtraction below from wrapping.
        if (corpus.size() >= limit) return;
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The last file is cut to fit: with a limit of 1000 and 900 bytes gathered, a 300-byte
        // file gives its first 100.
        const size_t take = std::min(bytes.size(), limit - corpus.size());
        corpus.insert(corpus.end(), bytes.begin(), bytes.begin() + take);
        // An empty or unreadable file adds no bytes and is not counted.
        if (take) ++files;
    }
}

template <typename F>
double Seconds(F&& body) {
    // steady_clock never goes back, so a change of the system time cannot spoil a measurement.
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One round on one part. Every area is made by the caller: nothing is allocated per block.
bool Round(Part& part, std::vector<uint8_t>& ourBlocks, std::vector<uint8_t>& lz4Blocks, std::vector<uint8_t>& output,
           std::vector<uint32_t>& ourLengths, std::vector<int>& lz4Lengths) {
    const uint8_t* data = part.corpus.data();
    const size_t size = part.corpus.size();
    // Rounded up so that a short last chunk counts: 70000 bytes make 3 chunks of 32783, 32783 and
    // 4434.
    const size_t n = (size + kBlockChunkSize - 1) / kBlockChunkSize;
    // The largest output LZ4 can make from a full chunk. Every chunk gets a slot of this size, so
    // coding never runs out of room and a block is found by its index alone.
    const size_t lz4Area = size_t(LZ4_compressBound(int(kBlockChunkSize)));
    auto chunkSize = [&](size_t i) { return uint32_t(std::min<size_t>(kBlockChunkSize, size - i * kBlockChunkSize)); };

    uint64_t ourTotal = 0, lz4Total = 0;
    // The lengths stored here are what the decoding pass below feeds to DecompressBlock, so coding
    // has to come first.
    part.ours.code = std::min(part.ours.code, Seconds([&] {
        for (size_t i = 0; i < n; ++i)
            ourTotal += ourLengths[i] =
                CompressBlock(data + i * kBlockChunkSize, &ourBlocks[i * kBlockCompressArea], chunkSize(i));
    }));
    part.lz4.code = std::min(part.lz4.code, Seconds([&] {
        for (size_t i = 0; i < n; ++i)
            lz4Total += lz4Lengths[i] = LZ4_compress_default(reinterpret_cast<const char*>(data + i * kBlockChunkSize),
                                                             reinterpret_cast<char*>(&lz4Blocks[i * lz4Area]),
                                                             int(chunkSize(i)), int(lz4Area));
    }));
    part.ours.compressed = ourTotal;
    part.lz4.compressed = lz4Total;

    uint64_t ourOut = 0, lz4Out = 0;
    // Each chunk is decoded to its own offset in the corpus, so the output becomes one continuous
    // copy that a single memcmp can check, outside the timed part.
    part.ours.decode = std::min(part.ours.decode, Seconds([&] {
        for (size_t i = 0; i < n; ++i)
            ourOut += DecompressBlock(&ourBlocks[i * kBlockCompressArea], &output[i * kBlockChunkSize], ourLengths[i]);
    }));
    bool ok = ourOut == size && std::memcmp(output.data(), data, size) == 0;
    // Clears our decoder's result; otherwise LZ4 could pass the comparison below on bytes it never
    // wrote.
    std::memset(output.data(), 0, size);
    part.lz4.decode = std::min(part.lz4.decode, Seconds([&] {
        for (size_t i = 0; i < n; ++i) {
            const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(&lz4Blocks[i * lz4Area]),
                                                reinterpret_cast<char*>(&output[i * kBlockChunkSize]), lz4Lengths[i],
                                                int(kBlockChunkSize));
            // LZ4 reports a damaged block with a negative number. Counted as 0, it leaves the sum
            // short of size and the round fails; cast directly, it would wrap to a huge value.
            lz4Out += got > 0 ? uint64_t(got) : 0;
        }
    }));
    return ok && lz4Out == size && std::memcmp(output.data(), data, size) == 0;
}

// The times cover the whole part, so 33.6 MB in 0.1 s prints as 336.0. The ratio is compressed to
// plain size: lower is better.
void PrintRow(const char* name, const char* codec, double megabytes, const Timing& t, size_t size) {
    std::printf("%-14s %-11s %10.1f %12.1f %14llu %7.3f\n", name, codec, megabytes / t.code, megabytes / t.decode,
                static_cast<unsigned long long>(t.compressed), double(t.compressed) / double(size));
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 64;
    int rounds = 5;
    std::vector<Part> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        // An option given last, without its value, fails this test and ends in the usage text with
        // exit code 2.
        if (arg == "--mb" && i + 1 < argc) {
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (eq != std::string::npos && eq > 0) {
            Part part;
            part.name = arg.substr(0, eq);
            // Splits at colons and skips empty pieces: "A=x::y" gives x and y. When no colon is
            // left, colon is arg.size(), so at moves past the end and the loop stops.
            for (size_t at = eq + 1; at <= arg.size();) {
                const size_t colon = std::min(arg.find(':', at), arg.size());
                if (colon > at) part.folders.push_back(arg.substr(at, colon - at));
                at = colon + 1;
            }
            parts.push_back(std::move(part));
        } else {
            std::puts("usage: codec_vs_lz4 [--mb N] [--rounds N] [NAME=DIR[:DIR...]]...");
            return arg == "--help" ? 0 : 2;
        }
    }
    if (parts.empty()) {
        // The empty braces for the two Timings keep their 1e30 defaults.
        parts.push_back({"Windows DLLs", {"/usr/lib/x86_64-linux-gnu/wine", "/usr/lib/wine"}, {}, 0, {}, {}});
        parts.push_back({"text", {"/usr/include"}, {}, 0, {}, {}});
    }
    // Here a megabyte is 2^20 bytes, while the report divides by 1e6: the default 64 gives two
    // parts 33554432 bytes each, printed as 67.1 MB in all.
    const size_t share = (megabytes << 20) / parts.size();
    size_t largest = 0, total = 0;
    for (Part& part : parts) {
        part.corpus.reserve(share);
        for (const std::string& folder : part.folders) Gather(folder, share, part.corpus, part.files);
        // Gather never exceeds the share, so a part that passes holds exactly that much and all
        // parts weigh the same in the totals.
        if (part.corpus.size() < share) {
            std::fprintf(stderr, "%s: only %zu bytes below its folders, %zu wanted\n", part.name.c_str(),
                         part.corpus.size(), share);
            return 2;
        }
        largest = std::max(largest, part.corpus.size());
        total += part.corpus.size();
    }

    // One set of areas, sized for the largest part, serves every part and round, which keeps
    // allocation out of the timings.
    const size_t maxChunks = (largest + kBlockChunkSize - 1) / kBlockChunkSize;
    std::vector<uint8_t> ourBlocks(maxChunks * kBlockCompressArea);
    std::vector<uint8_t> lz4Blocks(maxChunks * size_t(LZ4_compressBound(int(kBlockChunkSize))));
    std::vector<uint8_t> output(maxChunks * kBlockChunkSize);
    std::vector<uint32_t> ourLengths(maxChunks);
    std::vector<int> lz4Lengths(maxChunks);
    // Rounds are the outer loop, so the tries of one part are spread over the run and a brief
    // slowdown is less likely to hit all of them.
    for (int round = 0; round < rounds; ++round)
        for (Part& part : parts)
            if (!Round(part, ourBlocks, lz4Blocks, output, ourLengths, lz4Lengths)) {
                std::fprintf(stderr, "%s: round trip failed, decoded bytes differ\n", part.name.c_str());
                return 1;
            }

    std::printf("corpus: %.1f MB in %zu parts, chunks of %u bytes, best of %d rounds; speeds in MB/s of input\n",
                double(total) / 1e6, parts.size(), kBlockChunkSize, rounds);
    std::printf("%-14s %-11s %10s %12s %14s %7s\n", "part", "codec", "coding", "decoding", "compressed", "ratio");
    Timing ours, lz4;
    ours.code = ours.decode = lz4.code = lz4.decode = 0;
    for (const Part& part : parts) {
        const double mb = double(part.corpus.size()) / 1e6;
        PrintRow(part.name.c_str(), "BlockCodec", mb, part.ours, part.corpus.size());
        PrintRow(("(" + std::to_string(part.files) + " files)").c_str(), "LZ4", mb, part.lz4, part.corpus.size());
        ours.code += part.ours.code;
        ours.decode += part.ours.decode;
        ours.compressed += part.ours.compressed;
        lz4.code += part.lz4.code;
        lz4.decode += part.lz4.decode;
        lz4.compressed += part.lz4.compressed;
        // Both times are for the same bytes, so speeds compare as inverted times: 0.4 s for ours
        // against 0.1 s for LZ4 prints 0.25.
        std::printf("%-14s BlockCodec/LZ4 speed: coding %.2f, decoding %.2f\n", "", part.lz4.code / part.ours.code,
                    part.lz4.decode / part.ours.decode);
    }
    PrintRow("all", "BlockCodec", double(total) / 1e6, ours, total);
    PrintRow("", "LZ4", double(total) / 1e6, lz4, total);
    // Ratios of the summed best times, not averages of the parts' ratios, so a part that takes
    // longer counts for more.
    const double coding = lz4.code / ours.code, decoding = lz4.decode / ours.decode;
    // A missed target is only printed; the exit code stays 0.
    std::printf("BlockCodec / LZ4 coding speed:   %.2f (target at least 0.50: %s)\n", coding, coding >= 0.5 ? "met" : "NOT MET");
    std::printf("BlockCodec / LZ4 decoding speed: %.2f (target at least 0.30: %s)\n", decoding,
                decoding >= 0.3 ? "met" : "NOT MET");
    return 0;
}
