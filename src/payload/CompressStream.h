// The "PMCS10" compressed container of a FileData value, and the FileData value in its two forms.
//
// Container (integers little-endian, signed 32-bit):
//   offset 0   6 bytes  signature "PMCS10"
//   offset 6   4 bytes  total: sum over the blocks of (4 + block length); 0 when there are none
//   offset 10  blocks, each a 4-byte length L (1..32784) and L bytes coded by BlockCodec
// A file is cut into chunks of 32783 bytes, the last holding the rest; an empty file has no block.
// Plain FileData value: a 4-byte length N, then the N bytes of the file.
#pragma once
#include <cstdint>

#include "BlockCodec.h"
#include "framework/Streams.h"

class TCompressStream {
public:
    // Create: sets the signature; there is no other state.
    TCompressStream();

    // Codes the `count` bytes that follow source's position into one container written at dest's
    // position, and leaves dest after it (dest must allow reading and setting its position); each
    // chunk with the coder `coding` names.
    // Exactly `count` bytes are read; bytes after them are left alone. Throws EReadError naming both
    // figures when source ends first, and EBlockCodecError for a negative count or a container whose
    // total would not fit 32 bits.
    void CompressData(TStream& source, TStream& dest, int32_t count, BlockCoding coding = BlockCoding::Fast);

    // Decodes the container at source's position, writing the decoded bytes to dest in order, and
    // leaves source after the last block that the total covers. A wrong signature throws Exception
    // "Wrong file type" before anything is written; a malformed block throws EBlockCodecError naming
    // the block, where it starts and the fault; a container shorter than its lengths say ends with
    // the source's read error. What was decoded before a failure stays in dest.
    void DecompressData(TStream& source, TStream& dest);

    uint8_t Signature[6];
};

// Writes the FileData value of a file: `length` bytes read from file's position, as a plain value
// (4-byte length, then the bytes) or, when `compress` is set, as the container coded by `coding`. A negative length
// throws EWriteError; a file shorter than `length` ends with EReadError.
void WriteFileDataValue(TStream& file, int32_t length, bool compress, TStream& value,
                        BlockCoding coding = BlockCoding::Fast);

// Writes the file that a FileData value holds. Plain: reads the length N and copies exactly the N
// bytes after it into `file`; bytes after them are ignored, a shorter value ends with the stream's
// read error and a negative N throws EReadError. Compressed: the form its signature names, the
// solid form (SolidStream.h; a damaged one throws ESolidError) or DecompressData(value, file).
void ReadFileDataValue(TStream& value, bool compress, TStream& file);

// Whether the value at the stream's position is in the solid form; the position is kept.
bool IsSolidValueAt(TStream& value);

// Reads the length field N of a plain FileData value; a negative N throws EReadError.
int32_t ReadFileDataLength(TStream& value);
