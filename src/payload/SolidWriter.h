// Writes the solid form of a FileData value (SolidStream.h draws it) with liblzma's encoder; the
// tools link it, the installer, which only reads, does not.
#pragma once
#include <cstdint>

#include "framework/Streams.h"

struct SolidOptions {
    // The x86 branch filter in front of LZMA2: calls and jumps made relative to absolute, so that the
    // same target repeats as the same bytes. It pays on program code and costs a little elsewhere.
    bool x86 = false;
    // The decoder's memory is the dictionary and little beside it, and the install's peak must stay
    // within the NSIS installer's of the same files (8 MiB of dictionary beside a smaller program).
    // Measured on 120 MB of real files: 6 MiB instead of 8 cost 0.13 % of the size and spared 2 MiB
    // of the install's peak; 4 MiB cost 0.46 %, which took the installer past NSIS's. (LZMA2 names
    // a dictionary of 2^n or 3 * 2^(n-1) bytes: 6 MiB is the step between the two.)
    uint32_t dictionary = 6u << 20;
    // The encoder's search (xz's presets 0-9, and its extreme mode): the packing time, not the
    // decoder's work or memory.
    uint32_t preset = 9;
    bool extreme = true;
    // The match length at which the search stops looking for a longer one; 0 keeps the preset's
    // (273). Measured on the same files: 128 made the stream 0.07 % smaller and the packing 3 %
    // faster; preset 9 without its extreme mode was 17 % faster but 0.16 % larger.
    uint32_t niceLength = 128;
};

// Codes the `length` bytes that follow source's position into one solid value written at dest's
// position (dest must allow setting its position: the stream's length goes into the header last).
// Throws EReadError when source ends first, ESolidError when the encoder fails or the stream would
// not fit 32 bits.
void WriteSolidValue(TStream& source, int32_t length, TStream& dest, const SolidOptions& options = SolidOptions());

// Whether the x86 filter pays on a file whose first bytes are `head` (20 suffice): a Windows program
// or library (the "MZ" header of a PE file), or an ELF file of x86 or x86-64 code.
bool LooksLikeProgram(const uint8_t* head, int64_t size);
