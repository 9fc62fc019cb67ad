// Reading another stream through a buffer: many small reads cost one read of the stream per buffer.
#pragma once
#include <cstdint>
#include <memory>

#include "Streams.h"

// A read-only view of a stream, from its current position on. Positions are the stream's own; a seek
// inside what the buffer holds costs nothing. The stream is read and sought only when the buffer runs
// out, so its own position runs ahead of this one: Sync (also on destruction) puts it where this one is.
class TBufferedReader : public TStream {
public:
    static constexpr size_t kDefaultCapacity = 256 * 1024;

    explicit TBufferedReader(TStream& inner, size_t capacity = kDefaultCapacity);
    // The same, owning the stream (closed with this).
    explicit TBufferedReader(std::unique_ptr<TStream> inner, size_t capacity = kDefaultCapacity);
    ~TBufferedReader() override;
    TBufferedReader(const TBufferedReader&) = delete;
    TBufferedReader& operator=(const TBufferedReader&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override;  // throws EWriteError: the view is read-only
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t) override;  // throws EWriteError

    // Puts the stream's position where this view's is; never throws.
    void Sync() noexcept;

private:
    std::unique_ptr<TStream> owned_;
    TStream& inner_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_;
    int64_t base_;         // the stream's position of buffer_[0]
    size_t length_ = 0;    // bytes the buffer holds
    size_t at_ = 0;        // this view's position is base_ + at_
    int64_t innerAt_;      // where the stream itself stands
    int64_t size_ = -1;    // the stream's size, once asked
};
