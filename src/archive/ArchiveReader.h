// The strict archive reader of the tools: every record and block checked, every fault named.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/ArchiveFormat.h"
#include "archive/FileSystem.h"

namespace sbk {

// Strict front-to-back reader of an archive file and its later volumes, for listing and testing.
// Every fault throws EBackupError naming the volume, the offset and the values found.
class ArchiveReader {
public:
    struct Entry {
        std::string name;
        int32_t stamp = 0;
    };

    ArchiveReader(const std::string& firstVolume, FileSystem& fs);
    // Reads an archive that a stream holds whole (a payload in memory), named name in faults. A stream
    // has no neighbouring files, so a continuation record is a fault: no file is ever looked for.
    ArchiveReader(std::unique_ptr<TStream> stream, const std::string& name);
    ~ArchiveReader();

    const std::string& Title() const { return title_; }
    int32_t TotalSize() const { return totalSize_; }
    int32_t FileCount() const { return fileCount_; }
    int Volumes() const { return volumeIndex_; }
    // Where the reader stands in the volume it reads, and that volume's size.
    int64_t VolumePosition() const { return volume_->Position(); }
    int64_t VolumeSize() const { return volume_->Size(); }

    // The next entry record, following continuation records; false once the end record is read.
    // Content the caller did not read is passed over first.
    bool Next(Entry& entry);
    // The content of the entry Next returned, across all its volumes: sink (when set) gets each
    // block's content in order. With verifyAll every compressed block is inflated and checked;
    // otherwise only each data sequence's last one is, which is enough to know the size.
    int64_t ReadContent(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll);

private:
    [[noreturn]] void Fail(const std::string& what, int64_t at = -1) const;  // at: offset of the fault
    // Runs one step of the cursor; a field cut short becomes a fault named as Fail names it.
    template <typename Step>
    auto Strictly(Step step) -> decltype(step());
    void ReadRecordHead();  // fills pending_
    void ReadHeader();
    void OpenVolume(const std::string& name);
    void FollowContinuation();  // to the volume pending_ names
    int64_t ReadSequence(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll);

    FileSystem* fs_;  // null for an archive held in a stream
    std::unique_ptr<TStream> volume_;
    std::unique_ptr<ArchiveCursor> cursor_;  // over volume_
    std::string volumeName_;
    int volumeIndex_ = 0;
    std::string title_;
    int32_t totalSize_ = 0, fileCount_ = 0;
    bool contentPending_ = false;  // Next returned an entry whose content has not been read
    bool recordPending_ = false;   // a record head was read ahead while looking for a continuation
    ArchiveCursor::Record pending_;
    std::unique_ptr<uint8_t[]> in_, out_;
};

}  // namespace sbk
