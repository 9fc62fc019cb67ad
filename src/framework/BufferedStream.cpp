// Reading another stream through a buffer.
#include "BufferedStream.h"

#include <cstring>

// Serves reads from a block of the inner stream held in memory. base_ + at_ is the caller's
// position and innerAt_ the inner stream's; the two drift apart until a refill, a large read or
// Sync moves the inner stream. Seek changes only the former, so a failure to position the inner
// stream surfaces in a later Read. Nothing else may move the inner stream between reads, because
// innerAt_ is tracked here, not asked for.
TBufferedReader::TBufferedReader(TStream& inner, size_t capacity)
    : inner_(inner), buffer_(new uint8_t[capacity]), capacity_(capacity), base_(inner.Position()), innerAt_(base_) {}

// owned_ is declared before inner_, so it is already set when inner_ is bound to it; the parameter
// is empty by then.
TBufferedReader::TBufferedReader(std::unique_ptr<TStream> inner, size_t capacity)
    : owned_(std::move(inner)), inner_(*owned_), buffer_(new uint8_t[capacity]), capacity_(capacity),
      base_(inner_.Position()), innerAt_(base_) {}

TBufferedReader::~TBufferedReader() { Sync(); }

void TBufferedReader::Sync() noexcept {
    const int64_t here = base_ + static_cast<int64_t>(at_);
    if (innerAt_ == here) return;
    try {
        inner_.SetPosition(here);
        innerAt_ = here;
    } catch (...) {
        // A stream that cannot seek back is left where it stands; reading through this view went well.
    }
}

int64_t TBufferedReader::Read(void* buffer, int64_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        if (at_ == length_) {
            // Empty buffer: a large read goes straight into the caller's memory, a small one refills.
            base_ += static_cast<int64_t>(at_);
            at_ = length_ = 0;
            // After a Sync at 10 within a buffer covering 0 to 100, the inner stream stands at 10
            // and must move to 100 before the refill.
            if (innerAt_ != base_) {
                inner_.SetPosition(base_);
                innerAt_ = base_;
            }
            if (count - done >= static_cast<int64_t>(capacity_)) {
                const int64_t n = inner_.Read(out + done, count - done);
                innerAt_ += n;
                base_ += n;
                // A short direct read is returned as it is, not retried.
                return done + n;
            }
            length_ = static_cast<size_t>(inner_.Read(buffer_.get(), static_cast<int64_t>(capacity_)));
            innerAt_ += static_cast<int64_t>(length_);
            if (length_ == 0) break;
        }
        const size_t n = static_cast<size_t>(count - done < static_cast<int64_t>(length_ - at_) ? count - done : length_ - at_);
        std::memcpy(out + done, buffer_.get() + at_, n);
        at_ += n;
        done += static_cast<int64_t>(n);
    }
    return done;
}

int64_t TBufferedReader::Write(const void*, int64_t) { throw EWriteError("Stream write error: a read-only view"); }
void TBufferedReader::SetSize(int64_t) { throw EWriteError("Stream write error: a read-only view"); }

int64_t TBufferedReader::Size() {
    if (size_ < 0) size_ = inner_.Size();
    return size_;
}

int64_t TBufferedReader::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t here = base_ + static_cast<int64_t>(at_);
    const int64_t target = origin == SeekOrigin::Begin ? offset : origin == SeekOrigin::Current ? here + offset : Size() + offset;
    if (target < 0) throw EStreamError("Cannot seek before the start of the stream");
    // The end counts as inside: with base_ 1000 and length_ 500, a seek to 1500 keeps the buffer
    // and 1501 drops it.
    if (target >= base_ && target <= base_ + static_cast<int64_t>(length_)) {
        at_ = static_cast<size_t>(target - base_);
    } else {
        base_ = target;  // the stream follows at the next read
        at_ = length_ = 0;
    }
    return target;
}
