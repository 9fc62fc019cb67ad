// The block inflater that ArchiveFormat.h declares, in a file of its own: a program that takes the
// format's name rules but never inflates (the uninstaller) then links no inflater. The MinGW linker
// takes a library's object whole once one of its names is needed, and zlib and libdeflate with it:
// the unwind tables hold on to every function, so the unused ones are not collected.
//
// Built with INFLATE_LIBDEFLATE_ONLY (the installer's own copy), a block libdeflate refuses is damaged
// and yields nothing: the installer keeps nothing of a payload with a damaged block, so what zlib would
// have put out before the fault is never needed, and zlib stays out of the program (32-bit: 36 KB).
#ifndef INFLATE_LIBDEFLATE_ONLY
#include <zlib.h>
#endif
#ifdef HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstring>
#include <memory>

#include "archive/ArchiveFormat.h"

namespace sbk {

bool InflateBlock(const uint8_t* in, size_t size, uint8_t* out, size_t& produced, std::string* why) {
    produced = 0;
#ifdef HAVE_LIBDEFLATE
    // Where libdeflate is at hand a whole, sound block is inflated by it, about twice as fast as zlib.
    // Anything it does not take whole goes to zlib below, which alone decides what a damaged block
    // yields, so the result is the same either way (the installer's copy has no zlib: see above).
    // A decompressor keeps working state: one per thread, since blocks are inflated on every core.
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    static thread_local const std::unique_ptr<libdeflate_decompressor, Free> fast(libdeflate_alloc_decompressor());
    size_t consumed = 0;
    const libdeflate_result result = fast ? libdeflate_zlib_decompress_ex(fast.get(), in, size, out, kBlockSize, &consumed, &produced)
                                          : LIBDEFLATE_BAD_DATA;
    if (result == LIBDEFLATE_SUCCESS) return true;
    produced = 0;
#endif
#ifdef INFLATE_LIBDEFLATE_ONLY
    if (why)
        *why = !fast ? std::string("the inflater cannot start")
               : result == LIBDEFLATE_INSUFFICIENT_SPACE ? "block inflates to more than " + std::to_string(kBlockSize) + " bytes"
                                                         : std::string("damaged zlib stream");
    return false;
#else
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    int r = inflateInit(&zs);
    if (r != Z_OK) {
        if (why) *why = "zlib cannot start (" + std::to_string(r) + ")";
        return false;
    }
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out;
    zs.avail_out = kBlockSize;
    r = inflate(&zs, Z_NO_FLUSH);
    produced = zs.total_out;
    const char* message = zs.msg;
    inflateEnd(&zs);
    if (r == Z_STREAM_END) return true;
    // A stream that is still open here is either cut short or longer than a block; both lose data.
    if (why) {
        if (r < 0 || r == Z_NEED_DICT)
            *why = "zlib error " + std::to_string(r) + (message ? std::string(" (") + message + ")" : std::string());
        else if (zs.avail_out == 0)
            *why = "block inflates to more than " + std::to_string(kBlockSize) + " bytes";
        else
            *why = "zlib stream does not end within its " + std::to_string(size) + " bytes";
    }
    return false;
#endif
}

}  // namespace sbk
