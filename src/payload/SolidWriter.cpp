// Writes the solid form of a FileData value: one xz stream, LZMA2 (with the x86 filter when asked).
#include "SolidWriter.h"

#include <lzma.h>

#include <algorithm>
#include <memory>
#include <string>

#include "SolidStream.h"

// Streams the source through liblzma in chunks of 1 MiB, so memory use does not grow with the
// file. A header goes to dest first with a zero where the stream's length belongs; the encoder's
// output follows, and the length is patched in at the end. Any failure throws and leaves what was
// already written in dest.
void WriteSolidValue(TStream& source, int32_t length, TStream& dest, const SolidOptions& options) {
    // Checked first because the dictionary limit below casts length to unsigned, where a negative
    // value would become a huge one.
    if (length < 0) throw ESolidError("Solid payload: file length " + std::to_string(length) + " is negative");
    lzma_options_lzma lzma2;
    if (lzma_lzma_preset(&lzma2, options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0)))
        throw ESolidError("Solid payload: no xz preset " + std::to_string(options.preset));
    // No more dictionary than the file: a small one's decoder then asks for its size alone (LZMA2's
    // header rounds it up to 2^n or 3 * 2^(n-1), and 4 KiB at least).
    lzma2.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, std::min<uint32_t>(options.dictionary, uint32_t(length)));
    if (options.niceLength) lzma2.nice_len = options.niceLength;
    lzma_filter filters[3];
    int n = 0;
    // Order matters: LZMA2 must come last in the chain, and the UNKNOWN id ends it, so three slots
    // hold the longest case.
    if (options.x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA2, &lzma2};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    lzma_stream stream = LZMA_STREAM_INIT;
    // Frees the encoder on every way out, including the throws below.
    struct End {
        lzma_stream& stream;
        ~End() { lzma_end(&stream); }
    } end{stream};
    lzma_ret code = lzma_stream_encoder(&stream, filters, LZMA_CHECK_CRC32);
    if (code != LZMA_OK) throw ESolidError("Solid payload: the encoder does not start (xz error " + std::to_string(int(code)) + ")");

    const int64_t headerAt = dest.Position();
    dest.WriteBuffer(kSolidSignature, sizeof kSolidSignature);
    dest.WriteInt32(length);
    dest.WriteInt32(0);  // the stream's length, once known
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<uint8_t[]> in(new uint8_t[kChunk]), out(new uint8_t[kChunk]);
    int64_t unread = length;
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            const int64_t want = unread < int64_t(kChunk) ? unread : int64_t(kChunk);
            int64_t got = 0;
            // Read may return fewer bytes than asked, so it is repeated until the chunk is full.
            while (got < want) {
                const int64_t n = source.Read(in.get() + got, want - got);
                if (n <= 0)
                    throw EReadError("Solid payload: source ended after " + std::to_string(length - unread + got) + " of " +
                                     std::to_string(length) + " bytes");
                got += n;
            }
            unread -= got;
            stream.next_in = in.get();
            stream.avail_in = size_t(got);
            // For 2.5 MiB the third read (0.5 MiB) switches to FINISH; for length 0 the first pass
            // does. After that no input may be added, and the loop only drains output.
            if (unread == 0) action = LZMA_FINISH;
        }
        stream.next_out = out.get();
        stream.avail_out = kChunk;
        code = lzma_code(&stream, action);
        // Written before code is checked, since the call that returns LZMA_STREAM_END can also
        // deliver the last bytes.
        dest.WriteBuffer(out.get(), int64_t(kChunk - stream.avail_out));
        if (code == LZMA_STREAM_END) break;
        if (code != LZMA_OK) throw ESolidError("Solid payload: the encoder failed (xz error " + std::to_string(int(code)) + ")");
    }
    if (stream.total_out > uint64_t(INT32_MAX) - kSolidHeaderSize)
        throw ESolidError("Solid payload: a stream of " + std::to_string(stream.total_out) + " bytes does not fit 32 bits");
    const int64_t endAt = dest.Position();
    // Skips the signature and the 4-byte file length.
    dest.SetPosition(headerAt + 10);
    dest.WriteInt32(int32_t(stream.total_out));
    dest.SetPosition(endAt);
}
