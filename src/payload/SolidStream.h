// The solid form of a FileData value (one xz stream over the whole file), and its streaming reader.
//
// Value (integers little-endian, signed 32-bit), next to the "PMCS10" container as a Compress form:
//   offset 0   6 bytes  signature "PMXZ10"
//   offset 6   4 bytes  N: length of the file the value carries, 0..2^31-1
//   offset 10  4 bytes  L: length of the xz stream that follows, 32..2^31-15
//   offset 14  L bytes  one xz stream: stream header, blocks (filters x86 then LZMA2, or LZMA2 alone;
//                       check CRC32), index, stream footer; nothing follows it in the value
// The file the installer carries in this form is a backup archive whose blocks are stored, so that
// one dictionary spans every file: its repeats across files and blocks are found.
//
// The reader decodes on a thread of its own while its caller consumes, and never holds more of the
// file than a few pieces: the payload's size does not set the memory an install takes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "framework/Streams.h"

// A solid value that is malformed, cut short or damaged, or that this build cannot decode.
class ESolidError : public EReadError { using EReadError::EReadError; };

constexpr uint8_t kSolidSignature[6] = {'P', 'M', 'X', 'Z', '1', '0'};
constexpr int64_t kSolidHeaderSize = 14;
// The most memory a stream may ask of the decoder: its dictionary and state. A stream that asks for
// more (a damaged or hostile header naming a dictionary of a gigabyte) is refused before anything of
// it is decoded.
constexpr uint64_t kSolidMemoryLimit = 40u << 20;

// True when the bytes at `value` (at least 6) begin with the solid form's signature.
bool IsSolidValue(const uint8_t* value, int64_t size);
// False in a build without the decoder: a solid value then cannot be read (ESolidError says so).
bool SolidDecoderAvailable();

// The header of the solid value at source's position, which moves past it: the file's length N and
// the stream's length L. Throws ESolidError for a wrong signature, a length out of range, or a value
// shorter than its header says when the source knows its size.
struct SolidHeader {
    int64_t size = 0;
    int64_t streamLength = 0;
    int64_t ValueLength() const { return kSolidHeaderSize + streamLength; }
};
SolidHeader ReadSolidHeader(TStream& source);

// Who proves a solid value's bytes. Stream: its own check, the CRC32 of what it decodes. Carrier: a
// stronger digest of the whole value that its carrier holds and checks before anything is done with
// the file (the installer's SHA-256 of its payload, checked before the switch); the CRC32 is then
// not computed, which is a sixth of the decoder's time with xz's small build. The decoder is safe
// against any damage, so unproved bytes can only make a wrong file, and that file is never used.
enum class SolidCheck { Stream, Carrier };

// Reads the file a solid value carries, from the value at source's position, as a read-only stream.
// The header is read and checked by the constructor (ReadSolidHeader); the rest of the source is then
// read only by the decoder's thread, until this stream is destroyed.
// Read gives the file's bytes in order. Only a stream whose every check held (the xz stream's own
// check, its index, exactly N bytes, exactly L bytes) ever gives its last byte: a damaged stream
// throws ESolidError at the first byte its damage reaches, naming the fault and where it lies, and
// a caller that has read all N bytes knows the whole value was sound (with SolidCheck::Carrier: its
// structure; a damage that only its check would find is the carrier's to find). Seek moves forward
// only (by decoding) and Size is N.
class TSolidReader : public TStream {
public:
    // source not owned; it must outlive this stream
    explicit TSolidReader(TStream& source, SolidCheck check = SolidCheck::Stream);
    explicit TSolidReader(std::unique_ptr<TStream> source, SolidCheck check = SolidCheck::Stream);
    ~TSolidReader() override;  // stops the decoder at its next piece and waits for it
    TSolidReader(const TSolidReader&) = delete;
    TSolidReader& operator=(const TSolidReader&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override;  // throws EWriteError
    // Forward from the position by decoding; a seek backwards throws EStreamError.
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t) override;  // throws EWriteError

    // The value's length: header and xz stream.
    int64_t ValueLength() const { return kSolidHeaderSize + streamLength_; }

private:
    struct Decoder;
    void Start(TStream& source, SolidCheck check);
    std::unique_ptr<TStream> owned_;
    int64_t size_ = 0;
    int64_t streamLength_ = 0;
    int64_t position_ = 0;
    std::unique_ptr<Decoder> decoder_;
};
