// Fuzz target: any bytes, compressed into a container and decompressed, come back unchanged, and every
// block is byte for byte the one the step-by-step model of the coder makes.
//
// Input byte 0 picks the data: even, the remaining bytes as they are; odd, the remaining bytes read
// as (op, value) pairs that build up to 100000 bytes of runs, short and long repeats, so that inputs
// of a few hundred bytes reach chunks of 32783 bytes, positions from 32768 on and several blocks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ReferenceCodec.h"
#include "framework/Streams.h"
#include "payload/BlockCodec.h"
#include "payload/CompressStream.h"

namespace {

constexpr size_t kMaxExpanded = 100000;

std::vector<uint8_t> Expand(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < size && out.size() < kMaxExpanded; i += 2) {
        const uint8_t op = data[i], value = data[i + 1];
        const size_t count = (op & 0x3F) + 1;
        switch (op >> 6) {
        case 0: out.push_back(value); break;
        case 1: out.insert(out.end(), count * 80, value); break;  // runs across the 16 and 4095 limits
        case 2: {                                                 // a short copy, as a match would make
            const size_t distance = size_t(value) + 1;
            for (size_t k = 0; k < count + 2; ++k) out.push_back(out.size() >= distance ? out[out.size() - distance] : value);
            break;
        }
        default: {  // the last (value + 1) * 64 bytes again, count times: far and near repeats
            const size_t span = std::min(out.size(), (size_t(value) + 1) * 64);
            for (size_t k = 0; k < count && out.size() < kMaxExpanded; ++k) {
                const size_t from = out.size() - span;
                for (size_t j = 0; j < span; ++j) out.push_back(out[from + j]);
            }
            break;
        }
        }
    }
    if (out.size() > kMaxExpanded) out.resize(kMaxExpanded);
    return out;
}

[[noreturn]] void Fail(const char* what, size_t at) {
    std::fprintf(stderr, "%s (at %zu)\n", what, at);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> plain =
        (data[0] & 1) ? Expand(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);

    // Each chunk against the model, in an area of exactly Size + 6 bytes.
    for (size_t at = 0; at < plain.size(); at += kBlockChunkSize) {
        const size_t n = std::min<size_t>(kBlockChunkSize, plain.size() - at);
        const std::vector<uint8_t> chunk(plain.begin() + at, plain.begin() + at + n);
        const std::unique_ptr<uint8_t[]> area(new uint8_t[n + 6]);
        const uint32_t length = CompressBlock(chunk.data(), area.get(), uint32_t(n));
        const std::vector<uint8_t> expected = reference::CompressBlock(chunk);
        if (length != expected.size() || std::memcmp(area.get(), expected.data(), length) != 0)
            Fail("block differs from the model's", at);
    }

    TMemoryStream source, container, back;
    source.WriteBuffer(plain.data(), int64_t(plain.size()));
    source.SetPosition(0);
    TCompressStream().CompressData(source, container, int32_t(plain.size()));
    container.SetPosition(0);
    TCompressStream().DecompressData(container, back);
    if (container.Position() != container.Size()) Fail("container not read to its end", size_t(container.Position()));
    if (back.Size() != int64_t(plain.size()) || (!plain.empty() && std::memcmp(back.Memory(), plain.data(), plain.size()) != 0))
        Fail("round trip changed the bytes", plain.size());
    return 0;
}
