// Fuzz target: the solid form's streaming reader on any bytes.
//
// Every failure must be the reader's own error (ESolidError, or the read error of a short value); a
// reader that gives all N bytes must have ended its stream soundly; anything else, a hang of the
// decoder's thread or a memory fault, is a finding.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/Streams.h"
#include "payload/SolidStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryView value(data, static_cast<int64_t>(size));
    try {
        TSolidReader reader(value);
        std::vector<uint8_t> piece(64 * 1024);
        int64_t total = 0;
        for (int64_t n; (n = reader.Read(piece.data(), int64_t(piece.size()))) > 0;) total += n;
        // The whole file came: the value must then be exactly as long as its header says.
        if (total != reader.Size() || value.Position() != reader.ValueLength()) std::abort();
    } catch (const EReadError&) {
    }
    return 0;
}
