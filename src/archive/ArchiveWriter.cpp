// Writes backup archives: blocks are independent zlib streams, so a pool of threads compresses a batch
// while the calling thread reads the next one and writes the one before, in order. A block's bytes
// depend on its content and the level alone, so the archive is the same whatever the thread count.
#include "archive/ArchiveWriter.h"

#include <zlib.h>
#ifdef HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>

#include "archive/ArchiveFormat.h"
#include "framework/Threads.h"

namespace sbk {

namespace {

constexpr size_t kBatchBlocks = 128;  // 2 MiB of content per batch; two batches are in flight
const size_t kPackedRoom = compressBound(kBlockSize);  // room for a block's zlib form, whatever its size

// One thread's block compressor: zlib's deflate at levels 0-9, libdeflate's at its stronger levels
// 10-12. Both write a zlib stream, which every reader of the format inflates.
class BlockCompressor {
public:
    explicit BlockCompressor(int level) : level_(level) {
        if (level < 0) return;  // every block stored
#ifdef HAVE_LIBDEFLATE
        if (level > 9) {
            strong_ = libdeflate_alloc_compressor(level);
            return;
        }
#endif
        std::memset(&zs_, 0, sizeof zs_);
        zlibReady_ = deflateInit2(&zs_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~BlockCompressor() {
#ifdef HAVE_LIBDEFLATE
        if (strong_) libdeflate_free_compressor(strong_);
#endif
        if (zlibReady_) deflateEnd(&zs_);
    }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // The zlib form of n bytes (at most kBlockSize) into out, which has kPackedRoom bytes: its size, 0
    // when it would exceed kBlockSize (the block is then stored), or -1 when the compressor failed.
    int64_t Compress(const uint8_t* in, size_t n, uint8_t* out) {
        if (level_ < 0) return 0;
#ifdef HAVE_LIBDEFLATE
        if (level_ > 9) {
            if (!strong_) return -1;
            return static_cast<int64_t>(libdeflate_zlib_compress(strong_, in, n, out, kBlockSize));
        }
#endif
        if (!zlibReady_ || deflateReset(&zs_) != Z_OK) return -1;
        zs_.next_in = const_cast<uint8_t*>(in);
        zs_.avail_in = static_cast<uInt>(n);
        zs_.next_out = out;
        zs_.avail_out = static_cast<uInt>(kPackedRoom);
        if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) return -1;
        // A short block may grow and stay compressed, as long as its zlib form fits a block.
        return zs_.total_out > static_cast<uLong>(kBlockSize) ? 0 : static_cast<int64_t>(zs_.total_out);
    }

private:
    int level_;
    z_stream zs_;
    bool zlibReady_ = false;
#ifdef HAVE_LIBDEFLATE
    libdeflate_compressor* strong_ = nullptr;
#endif
};

struct Job {
    size_t size = 0;      // content bytes in this job's slot
    int32_t length = 0;   // the block record's L: > 0 compressed bytes, < 0 stored
};

// What the writer emits, in archive order.
struct Item {
    enum Kind { Begin, Block, End } kind;
    size_t index;  // Begin/End: source number (0 is the file list); Block: job number
};

struct Batch {
    std::vector<uint8_t> content;     // kBatchBlocks slots of kBlockSize
    std::vector<uint8_t> compressed;  // kBatchBlocks slots of compressBound(kBlockSize)
    std::vector<Job> jobs;
    std::vector<Item> items;
    size_t next = 0, done = 0;  // guarded by the pool's mutex
    Batch() : content(kBatchBlocks * kBlockSize), compressed(kBatchBlocks * kPackedRoom) {}
    uint8_t* Slot(size_t job) { return content.data() + job * kBlockSize; }
    uint8_t* Packed(size_t job) { return compressed.data() + job * kPackedRoom; }
    bool Full() const { return jobs.size() == kBatchBlocks; }
    void Clear() {
        jobs.clear();
        items.clear();
        next = done = 0;
    }
};

class CompressPool {
public:
    CompressPool(unsigned threads, int level) : level_(level) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
    }
    ~CompressPool() {
        {
            MutexLock lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (auto& t : workers_) t.join();
    }

    void Submit(Batch& batch) {
        if (batch.jobs.empty()) return;
        {
            MutexLock lock(mutex_);
            queue_.push_back(&batch);
        }
        work_.notify_all();
    }

    void Wait(Batch& batch) {
        MutexLock lock(mutex_);
        finished_.wait(lock, [&] { return batch.done == batch.jobs.size(); });
        if (!error_.empty()) throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive), error_);
    }

private:
    void Run() {
        BlockCompressor compressor(level_);
        for (;;) {
            Batch* batch;
            size_t job;
            {
                MutexLock lock(mutex_);
                work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) break;
                batch = queue_.front();
                job = batch->next++;
                if (batch->next == batch->jobs.size()) queue_.pop_front();
            }
            Job& j = batch->jobs[job];
            const int64_t packed = compressor.Compress(batch->Slot(job), j.size, batch->Packed(job));
            j.length = packed > 0 ? static_cast<int32_t>(packed) : -static_cast<int32_t>(j.size);
            const std::string failure = packed < 0 ? "cannot compress at level " + std::to_string(level_) : "";
            {
                MutexLock lock(mutex_);
                if (!failure.empty()) error_ = failure;
                if (++batch->done == batch->jobs.size()) finished_.notify_all();
            }
        }
    }

    int level_;
    Mutex mutex_;
    ConditionVariable work_, finished_;
    std::deque<Batch*> queue_;
    std::vector<Thread> workers_;
    bool stop_ = false;
    std::string error_;
};

// Writes records and blocks into volumes, opening the next one when the current one is full.
class VolumeWriter {
public:
    // Every volume opened is added to created, so that a failure can remove them.
    VolumeWriter(const std::string& path, int64_t volumeSize, FileSystem& fs, std::vector<std::string>& created)
        : fs_(fs), path_(path), volumeSize_(volumeSize), names_(created) {
        Open(path);
    }

    void Put(const void* data, size_t n) {
        try {
            out_->WriteBuffer(data, static_cast<int64_t>(n));
        } catch (const std::exception& e) {
            throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive), names_.back() + ": " + e.what());
        }
        size_ += static_cast<int64_t>(n);
    }
    void PutInt(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        Put(b, 4);
    }
    void PutText(const std::string& s) {
        PutInt(static_cast<int32_t>(s.size()));
        Put(s.data(), s.size());
    }

    // Room for n more bytes, keeping space for a terminator and a continuation record.
    void Room(int64_t n, bool insideSequence) {
        if (volumeSize_ <= 0 || fresh_ || size_ + n + 4 + 16 <= volumeSize_) {
            fresh_ = false;
            return;
        }
        if (insideSequence) PutInt(0);
        const int number = static_cast<int>(names_.size()) + 1;
        if (number > kMaxVolumes)
            throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive), "more than " + std::to_string(kMaxVolumes) + " volumes of " +
                                                       std::to_string(volumeSize_) + " bytes needed");
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", number);
        const std::string record = std::string(kNextDiskPrefix) + digits;
        PutText(record);
        Close();
        Open(NextVolumeName(names_.back(), record));
        Put(kMarker, 4);
        // Between entries the new volume continues the previous entry with no blocks.
        if (!insideSequence) PutInt(0);
        fresh_ = false;
    }

    void Close() {
        out_.reset();  // the file stream writes straight through; closing cannot lose data
    }
    const std::vector<std::string>& Names() const { return names_; }

private:
    void Open(const std::string& name) {
        try {
            out_ = fs_.Open(name, fmCreate | fmShareExclusive);
        } catch (const std::exception& e) {
            throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive), e.what());
        }
        names_.push_back(name);
        size_ = 0;
        fresh_ = true;
    }

    FileSystem& fs_;
    std::string path_;
    int64_t volumeSize_;
    std::unique_ptr<TStream> out_;
    std::vector<std::string>& names_;
    int64_t size_ = 0;
    bool fresh_ = true;  // nothing but the volume's opening written yet: the next item goes in whatever its size
};

class Writer {
public:
    Writer(const std::string& path, const std::vector<SourceFile>& files, const WriterOptions& options, FileSystem& fs,
           std::vector<std::string>& created)
        : title_(options.title), files_(files), fs_(fs), progress_(options.progress), out_(path, options.volumeSize, fs, created),
          pool_(options.threads ? options.threads : Thread::hardware_concurrency(), options.level) {
        list_ = FileListText(files);
        listStamp_ = PackStamp(DosDateTime{});
        for (const auto& f : files) listStamp_ = std::max(listStamp_, f.stamp);  // reproducible, unlike the clock
    }

    std::vector<std::string> Run() {
        int64_t total = static_cast<int64_t>(list_.size());
        for (const auto& f : files_) total += f.size;
        total_ = total;
        if (files_.size() > static_cast<size_t>(INT32_MAX))
            throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive), std::to_string(files_.size()) + " files do not fit a 32-bit count");
        out_.PutText(title_);
        // The total only drives a progress percentage; beyond 2 GiB it is held at the largest value.
        out_.PutInt(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
        out_.PutInt(static_cast<int32_t>(files_.size()));

        AddSource(0);
        for (size_t i = 0; i < files_.size(); ++i) AddSource(i + 1);
        Hand();
        if (pending_) {
            pool_.Wait(*pending_);
            Emit(*pending_);
        }
        out_.Room(4, false);
        out_.PutInt(0);
        out_.Close();
        return out_.Names();
    }

private:
    Batch& Filling() { return batches_[filling_]; }

    // Submits the batch being filled and writes out the one before, whose blocks are ready.
    void Hand() {
        Batch& full = Filling();
        pool_.Submit(full);
        if (pending_) {
            pool_.Wait(*pending_);
            Emit(*pending_);
        }
        pending_ = &full;
        filling_ ^= 1;
        Filling().Clear();
    }

    void AddBlock(const std::function<void(uint8_t*, size_t)>& fill, size_t n) {
        if (Filling().Full()) Hand();
        Batch& b = Filling();
        const size_t job = b.jobs.size();
        b.jobs.push_back(Job{n, 0});
        fill(b.Slot(job), n);
        b.items.push_back(Item{Item::Block, job});
    }

    void AddSource(size_t index) {
        Filling().items.push_back(Item{Item::Begin, index});
        if (index == 0) {
            for (size_t at = 0; at < list_.size(); at += kBlockSize) {
                const size_t n = std::min<size_t>(kBlockSize, list_.size() - at);
                AddBlock([&](uint8_t* slot, size_t count) { std::memcpy(slot, list_.data() + at, count); }, n);
            }
        } else {
            const SourceFile& f = files_[index - 1];
            std::unique_ptr<TStream> in;
            try {
                in = fs_.Open(f.path, fmOpenRead | fmShareDenyWrite);
            } catch (const std::exception& e) {
                throw EBackupError(BackupErrorText(BackupError::CannotReadFile), e.what());
            }
            for (int64_t left = f.size; left > 0;) {
                const size_t n = static_cast<size_t>(std::min<int64_t>(kBlockSize, left));
                AddBlock([&](uint8_t* slot, size_t count) {
                    if (in->Read(slot, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
                        throw EBackupError(BackupErrorText(BackupError::CannotReadFile), f.path + ": shorter than its " + std::to_string(f.size) +
                                                                   " bytes; it changed while being archived");
                }, n);
                left -= static_cast<int64_t>(n);
            }
            uint8_t extra;
            if (in->Read(&extra, 1) != 0)
                throw EBackupError(BackupErrorText(BackupError::CannotReadFile), f.path + ": longer than its " + std::to_string(f.size) +
                                                           " bytes; it changed while being archived");
        }
        Filling().items.push_back(Item{Item::End, index});
    }

    void Emit(Batch& b) {
        for (const Item& item : b.items) {
            switch (item.kind) {
                case Item::Begin: {
                    const std::string& name = item.index == 0 ? std::string(kFileListName) : files_[item.index - 1].storedName;
                    const int32_t stamp = item.index == 0 ? listStamp_ : files_[item.index - 1].stamp;
                    out_.Room(4 + static_cast<int64_t>(name.size()) + 4 + 4, false);
                    out_.PutText(name);
                    out_.PutInt(stamp);
                    out_.Put(kMarker, 4);
                    break;
                }
                case Item::Block: {
                    const Job& j = b.jobs[item.index];
                    const bool stored = j.length < 0;
                    const size_t bytes = stored ? j.size : static_cast<size_t>(j.length);
                    out_.Room(4 + static_cast<int64_t>(bytes), true);
                    out_.PutInt(j.length);
                    out_.Put(stored ? b.Slot(item.index) : b.Packed(item.index), bytes);
                    done_ += static_cast<int64_t>(j.size);
                    if (progress_) progress_(done_, total_);
                    break;
                }
                case Item::End:
                    out_.PutInt(0);
                    break;
            }
        }
    }

    std::string title_;
    const std::vector<SourceFile>& files_;
    FileSystem& fs_;
    std::function<void(int64_t, int64_t)> progress_;
    int64_t done_ = 0, total_ = 0;
    VolumeWriter out_;
    std::string list_;
    int32_t listStamp_;
    Batch batches_[2];
    int filling_ = 0;
    Batch* pending_ = nullptr;
    CompressPool pool_;  // last: its threads stop before the batches they work on go away
};

}  // namespace

std::string FileListText(const std::vector<SourceFile>& files) {
    std::string text;
    for (const auto& f : files)
        text += FileListLineText({f.storedName, f.stamp, static_cast<int64_t>(f.size)});
    return text;
}

bool StrongLevelsAvailable() {
#ifdef HAVE_LIBDEFLATE
    return true;
#else
    return false;
#endif
}

std::vector<std::string> WriteArchive(const std::string& path, const std::vector<SourceFile>& files,
                                      const WriterOptions& options, FileSystem& fs) {
    if ((options.level < 0 && options.level != kStoreBlocks) || options.level > kStrongestLevel)
        throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive),
                           "compression level " + std::to_string(options.level) + " is not 0-" + std::to_string(kStrongestLevel));
    if (options.level > 9 && !StrongLevelsAvailable())
        throw EBackupError(BackupErrorText(BackupError::CannotWriteArchive),
                           "compression level " + std::to_string(options.level) + " needs libdeflate, which this build lacks");
    std::vector<std::string> created;
    std::unique_ptr<Writer> writer;
    try {
        writer = std::make_unique<Writer>(path, files, options, fs, created);
        return writer->Run();
    } catch (...) {
        writer.reset();
        // A half-written archive would look like a whole one cut short: leave none behind.
        for (const auto& name : created) std::remove(name.c_str());
        throw;
    }
}

}  // namespace sbk
