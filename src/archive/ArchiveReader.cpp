// The strict archive reader of the tools.
#include "archive/ArchiveReader.h"

#include <cstring>

#include "framework/BufferedStream.h"

namespace sbk {


ArchiveReader::ArchiveReader(const std::string& firstVolume, FileSystem& fs)
    : fs_(&fs), in_(new uint8_t[kBlockSize]), out_(new uint8_t[kBlockSize]) {
    OpenVolume(firstVolume);
    ReadHeader();
}

ArchiveReader::ArchiveReader(std::unique_ptr<TStream> stream, const std::string& name)
    : fs_(nullptr), in_(new uint8_t[kBlockSize]), out_(new uint8_t[kBlockSize]) {
    volume_ = std::make_unique<TBufferedReader>(std::move(stream));
    volumeName_ = name;
    volumeIndex_ = 1;
    ReadHeader();
}

void ArchiveReader::ReadHeader() {
    const int32_t titleLength = ReadInt("title length");
    if (titleLength < 0) Fail("negative title length " + std::to_string(titleLength));
    try {
        title_ = ReadText(*volume_, titleLength);
    } catch (const EReadError&) {
        Fail("title of " + std::to_string(titleLength) + " bytes is cut short");
    }
    totalSize_ = ReadInt("total size");
    fileCount_ = ReadInt("file count");
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::Fail(const std::string& what, int64_t at) const {
    if (at < 0) at = volume_ ? volume_->Position() : 0;
    throw EBackupError("Invalid archive", volumeName_ + ": offset " + std::to_string(at) + ": " + what);
}

void ArchiveReader::OpenVolume(const std::string& name) {
    if (!fs_) Fail("continuation record to " + name + " in an archive that has only one volume");
    if (!fs_->FileExists(name)) throw EBackupError("Cannot read archive", "volume " + name + " not found");
    // Read through a buffer: records and blocks come in small pieces.
    volume_ = std::make_unique<TBufferedReader>(fs_->Open(name, fmOpenRead | fmShareDenyNone));
    volumeName_ = name;
    ++volumeIndex_;
}

int32_t ArchiveReader::ReadInt(const char* what) {
    uint8_t b[4];
    if (volume_->Read(b, 4) != 4) Fail(std::string("archive ends inside the ") + what);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void ArchiveReader::ReadRecordHead() {
    pendingLength_ = ReadInt("record's name length");
    pendingName_.clear();
    if (pendingLength_ < 0) Fail("negative name length " + std::to_string(pendingLength_));
    try {
        pendingName_ = ReadText(*volume_, pendingLength_);
    } catch (const EReadError&) {
        Fail("name of " + std::to_string(pendingLength_) + " bytes is cut short");
    }
    recordPending_ = true;
}

bool ArchiveReader::Next(Entry& entry) {
    if (contentPending_) ReadContent(nullptr, false);
    for (;;) {
        if (!recordPending_) ReadRecordHead();
        recordPending_ = false;
        if (pendingLength_ == 0) return false;
        if (!IsNextDiskName(pendingName_)) break;
        // A continuation with no entry before it: its data sequence belongs to nothing.
        if (volumeIndex_ >= kMaxVolumes) Fail("more than " + std::to_string(kMaxVolumes) + " volumes");
        OpenVolume(NextVolumeName(volumeName_, pendingName_));
        ReadSequence(nullptr, false);
    }
    entry.name = pendingName_;
    entry.stamp = ReadInt("stamp");
    contentPending_ = true;
    return true;
}

int64_t ArchiveReader::ReadContent(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll) {
    if (!contentPending_) return 0;
    contentPending_ = false;
    int64_t size = ReadSequence(sink, verifyAll);
    for (;;) {
        ReadRecordHead();
        if (pendingLength_ == 0 || !IsNextDiskName(pendingName_)) return size;
        recordPending_ = false;
        if (volumeIndex_ >= kMaxVolumes) Fail("more than " + std::to_string(kMaxVolumes) + " volumes");
        OpenVolume(NextVolumeName(volumeName_, pendingName_));
        size += ReadSequence(sink, verifyAll);
    }
}

int64_t ArchiveReader::ReadSequence(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll) {
    char marker[4];
    const int64_t markerAt = volume_->Position();
    if (volume_->Read(marker, 4) != 4) Fail("archive ends inside a data marker", markerAt);
    if (std::memcmp(marker, kMarker, 4) != 0) Fail("data marker is not \"EC2\\0\"", markerAt);
    const bool inflateAll = verifyAll || sink;
    int64_t size = 0;
    int64_t lastCompressedAt = -1;  // where the last compressed block's record starts, when not yet inflated
    int32_t lastCompressedLength = 0;
    for (;;) {
        const int64_t at = volume_->Position();
        const int32_t length = ReadInt("block length");
        if (length == 0) break;
        const int64_t bytes = length < 0 ? -int64_t(length) : int64_t(length);
        if (bytes > kBlockSize)
            Fail("block length " + std::to_string(length) + " exceeds " + std::to_string(kBlockSize), at);
        if (length > 0 && !inflateAll) {
            // Full blocks hold kBlockSize bytes; only the last one needs inflating to know its size.
            if (lastCompressedAt >= 0) size += kBlockSize;
            lastCompressedAt = at;
            lastCompressedLength = length;
            if (volume_->Seek(bytes, SeekOrigin::Current) > volume_->Size()) Fail("archive ends inside a block", at);
            continue;
        }
        if (lastCompressedAt >= 0) size += kBlockSize, lastCompressedAt = -1;
        if (volume_->Read(in_.get(), bytes) != bytes)
            Fail("archive ends inside a block of " + std::to_string(bytes) + " bytes", at);
        if (length < 0) {
            if (sink) sink(in_.get(), static_cast<size_t>(bytes));
            size += bytes;
            continue;
        }
        size_t produced = 0;
        std::string why;
        if (!InflateBlock(in_.get(), static_cast<size_t>(bytes), out_.get(), produced, &why))
            Fail("compressed block of " + std::to_string(bytes) + " bytes: " + why, at);
        if (sink) sink(out_.get(), produced);
        size += static_cast<int64_t>(produced);
    }
    if (lastCompressedAt >= 0) {
        const int64_t end = volume_->Position();
        volume_->Seek(lastCompressedAt + 4, SeekOrigin::Begin);
        volume_->ReadBuffer(in_.get(), lastCompressedLength);
        size_t produced = 0;
        std::string why;
        if (!InflateBlock(in_.get(), static_cast<size_t>(lastCompressedLength), out_.get(), produced, &why))
            Fail("compressed block of " + std::to_string(lastCompressedLength) + " bytes: " + why, lastCompressedAt);
        size += static_cast<int64_t>(produced);
        volume_->Seek(end, SeekOrigin::Begin);
    }
    return size;
}

}  // namespace sbk
