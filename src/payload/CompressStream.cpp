// The "PMCS10" compressed container of a FileData value, and the FileData value in its two forms.
#include "CompressStream.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "BlockCodec.h"
#include "SolidStream.h"

namespace {

const uint8_t kSignature[6] = {'P', 'M', 'C', 'S', '1', '0'};
constexpr int64_t kHeaderSize = 10;

// Reads until `count` bytes are in or the source has no more; returns how many came.
int64_t ReadUpTo(TStream& source, uint8_t* buffer, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        const int64_t n = source.Read(buffer + got, count - got);
        if (n <= 0) break;
        got += n;
    }
    return got;
}

}  // namespace

TCompressStream::TCompressStream() { std::memcpy(Signature, kSignature, sizeof Signature); }

void TCompressStream::CompressData(TStream& source, TStream& dest, int32_t count, BlockCoding coding) {
    if (count < 0) throw EBlockCodecError("Compressed container: byte count " + IntToStr(count) + " is negative");
    // One chunk area and one block area for the whole call; CompressBlock may overshoot into the
    // block area's last bytes before it falls back to a stored block.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kBlockChunkSize]);
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockCompressArea]);

    dest.WriteBuffer(Signature, sizeof Signature);
    const int64_t totalAt = dest.Position();
    dest.WriteInt32(0);
    int64_t total = 0;
    int64_t done = 0;
    while (done < count) {
        const int64_t want = count - done < kBlockChunkSize ? count - done : kBlockChunkSize;
        const int64_t got = ReadUpTo(source, chunk.get(), want);
        // Coding a short chunk would store a container that silently lacks the file's tail.
        if (got < want)
            throw EReadError("Compressed container: source ended after " + IntToStr(done + got) + " of " +
                             IntToStr(count) + " bytes");
        const uint32_t length = coding == BlockCoding::Smallest
                                    ? CompressBlockSmallest(chunk.get(), block.get(), static_cast<uint32_t>(want))
                                    : CompressBlock(chunk.get(), block.get(), static_cast<uint32_t>(want));
        total += 4 + int64_t(length);
        if (total > std::numeric_limits<int32_t>::max())
            throw EBlockCodecError("Compressed container: total of " + IntToStr(total) + " bytes does not fit 32 bits");
        dest.WriteInt32(static_cast<int32_t>(length));
        dest.WriteBuffer(block.get(), length);
        done += want;
    }
    const int64_t end = dest.Position();
    dest.SetPosition(totalAt);
    dest.WriteInt32(static_cast<int32_t>(total));
    dest.SetPosition(end);
}

void TCompressStream::DecompressData(TStream& source, TStream& dest) {
    uint8_t signature[sizeof Signature];
    source.ReadBuffer(signature, sizeof signature);
    if (std::memcmp(signature, Signature, sizeof Signature) != 0) throw Exception("Wrong file type");
    int64_t remaining = source.ReadInt32();

    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockMaxLength]);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kBlockChunkSize]);
    int64_t offset = kHeaderSize;  // of the current block's length field, from the signature
    for (int64_t index = 0; remaining > 0; ++index) {
        const std::string where =
            "Compressed data, block " + IntToStr(index) + " at offset " + IntToStr(offset) + ": ";
        const int32_t length = source.ReadInt32();
        // Checked before reading: the block area holds no more than the largest block.
        if (length < 1 || uint32_t(length) > kBlockMaxLength)
            throw EBlockCodecError(where + "Corrupt block: length " + IntToStr(length) + " is outside 1 to " +
                                   IntToStr(kBlockMaxLength));
        source.ReadBuffer(block.get(), length);
        uint32_t decoded;
        try {
            decoded = DecompressBlock(block.get(), chunk.get(), static_cast<uint32_t>(length));
        } catch (const EBlockCodecError& e) {
            throw EBlockCodecError(where + e.Message());
        }
        dest.WriteBuffer(chunk.get(), decoded);
        remaining -= 4 + int64_t(length);
        offset += 4 + int64_t(length);
    }
}

void WriteFileDataValue(TStream& file, int32_t length, bool compress, TStream& value, BlockCoding coding) {
    if (length < 0) throw EWriteError("FileData: file length " + IntToStr(length) + " is negative");
    if (compress) {
        TCompressStream container;
        container.CompressData(file, value, length, coding);
        return;
    }
    value.WriteInt32(length);
    value.CopyFrom(file, length);
}

bool IsSolidValueAt(TStream& value) {
    uint8_t signature[sizeof kSolidSignature];
    const int64_t at = value.Position();
    const int64_t got = value.Read(signature, sizeof signature);
    value.SetPosition(at);
    return IsSolidValue(signature, got);
}

void ReadFileDataValue(TStream& value, bool compress, TStream& file) {
    if (compress && IsSolidValueAt(value)) {
        TSolidReader solid(value);
        file.CopyFrom(solid, solid.Size());
        return;
    }
    if (compress) {
        TCompressStream container;
        container.DecompressData(value, file);
        return;
    }
    file.CopyFrom(value, ReadFileDataLength(value));
}

int32_t ReadFileDataLength(TStream& value) {
    const int32_t length = value.ReadInt32();
    // The framework's copy would quietly copy nothing; a negative length is a damaged value.
    if (length < 0) throw EReadError("FileData: length " + IntToStr(length) + " is negative");
    return length;
}
