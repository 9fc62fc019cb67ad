// Inflating an archive's compressed blocks ahead of its restore, on the other cores.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "framework/Threads.h"

namespace sbk {

// Blocks are independent zlib streams, so they can be inflated in any order while the restore writes
// them in archive order. A reader thread walks a second view of the archive (its header, records and
// block records, from the restore's starting point to the end record or the first continuation) and
// hands every compressed block to the workers; the restore takes each result by the block's offset.
// Anything the walk does not understand simply ends it: the restore, reading the archive itself,
// meets the same fault and reports it as always, inflating inline whatever was not done ahead.
class InflateAhead {
public:
    // archive: a view of its own, positioned where the restore starts reading the header.
    InflateAhead(std::unique_ptr<TStream> archive, unsigned workers);
    ~InflateAhead();
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    // The block whose record (its length field) starts at offset: true, with what InflateBlock gives
    // (out holds kBlockSize bytes), when it was inflated ahead; false when the restore must inflate
    // it itself. Blocks before offset that were never asked for are dropped.
    bool Take(int64_t offset, uint8_t* out, size_t& produced, bool& ok, std::string& why);

    // A read-only stream over memory the caller keeps, for archives held in memory.
    static std::unique_ptr<TStream> ViewOf(const uint8_t* data, int64_t size, int64_t position);

private:
    struct Job {
        int64_t offset;
        std::vector<uint8_t> in;
        std::unique_ptr<uint8_t[]> out;
        size_t produced = 0;
        bool ok = false, done = false;
        std::string why;
    };
    void Walk();
    void Work();

    std::unique_ptr<TStream> archive_;
    Mutex mutex_;
    ConditionVariable changed_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in archive order
    size_t nextToStart_ = 0;                 // index in jobs_ of the first job no worker has taken
    bool walked_ = false, stopping_ = false;
    std::vector<Thread> threads_;
};

}  // namespace sbk
