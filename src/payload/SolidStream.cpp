// The solid form's streaming reader: an xz stream decoded on a thread of its own, handed over in pieces.
#include "SolidStream.h"

#include "SolidWriter.h"

#include <cstring>
#include <deque>
#include <vector>

#include "framework/Threads.h"

#ifdef HAVE_LIBLZMA
#include <lzma.h>
#endif

bool IsSolidValue(const uint8_t* value, int64_t size) {
    return size >= int64_t(sizeof kSolidSignature) && std::memcmp(value, kSolidSignature, sizeof kSolidSignature) == 0;
}

bool LooksLikeProgram(const uint8_t* head, int64_t size) {
    if (size >= 2 && head[0] == 'M' && head[1] == 'Z') return true;
    // An ELF file of x86 or x86-64 code (its machine field, bytes 18-19): the same calls and jumps.
    return size >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[19] == 0 &&
           (head[18] == 0x03 || head[18] == 0x3E);
}

namespace {
// The decoder hands its output over in pieces: large enough that the hand-over costs nothing beside
// the decoding, few enough that the decoder runs at most this far ahead of its reader. Measured under
// Wine (sbk.exe extracting 120 MB): 4 MiB of pieces instead of 1 MiB spared 0.2 of 2.2 seconds, for
// 3 MiB more of the install's peak memory, which is the scarcer of the two; and the install's peak
// must stay within the NSIS installer's, where 1 MiB of pieces took it 0.8 MB past.
constexpr size_t kPiece = 64 * 1024;
constexpr size_t kPieces = 4;
constexpr size_t kInput = 64 * 1024;

struct Piece {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kPiece]};
    size_t length = 0;
};
}  // namespace

struct TSolidReader::Decoder {
    TStream& source;
    const int64_t size;          // N
    const int64_t streamLength;  // L
    const SolidCheck check;
    Mutex mutex;
    ConditionVariable changed;
    std::vector<std::unique_ptr<Piece>> free;  // pieces for the decoder to fill
    std::deque<std::unique_ptr<Piece>> filled;  // pieces for the reader, in order
    bool finished = false;  // the decoder has handed over everything it will
    bool stop = false;      // the reader is going: the decoder ends at its next piece
    std::string error;      // why it finished early; empty when the stream was whole
    std::unique_ptr<Piece> current;  // the reader's piece
    size_t currentAt = 0;
    Thread thread;

    Decoder(TStream& s, int64_t n, int64_t l, SolidCheck c) : source(s), size(n), streamLength(l), check(c) {
        for (size_t i = 0; i < kPieces; ++i) free.push_back(std::make_unique<Piece>());
    }
    ~Decoder() {
        {
            MutexLock lock(mutex);
            stop = true;
            changed.notify_all();
        }
        if (thread.joinable()) thread.join();
    }

    // The decoder's side: a piece to fill, or null when the reader is going.
    std::unique_ptr<Piece> TakeFree() {
        MutexLock lock(mutex);
        changed.wait(lock, [this] { return stop || !free.empty(); });
        if (stop) return nullptr;
        std::unique_ptr<Piece> piece = std::move(free.back());
        free.pop_back();
        return piece;
    }
    void Hand(std::unique_ptr<Piece> piece) {
        MutexLock lock(mutex);
        filled.push_back(std::move(piece));
        changed.notify_all();
    }
    void Finish(const std::string& why) {
        MutexLock lock(mutex);
        finished = true;
        error = why;
        changed.notify_all();
    }

    // The reader's side: the next piece with bytes in it, or null at the end (throws the decoder's
    // error once every piece before it has been read).
    bool NextPiece() {
        MutexLock lock(mutex);
        if (current) {
            free.push_back(std::move(current));
            changed.notify_all();
        }
        changed.wait(lock, [this] { return finished || !filled.empty(); });
        if (filled.empty()) {
            if (!error.empty()) throw ESolidError(error);
            return false;
        }
        current = std::move(filled.front());
        filled.pop_front();
        currentAt = 0;
        return true;
    }

    void Run();
};

#ifdef HAVE_LIBLZMA
bool SolidDecoderAvailable() { return true; }

namespace {
std::string LzmaFault(lzma_ret code, lzma_stream& stream) {
    switch (code) {
        case LZMA_FORMAT_ERROR: return "not an xz stream";
        case LZMA_OPTIONS_ERROR: return "filters or options this decoder does not take";
        case LZMA_DATA_ERROR: return "damaged data";
        case LZMA_BUF_ERROR: return "the stream is cut short";
        case LZMA_MEM_ERROR: return "no memory for the decoder";
        case LZMA_MEMLIMIT_ERROR:
            return "the stream asks for " + std::to_string(lzma_memusage(&stream) >> 20) + " MiB of memory, over the " +
                   std::to_string(kSolidMemoryLimit >> 20) + " MiB allowed";
        case LZMA_UNSUPPORTED_CHECK: return "an integrity check this decoder does not take";
        default: return "decoder error " + std::to_string(int(code));
    }
}
}  // namespace

void TSolidReader::Decoder::Run() {
    lzma_stream stream = LZMA_STREAM_INIT;
    struct End {
        lzma_stream& stream;
        ~End() { lzma_end(&stream); }
    } end{stream};
    std::string why;
    // Where a fault lies, for its message: the byte of the value the decoder had read up to.
    const auto fault = [&](const std::string& what) {
        return "Solid payload: " + what + " (value byte " + std::to_string(kSolidHeaderSize + int64_t(stream.total_in)) +
               " of " + std::to_string(kSolidHeaderSize + streamLength) + ", file byte " +
               std::to_string(int64_t(stream.total_out)) + " of " + std::to_string(size) + ")";
    };
    try {
        // A stream without a check, or with one this build cannot compute (which the decoder would
        // otherwise pass over), is refused: every block must prove its bytes, unless the carrier
        // proves them, and then the check is still there for the tools that read the value alone.
        const uint32_t flags = LZMA_TELL_NO_CHECK | LZMA_TELL_UNSUPPORTED_CHECK |
                               (check == SolidCheck::Carrier ? LZMA_IGNORE_CHECK : 0);
        lzma_ret code = lzma_stream_decoder(&stream, kSolidMemoryLimit, flags);
        if (code != LZMA_OK) throw ESolidError(fault(LzmaFault(code, stream)));
        std::unique_ptr<uint8_t[]> input;
        int64_t unread = streamLength;
        // A value in memory (the installer's own mapped resource) is decoded where it lies: no copy
        // of it, and no buffer for it beside the dictionary.
        if (auto* memory = dynamic_cast<TMemoryView*>(&source)) {
            if (memory->Size() - memory->Position() < streamLength) throw ESolidError(fault("the value ends before its stream"));
            const TMemoryView carried = memory->Part(streamLength);
            stream.next_in = carried.Memory();
            stream.avail_in = size_t(streamLength);
            unread = 0;
        } else {
            input.reset(new uint8_t[kInput]);
        }
        uint8_t spill;  // where output past the N bytes would land: any is a fault
        bool ended = false;
        while (!ended) {
            std::unique_ptr<Piece> piece = TakeFree();
            if (!piece) return;
            const int64_t before = int64_t(stream.total_out);
            const bool last = size - before <= int64_t(kPiece);
            stream.next_out = piece->bytes.get();
            stream.avail_out = last ? size_t(size - before) : kPiece;
            // The last piece is handed over only once the stream has ended: its check, its index and
            // its footer read and sound, its length exactly L and its file exactly N bytes.
            while (!ended && (stream.avail_out > 0 || last)) {
                if (stream.avail_out == 0) {
                    stream.next_out = &spill;
                    stream.avail_out = 1;
                }
                if (stream.avail_in == 0 && unread > 0) {
                    const int64_t want = unread < int64_t(kInput) ? unread : int64_t(kInput);
                    const int64_t got = source.Read(input.get(), want);
                    if (got <= 0) throw ESolidError(fault("the value ends before its stream"));
                    unread -= got;
                    stream.next_in = input.get();
                    stream.avail_in = size_t(got);
                }
                code = lzma_code(&stream, unread == 0 ? LZMA_FINISH : LZMA_RUN);
                if (int64_t(stream.total_out) > size)
                    throw ESolidError(fault("the stream holds more than the " + std::to_string(size) + " bytes its header says"));
                if (code == LZMA_STREAM_END)
                    ended = true;
                else if (code == LZMA_NO_CHECK)
                    throw ESolidError(fault("the stream carries no integrity check"));
                else if (code != LZMA_OK)
                    throw ESolidError(fault(LzmaFault(code, stream)));
            }
            if (ended && int64_t(stream.total_out) != size)
                throw ESolidError(fault("the stream ends after " + std::to_string(int64_t(stream.total_out)) + " of the " +
                                        std::to_string(size) + " bytes its header says"));
            if (ended && (unread > 0 || stream.avail_in > 0))
                throw ESolidError(fault("the stream ends before the " + std::to_string(streamLength) + " bytes its header says"));
            piece->length = size_t(int64_t(stream.total_out) - before);
            Hand(std::move(piece));
        }
    } catch (const std::exception& e) {
        why = e.what();
        if (why.empty()) why = "Solid payload: the value cannot be read";
    }
    Finish(why);
}
#else
bool SolidDecoderAvailable() { return false; }

void TSolidReader::Decoder::Run() {
    Finish("Solid payload: this program was built without the xz decoder and reads the blocks form only");
}
#endif

TSolidReader::TSolidReader(TStream& source, SolidCheck check) { Start(source, check); }

TSolidReader::TSolidReader(std::unique_ptr<TStream> source, SolidCheck check) : owned_(std::move(source)) {
    Start(*owned_, check);
}

SolidHeader ReadSolidHeader(TStream& source) {
    uint8_t header[kSolidHeaderSize];
    if (source.Read(header, kSolidHeaderSize) != kSolidHeaderSize || !IsSolidValue(header, kSolidHeaderSize))
        throw ESolidError("Solid payload: no \"PMXZ10\" signature at the value's start");
    const auto number = [&](int at) {
        return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                       uint32_t(header[at + 3]) << 24);
    };
    SolidHeader read;
    read.size = number(6);
    read.streamLength = number(10);
    // The smallest xz stream is 32 bytes: a header and a footer of 12, an index of 8.
    if (read.size < 0 || read.streamLength < 32)
        throw ESolidError("Solid payload: file length " + std::to_string(read.size) + " or stream length " +
                          std::to_string(read.streamLength) + " is out of range");
    const int64_t left = source.Size() - source.Position();
    if (left >= 0 && left < read.streamLength)
        throw ESolidError("Solid payload: the value holds " + std::to_string(left) + " bytes after its header, not the " +
                          std::to_string(read.streamLength) + " it says");
    return read;
}

void TSolidReader::Start(TStream& source, SolidCheck check) {
    const SolidHeader header = ReadSolidHeader(source);
    size_ = header.size;
    streamLength_ = header.streamLength;
    decoder_ = std::make_unique<Decoder>(source, size_, streamLength_, check);
    decoder_->thread = Thread([d = decoder_.get()] { d->Run(); });
}

TSolidReader::~TSolidReader() = default;

int64_t TSolidReader::Read(void* buffer, int64_t count) {
    auto* to = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        Decoder& d = *decoder_;
        if (!d.current || d.currentAt == d.current->length) {
            if (!d.NextPiece()) break;
            continue;
        }
        const size_t n = std::min<size_t>(d.current->length - d.currentAt, size_t(count - done));
        if (to) std::memcpy(to + done, d.current->bytes.get() + d.currentAt, n);
        d.currentAt += n;
        done += int64_t(n);
    }
    position_ += done;
    return done;
}

int64_t TSolidReader::Write(const void*, int64_t) { throw EWriteError("Stream write error: a read-only view"); }
void TSolidReader::SetSize(int64_t) { throw EWriteError("Stream write error: a read-only view"); }

int64_t TSolidReader::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t target = origin == SeekOrigin::Begin ? offset : origin == SeekOrigin::Current ? position_ + offset : size_ + offset;
    if (target < position_)
        throw EStreamError("Solid payload: cannot seek back from " + std::to_string(position_) + " to " + std::to_string(target));
    // Past the end the position goes as any stream's does; the bytes before it are decoded and checked.
    const int64_t to = target < size_ ? target : size_;
    if (to > position_) {
        const int64_t want = to - position_;
        if (Read(nullptr, want) != want)
            throw ESolidError("Solid payload: the stream ends at " + std::to_string(position_) + ", before " + std::to_string(to));
    }
    position_ = target;
    return target;
}
