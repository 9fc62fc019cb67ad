// Block codec of the compressed FileData container: LZ77 with a 4095-byte window, 3..18-byte matches and byte runs.
//
// Coded block, byte 0 is its kind:
//   0x80 stored      bytes 1..L-1 are the chunk unchanged
//   other compressed bytes 1-2: first control word (high byte first), then items, with a further
//                    control word in front of items 17, 33, ... (only when such an item follows)
// Control word bits, most significant first, flag the next 16 items: 0 literal, 1 copy item.
//   literal  1 byte   the byte itself
//   match    2 bytes  offset * 16 + (length - 3), high byte first; offset 1..4095, length 3..18
//   run      4 bytes  0x00, count - 16 (high byte first), the byte; count 16..4095
// A copy item whose offset (first byte * 16 + second byte >> 4) is 0 is a run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/SysUtils.h"

// Any fault of the codec: a malformed block, a chunk too large, no memory for the hash table.
class EBlockCodecError : public Exception { using Exception::Exception; };

// Largest chunk one block holds (32768 + 15, as the container has always cut files).
constexpr uint32_t kBlockChunkSize = 32783;
// Largest coded block: a stored chunk of kBlockChunkSize bytes behind its kind byte.
constexpr uint32_t kBlockMaxLength = kBlockChunkSize + 1;
// Room CompressBlock needs at Dest: the coder may overshoot by up to 5 bytes before it gives up.
constexpr uint32_t kBlockCompressArea = kBlockChunkSize + 6;

// Codes the `size` bytes at `source` (0..kBlockChunkSize) into `dest` and returns the block length,
// at most size + 1. Dest must have room for size + 6 bytes; bytes past the returned length are scratch.
// The output is fully determined by the input bytes (one hash probe per item, no search), so the same
// chunk always gives the same block. Never reads outside source[0..size-1].
// Uses the process-wide hash table: only one CompressBlock may run at a time.
// Throws EBlockCodecError when size exceeds kBlockChunkSize.
uint32_t CompressBlock(const uint8_t* source, uint8_t* dest, uint32_t size);

// The two coders of one format: CompressBlock, fast, and CompressBlockSmallest, thorough.
enum class BlockCoding { Fast, Smallest };

// Codes the chunk as CompressBlock does, into the same format, but searching for the shortest block: it
// finds the longest match anywhere in the window at every position and weighs every match length, runs
// and literals against each other, control words included (an optimal parse). Far slower than
// CompressBlock (a second or so for 100 KiB of program code); for data coded once and read many times,
// as the installer's uninstaller. Fully determined by the input; never longer than CompressBlock's
// block. Dest must have room for size + 1 bytes. Throws EBlockCodecError when size exceeds
// kBlockChunkSize.
uint32_t CompressBlockSmallest(const uint8_t* source, uint8_t* dest, uint32_t size);

// Decodes the block of `size` bytes at `source` into `dest` and returns the number of bytes decoded.
// Dest must have room for kBlockChunkSize bytes. Never reads outside source[0..size-1] and never writes
// outside dest[0..kBlockChunkSize-1]; bytes of dest past the returned count may have been overwritten.
// A malformed block (size 0 or above kBlockMaxLength, an item running past the block's end, a copy
// reaching before the start of the output, more than kBlockChunkSize bytes of output) throws
// EBlockCodecError naming the fault and its values; dest then holds a partial result.
// Keeps no state, so any number may run at once.
uint32_t DecompressBlock(const uint8_t* source, uint8_t* dest, uint32_t size);

namespace blockcodec_detail {
// The start-up allocation of the 4096-entry hash table, with the allocator passed in so that its
// failure can be tested. Throws EBlockCodecError "Block codec : no memory for HASH table" when
// `allocate` returns null. The result is released with std::free.
int16_t* AllocateHashTable(void* (*allocate)(std::size_t));
}  // namespace blockcodec_detail
