// Fuzz target: the "PMCS10" container decoder on any bytes.
//
// Every failure must be one of the program's own errors (a wrong signature, a read error of a short
// container, a corrupt block); anything else, or a memory fault, is a finding.
#include <cstdint>

#include "framework/Streams.h"
#include "payload/CompressStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream source, dest;
    source.WriteBuffer(data, static_cast<int64_t>(size));
    source.SetPosition(0);
    try {
        TCompressStream().DecompressData(source, dest);
    } catch (const Exception&) {
    }
    return 0;
}
