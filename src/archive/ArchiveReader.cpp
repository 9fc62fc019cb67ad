// The strict archive reader of the tools.
#include "archive/ArchiveReader.h"


#include "framework/BufferedStream.h"

namespace sbk {

// Walks an archive record by record across its volumes and throws EBackupError where the layout is
// broken. Next() gives an entry's name and stamp, and ReadContent() its data. Content can go on in
// another volume, so its end shows only in the head of the following record; that head waits in
// pending_ for the next Next(). ReadSequence() reads one marker and its blocks through two buffers
// of kBlockSize that are reused for each block.
ArchiveReader::ArchiveReader(const std::string& firstVolume, FileSystem& fs)
    : fs_(&fs), in_(new uint8_t[kBlockSize]), out_(new uint8_t[kBlockSize]) {
    OpenVolume(firstVolume);
    ReadHeader();
}

// Without a file system the archive must be a single volume: OpenVolume() fails on a continuation.
// The volume is counted by hand, since OpenVolume() is not used.
ArchiveReader::ArchiveReader(std::unique_ptr<TStream> stream, const std::string& name)
    : fs_(nullptr), in_(new uint8_t[kBlockSize]), out_(new uint8_t[kBlockSize]) {
    volume_ = std::make_unique<TBufferedReader>(std::move(stream));
    cursor_ = std::make_unique<ArchiveCursor>(*volume_);
    volumeName_ = name;
    volumeIndex_ = 1;
    ReadHeader();
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::Fail(const std::string& what, int64_t at) const {
    // A negative offset stands for the current position, or 0 while no volume is open.
    if (at < 0) at = volume_ ? volume_->Position() : 0;
    throw EBackupError("Invalid archive", volumeName_ + ": offset " + std::to_string(at) + ": " + what);
}

// Runs one cursor step and reports its layout fault as this reader's error, with the offset where
// the field began. Fail() always throws, so the catch needs no value to return.
template <typename Step>
auto ArchiveReader::Strictly(Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const ELayoutFault& fault) {
        Fail(fault.Detail(), fault.Offset());
    }
}

void ArchiveReader::ReadHeader() {
    const ArchiveCursor::Header header = Strictly([&] { return cursor_->ReadHeader(); });
    title_ = header.title;
    totalSize_ = header.totalSize;
    fileCount_ = header.fileCount;
}

void ArchiveReader::OpenVolume(const std::string& name) {
    if (!fs_) Fail("continuation record to " + name + " in an archive that has only one volume");
    if (!fs_->FileExists(name)) throw EBackupError(BackupErrorText(BackupError::CannotReadArchive), "volume " + name + " not found");
    // Read through a buffer: records and blocks come in small pieces.
    cursor_.reset();
    // The cursor holds a reference to its stream, so it is dropped before the old stream goes and
    // made anew on this one.
    volume_ = std::make_unique<TBufferedReader>(fs_->Open(name, fmOpenRead | fmShareDenyNone));
    cursor_ = std::make_unique<ArchiveCursor>(*volume_);
    volumeName_ = name;
    ++volumeIndex_;
}

void ArchiveReader::ReadRecordHead() {
    pending_ = Strictly([&] { return cursor_->NextRecord(); });
    if (pending_.kind == ArchiveCursor::RecordKind::NegativeLength)
        Fail("negative name length " + std::to_string(pending_.nameLength), pending_.offset);
    recordPending_ = true;
}

void ArchiveReader::FollowContinuation() {
    // This also stops a chain of records that leads back to a volume already read.
    if (volumeIndex_ >= kMaxVolumes) Fail("more than " + std::to_string(kMaxVolumes) + " volumes");
    OpenVolume(NextVolumeName(volumeName_, pending_.name));
}

bool ArchiveReader::Next(Entry& entry) {
    // Content the caller did not ask for still lies ahead in the stream and must be passed over to
    // reach the next head.
    if (contentPending_) ReadContent(nullptr, false);
    for (;;) {
        if (!recordPending_) ReadRecordHead();
        recordPending_ = false;
        // The end record is used up here, so a further call would read on behind it.
        if (pending_.kind == ArchiveCursor::RecordKind::End) return false;
        if (pending_.kind == ArchiveCursor::RecordKind::Entry) break;
        // A continuation with no entry before it: its data sequence belongs to nothing.
        FollowContinuation();
        ReadSequence(nullptr, false);
    }
    entry.name = pending_.name;
    entry.stamp = Strictly([&] { return cursor_->ReadStamp(); });
    contentPending_ = true;
    return true;
}

int64_t ArchiveReader::ReadContent(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll) {
    if (!contentPending_) return 0;
    // Cleared at once, so a second call for the same entry returns 0.
    contentPending_ = false;
    int64_t size = ReadSequence(sink, verifyAll);
    for (;;) {
        // This head decides whether the entry goes on; when it does not, recordPending_ stays set
        // and Next() uses it without reading.
        ReadRecordHead();
        if (pending_.kind != ArchiveCursor::RecordKind::NextVolume) return size;
        recordPending_ = false;
        FollowContinuation();
        size += ReadSequence(sink, verifyAll);
    }
}

int64_t ArchiveReader::ReadSequence(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll) {
    const int64_t markerAt = volume_->Position();
    if (!Strictly([&] { return cursor_->ReadMarker(); })) Fail("data marker is not \"EC2\\0\"", markerAt);
    // With neither a sink nor verification only the size is wanted, and compressed blocks can be
    // skipped.
    const bool inflateAll = verifyAll || sink;
    int64_t size = 0;
    ArchiveCursor::Block lastCompressed;  // the last compressed block, while not yet inflated (length 0: none)
    const auto inflate = [&](const ArchiveCursor::Block& block) {
        size_t produced = 0;
        std::string why;
        if (!InflateBlock(in_.get(), static_cast<size_t>(block.Bytes()), out_.get(), produced, &why))
            Fail("compressed block of " + std::to_string(block.Bytes()) + " bytes: " + why, block.offset);
        return produced;
    };
    for (;;) {
        const ArchiveCursor::Block block = Strictly([&] { return cursor_->NextBlock(); });
        if (block.length == 0) break;
        // Must come before any read, as the buffers hold no more than kBlockSize bytes.
        if (!block.Fits())
            Fail("block length " + std::to_string(block.length) + " exceeds " + std::to_string(kBlockSize), block.offset);
        if (block.Compressed() && !inflateAll) {
            // Full blocks hold kBlockSize bytes; only the last one needs inflating to know its size.
            if (lastCompressed.length != 0) size += kBlockSize;
            // Each block is held back until another follows. Three skipped blocks whose last
            // inflates to 100 bytes give 2 * 16384 + 100 = 32868.
            lastCompressed = block;
            Strictly([&] { cursor_->SkipBlock(block); });
            continue;
        }
        // A stored block follows, so the compressed one held back was not the last and counts as
        // full.
        if (lastCompressed.length != 0) size += kBlockSize, lastCompressed = {};
        Strictly([&] { cursor_->ReadBlock(block, in_.get()); });
        if (!block.Compressed()) {
            // The bytes lie in a buffer that the next block overwrites, so the sink must use or
            // copy them before it returns.
            if (sink) sink(in_.get(), static_cast<size_t>(block.Bytes()));
            size += block.Bytes();
            continue;
        }
        const size_t produced = inflate(block);
        if (sink) sink(out_.get(), produced);
        size += static_cast<int64_t>(produced);
    }
    if (lastCompressed.length != 0) {
        const int64_t end = volume_->Position();
        // Goes back to the last compressed block, past its four-byte length, to inflate it for its
        // true size.
        volume_->Seek(lastCompressed.offset + 4, SeekOrigin::Begin);
        volume_->ReadBuffer(in_.get(), lastCompressed.Bytes());
        size += static_cast<int64_t>(inflate(lastCompressed));
        // Returns to just behind the terminator, where the next record's head begins.
        volume_->Seek(end, SeekOrigin::Begin);
    }
    return size;
}

}  // namespace sbk
