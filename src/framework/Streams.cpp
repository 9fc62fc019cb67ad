// Byte streams: the abstract stream, the memory stream and the memory view (portable).
#include "Streams.h"

#include <cstdlib>
#include <cstring>

namespace {
// What the memory stream and the memory view share: reading from and moving over size bytes at data.
int64_t ReadMemory(const uint8_t* data, int64_t size, int64_t& position, void* buffer, int64_t count) {
    // A position past the end, which Seek allows, reads as the end and stays where it is.
    // Otherwise the count is cut to what is left: with size 10, position 8 and count 5, n is 2.
    if (count <= 0 || position >= size) return 0;
    const int64_t n = count < size - position ? count : size - position;
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t SeekMemory(int64_t size, int64_t position, int64_t offset, SeekOrigin origin) {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position : size;
    // The sum is tested before it is used: a negative offset must not take it below 0, and a
    // positive one is compared by subtraction because the addition could overflow. With size 10,
    // an offset of -3 from End gives 7 and -11 throws. Callers store only a returned value, so a
    // throw leaves their position alone.
    if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset) throw EStreamError("Invalid stream position");
    return base + offset;
}
}  // namespace

// Measures by moving to the end and back, so the stream's position is disturbed while this runs.
// TFileStream has no Size of its own and uses this one.
int64_t TStream::Size() {
    const int64_t here = Seek(0, SeekOrigin::Current);
    const int64_t end = Seek(0, SeekOrigin::End);
    Seek(here, SeekOrigin::Begin);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // Read is asked once, so a partial read counts as a failure. A count of 0 never reaches Read,
    // which lets callers pass a null buffer with it.
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

void TStream::CopyFrom(TStream& source, int64_t count) {
    char chunk[65536];
    // Copies in pieces of at most 64 KB: 100000 bytes go as 65536 and then 34464. When source runs
    // short, the pieces before the failing one are already written.
    while (count > 0) {
        const int64_t n = count < static_cast<int64_t>(sizeof chunk) ? count : static_cast<int64_t>(sizeof chunk);
        source.ReadBuffer(chunk, n);
        WriteBuffer(chunk, n);
        count -= n;
    }
}

int32_t TStream::ReadInt32() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    // Each byte is widened to unsigned before its shift, so a high top byte cannot overflow a
    // signed int. The bytes 78 56 34 12 (hex) give 0x12345678 on any processor.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void TStream::WriteInt32(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::Reserve(int64_t capacity) {
    if (capacity <= capacity_) return;
    const size_t needed = MemorySize(capacity, "a memory stream");
    // Half as much again, so that a stream written piece by piece is copied seldom; when that much
    // cannot be addressed or had, the exact size may still be.
    size_t grown = needed;
    // A first small request gets 4096 bytes. From a capacity of 8192, a request for 8193 grows to
    // 12288, while one for 20000 gets exactly 20000.
    if (capacity_ < 4096) {
        grown = needed > 4096 ? needed : 4096;
    } else if (capacity_ / 2 <= PTRDIFF_MAX - capacity_) {
        const size_t half_again = static_cast<size_t>(capacity_ + capacity_ / 2);
        if (half_again > grown) grown = half_again;
    }
    void* p = std::realloc(data_, grown);
    // A failed realloc leaves the old block valid, so the smaller request can still be tried, and
    // data_ is replaced only after a success.
    if (!p && grown != needed) {
        grown = needed;
        p = std::realloc(data_, grown);
    }
    if (!p) throw EOutOfMemory("Out of memory: a memory stream of " + IntToStr(capacity) + " bytes cannot be allocated");
    data_ = static_cast<uint8_t*>(p);
    capacity_ = static_cast<int64_t>(grown);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return ReadMemory(data_, size_, position_, buffer, count); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (count > INT64_MAX - position_)
        throw EOutOfMemory("Out of memory: " + IntToStr(count) + " bytes at position " + IntToStr(position_) +
                           " go past the largest memory stream");
    const int64_t end = position_ + count;
    if (end > size_) {
        // Reserve comes before any change to the size or position, so a failed allocation leaves
        // the stream as it was.
        Reserve(end);
        // Fills the gap left by seeking past the end, since the block may hold stale bytes there.
        // With size 10, position 15 and count 4, bytes 10 to 14 become zero and the size 19.
        if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
        size_ = end;
    }
    std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    return position_ = SeekMemory(size_, position_, offset, origin);
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size " + IntToStr(size));
    Reserve(size);  // throws before anything changes
    if (size > size_) std::memset(data_ + size_, 0, static_cast<size_t>(size - size_));
    size_ = size;
    if (position_ > size_) position_ = size_;
}

// Keeps the block and its capacity, so refilling the stream need not allocate again.
void TMemoryStream::Clear() {
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    const int64_t n = file.Size();
    MemorySize(n, "the file \"" + path + "\"");  // named here, before the stream is touched
    SetSize(n);
    // SetSize only pulls back a position beyond the new end, so the reset to 0 is needed here.
    position_ = 0;
    file.ReadBuffer(data_, n);
}

void TMemoryStream::SaveToFile(const std::string& path) {
    TFileStream file(path, fmCreate);
    file.WriteBuffer(data_, size_);
}

int64_t TMemoryView::Read(void* buffer, int64_t count) { return ReadMemory(data_, size_, position_, buffer, count); }

int64_t TMemoryView::Write(const void*, int64_t) { throw EWriteError("Stream write error: the stream is read-only"); }

int64_t TMemoryView::Seek(int64_t offset, SeekOrigin origin) {
    return position_ = SeekMemory(size_, position_, offset, origin);
}

void TMemoryView::SetSize(int64_t) { throw EStreamError("Invalid stream size: the stream is read-only"); }

TMemoryView TMemoryView::Part(int64_t count) {
    // The count is compared with what is left rather than added to the position, which could
    // overflow. The part starts at its own position 0 over the same memory.
    if (count < 0 || position_ > size_ || count > size_ - position_) throw EReadError("Stream read error");
    TMemoryView part(data_ + position_, count);
    position_ += count;
    return part;
}
