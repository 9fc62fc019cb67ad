// Inflating an archive's compressed blocks ahead of its restore.
#include "archive/InflateAhead.h"

#include <cstring>

#include "archive/ArchiveFormat.h"
#include "framework/BufferedStream.h"

namespace sbk {

namespace {
// Compressed bytes and their output in flight at most: about 2 MiB.
constexpr size_t kMaxJobs = 64;

// Reads straight from the caller's bytes without copying them, so that memory must outlive the
// view.
class MemoryView : public TStream {
public:
    MemoryView(const uint8_t* data, int64_t size, int64_t position) : data_(data), size_(size), position_(position) {}
    int64_t Read(void* buffer, int64_t count) override {
        // Cuts the count to what is left: with size 10 and position 8, a request for 5 gives 2. A
        // position at or past the end gives 0.
        const int64_t n = position_ >= size_ || count <= 0 ? 0 : count < size_ - position_ ? count : size_ - position_;
        if (n > 0) std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        position_ = origin == SeekOrigin::Begin ? offset : origin == SeekOrigin::Current ? position_ + offset : size_ + offset;
        return position_;
    }
    int64_t Size() override { return size_; }
    void SetSize(int64_t) override {}

private:
    const uint8_t* data_;
    int64_t size_, position_;
};
}  // namespace

std::unique_ptr<TStream> InflateAhead::ViewOf(const uint8_t* data, int64_t size, int64_t position) {
    return std::make_unique<MemoryView>(data, size, position);
}

InflateAhead::InflateAhead(std::unique_ptr<TStream> archive, unsigned workers) : archive_(std::move(archive)) {
    // The threads use the mutex, the condition and the queue at once; threads_ is declared last,
    // so those members are already built here.
    threads_.emplace_back([this] { Walk(); });
    for (unsigned i = 0; i < (workers ? workers : 1); ++i) threads_.emplace_back([this] { Work(); });
}

InflateAhead::~InflateAhead() {
    {
        MutexLock lock(mutex_);
        // Set under the mutex, so a thread that has just tested its condition cannot miss the
        // wake-up and sleep through the join.
        stopping_ = true;
    }
    changed_.notify_all();
    // A worker in the middle of a block finishes it first, so no job is freed while in use.
    for (auto& t : threads_) t.join();
}

void InflateAhead::Walk() {
    try {
        TBufferedReader in(*archive_);
        ArchiveCursor cursor(in);
        cursor.ReadHeader();
        for (ArchiveCursor::Record record = cursor.NextRecord(); record.kind == ArchiveCursor::RecordKind::Entry;
             record = cursor.NextRecord()) {
            // Later volumes are inflated by the restore itself.
            cursor.ReadStamp();
            if (!cursor.ReadMarker()) break;
            for (ArchiveCursor::Block block = cursor.NextBlock(); block.length != 0; block = cursor.NextBlock()) {
                if (!block.Fits()) throw EReadError("block too long");
                if (!block.Compressed()) {
                    cursor.SkipBlock(block);
                    continue;
                }
                // The job is read and filled before the mutex is taken, so slow reads hold up
                // neither the workers nor Take.
                auto job = std::make_unique<Job>();
                job->offset = block.offset;
                job->in.resize(static_cast<size_t>(block.Bytes()));
                cursor.ReadBlock(block, job->in.data());
                job->out.reset(new uint8_t[kBlockSize]);
                MutexLock lock(mutex_);
                // Finished jobs count too, since they stay queued until Take removes them: at 64
                // the walk pauses.
                changed_.wait(lock, [this] { return stopping_ || jobs_.size() < kMaxJobs; });
                if (stopping_) return;
                jobs_.push_back(std::move(job));
                changed_.notify_all();
            }
        }
    } catch (const std::exception&) {
        // The restore meets the same fault where it stands, and says so.
    }
    MutexLock lock(mutex_);
    // Reached after a fault as well; without it Take would wait for ever on an empty queue.
    walked_ = true;
    changed_.notify_all();
}

void InflateAhead::Work() {
    MutexLock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || nextToStart_ < jobs_.size(); });
        if (stopping_) return;
        // The pointer stays good without the lock: the queue holds owners, and Take removes no
        // started job before it is done.
        Job* job = jobs_[nextToStart_++].get();
        lock.unlock();
        job->ok = InflateBlock(job->in.data(), job->in.size(), job->out.get(), job->produced, &job->why);
        lock.lock();
        // Set under the mutex after the results are written, so whoever sees done also sees them
        // complete.
        job->done = true;
        changed_.notify_all();
    }
}

// Offsets must ascend from call to call. With 100, 180 and 260 queued, Take(180) drops 100, hands
// out 180 and leaves 260; Take(90) would return false and drop nothing.
bool InflateAhead::Take(int64_t offset, uint8_t* out, size_t& produced, bool& ok, std::string& why) {
    MutexLock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !jobs_.empty() || walked_; });
        if (jobs_.empty()) return false;  // the walk ended before this block
        Job& front = *jobs_.front();
        if (front.offset > offset) return false;  // a block the walk never saw
        // Jobs start in order: the front one is either not started (no worker holds it) or a
        // worker's until it is done.
        changed_.wait(lock, [&] { return front.done || nextToStart_ == 0; });
        const bool match = front.offset == offset;
        // A matching job that no worker has started is dropped, and the caller inflates it instead
        // of waiting.
        const bool have = match && front.done;
        if (have) {
            produced = front.produced;
            ok = front.ok;
            why = front.why;
            // A damaged block's partial output is handed over too, with ok false and the reason in
            // why.
            std::memcpy(out, front.out.get(), produced);
        }
        const std::unique_ptr<Job> gone = std::move(jobs_.front());
        jobs_.pop_front();
        // Removing the front shifts every index down by one: 3 started jobs become 2. At 0 the
        // removed job was unstarted, so the index stays.
        if (nextToStart_ > 0) --nextToStart_;
        changed_.notify_all();
        if (match) return have;
    }
}

}  // namespace sbk
