// Fuzz target: DecompressBlock on any bytes, against the step-by-step model decoder.
//
// The output area is a heap block of exactly 32783 bytes, so AddressSanitizer sees any write past it;
// libFuzzer's input is sized exactly too, so any read past the block is seen as well. A block the
// model accepts must decode to the model's bytes; a block it rejects must raise EBlockCodecError.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ReferenceCodec.h"
#include "payload/BlockCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<uint8_t[]> area(new uint8_t[kBlockChunkSize]);
    bool accepted = true;
    uint32_t decoded = 0;
    try {
        decoded = DecompressBlock(data, area.get(), static_cast<uint32_t>(size));
    } catch (const EBlockCodecError&) {
        accepted = false;
    }
    std::vector<uint8_t> model;
    const bool modelAccepts = reference::DecompressBlock(std::vector<uint8_t>(data, data + size), model);
    if (accepted != modelAccepts) {
        std::fprintf(stderr, "decoder %s a block the model %s\n", accepted ? "accepts" : "rejects",
                     modelAccepts ? "accepts" : "rejects");
        std::abort();
    }
    if (accepted && (decoded != model.size() || (decoded != 0 && std::memcmp(area.get(), model.data(), decoded) != 0))) {
        std::fprintf(stderr, "decoded %u bytes, the model %zu, or the bytes differ\n", decoded, model.size());
        std::abort();
    }
    return 0;
}
