// Writes the solid form of a FileData value (SolidStream.h draws it) with liblzma's encoder; the
// tools link it, the installer, which only reads, does not.
#pragma once
#include <cstdint>

#include "framework/Streams.h"

struct SolidOptions {
    // The x86 branch filter in front of LZMA2: calls and jumps made relative to absolute, so that the
    // same target repeats as the same bytes. It pays on program code and costs a little elsewhere.
    bool x86 = false;
    // 8 MiB, NSIS's own for its solid LZMA: the decoder's memory is the dictionary and little beside
    // it, so an install takes no more than the NSIS installer of the same files.
    uint32_t dictionary = 8u << 20;
    // The encoder's search (xz's presets 0-9, and its extreme mode): the packing time, not the
    // decoder's work or memory.
    uint32_t preset = 9;
    bool extreme = true;
};

// Codes the `length` bytes that follow source's position into one solid value written at dest's
// position (dest must allow setting its position: the stream's length goes into the header last).
// Throws EReadError when source ends first, ESolidError when the encoder fails or the stream would
// not fit 32 bits.
void WriteSolidValue(TStream& source, int32_t length, TStream& dest, const SolidOptions& options = SolidOptions());

// Whether the x86 filter pays on a file whose first bytes are `head` (20 suffice): a Windows program
// or library (the "MZ" header of a PE file), or an ELF file of x86 or x86-64 code.
bool LooksLikeProgram(const uint8_t* head, int64_t size);
