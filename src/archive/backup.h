// Backup archives (.SBK): the format shared by the restore engine and the sbk tool, its reader, and
// TBackupFile, the component that restores an archive's files below a folder.
//
// Layout of an archive (integers 32-bit signed little-endian, texts 8-bit without terminator):
//   first volume   title length, title, total size, file count, records
//   record         name length N; N = 0 ends the archive;
//                  name starting "NEXT:DISK" + 3 digits: the rest is in volume <name>.<digits>;
//                  any other name: name, stamp, data sequence
//   data sequence  marker "EC2\0", block records, terminator 0
//   block record   L > 0: a zlib stream of L bytes; L < 0: -L stored bytes; |L| and content <= 16384
//   later volume   a data sequence continuing the last entry, then records
// The first entry is "FILE:LIST": one line "name TAB stamp=size CR LF" per file entry.
// A stamp is a local date-time packed as an MS-DOS date-time (date high, time low).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/FileSystem.h"
#include "framework/Components.h"
#include "framework/Streams.h"

namespace sbk {

constexpr int32_t kBlockSize = 16384;          // largest block, and the content of every full block
constexpr char kMarker[4] = {'E', 'C', '2', 0};  // in front of every data sequence
constexpr char kFileListName[] = "FILE:LIST";
constexpr char kNextDiskPrefix[] = "NEXT:DISK";  // 9 characters, then three digits
constexpr char kStreamName[] = ":STREAM";        // Restore's archive name for the source stream
constexpr int kMaxVolumes = 999;

// Calendar fields of a stamp; second is even.
struct DosDateTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// Packs the fields; years outside 1980..2107 are clamped to the first or last representable moment.
int32_t PackStamp(const DosDateTime& t);
// Unpacks a stamp; false when a field is out of its range (month 0, hour 24, ...).
bool UnpackStamp(int32_t stamp, DosDateTime& t);
// "YYYY-MM-DD HH:MM:SS" (fields as stored, even when out of range).
std::string StampText(int32_t stamp);

bool IsNextDiskName(const std::string& name);
// The name with its extension (from the last point after the last separator) replaced by ext.
std::string ChangeFileExt(const std::string& name, const std::string& ext);
// True when a segment of path (split at '\' and '/') is ".." or, as Windows would read it once
// trailing dots and blanks are trimmed, a run of dots and blanks beginning with "..".
bool HasParentSegment(const std::string& path);

// Reads an N-byte text, refusing N larger than what the stream still holds before allocating.
// Throws EReadError like ReadBuffer when the stream runs short.
std::string ReadText(TStream& stream, int32_t n);

// Inflates one compressed block of size bytes (at most kBlockSize) into out, which holds kBlockSize
// bytes; never writes beyond them. produced is what zlib put out. Returns false, with the reason in
// *why, when zlib reports an error, the zlib stream does not end inside the block, or the content
// would exceed kBlockSize; the produced bytes are still the block's content as far as it goes.
bool InflateBlock(const uint8_t* in, size_t size, uint8_t* out, size_t& produced, std::string* why);

// An error of this format: Message() is the fixed text the user sees, Detail() says where and why.
class EBackupError : public Exception {
public:
    EBackupError(const std::string& message, std::string detail)
        : Exception(message), detail_(std::move(detail)) {}
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// Strict front-to-back reader of an archive file and its later volumes, for listing and testing.
// Every fault throws EBackupError naming the volume, the offset and the values found.
class ArchiveReader {
public:
    struct Entry {
        std::string name;
        int32_t stamp = 0;
    };

    ArchiveReader(const std::string& firstVolume, FileSystem& fs);
    ~ArchiveReader();

    const std::string& Title() const { return title_; }
    int32_t TotalSize() const { return totalSize_; }
    int32_t FileCount() const { return fileCount_; }
    int Volumes() const { return volumeIndex_; }

    // The next entry record, following continuation records; false once the end record is read.
    // Content the caller did not read is passed over first.
    bool Next(Entry& entry);
    // The content of the entry Next returned, across all its volumes: sink (when set) gets each
    // block's content in order. With verifyAll every compressed block is inflated and checked;
    // otherwise only each data sequence's last one is, which is enough to know the size.
    int64_t ReadContent(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll);

private:
    [[noreturn]] void Fail(const std::string& what, int64_t at = -1) const;  // at: offset of the fault
    int32_t ReadInt(const char* what);
    void ReadRecordHead();  // fills pendingLength_ / pendingName_
    void OpenVolume(const std::string& name);
    int64_t ReadSequence(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll);

    FileSystem& fs_;
    std::unique_ptr<TStream> volume_;
    std::string volumeName_;
    int volumeIndex_ = 0;
    std::string title_;
    int32_t totalSize_ = 0, fileCount_ = 0;
    bool contentPending_ = false;  // Next returned an entry whose content has not been read
    bool recordPending_ = false;   // a record head was read ahead while looking for a continuation
    int32_t pendingLength_ = 0;
    std::string pendingName_;
    std::unique_ptr<uint8_t[]> in_, out_;
};

}  // namespace sbk

enum TBackupMode : uint8_t { bmAll, bmIncremental };
enum TRestoreMode : uint8_t { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };
enum TCompressionLevel : uint8_t { clFastest, clNone, clDefault, clMax };
using TPercentage = uint8_t;  // 0..100

// Event signatures; references are the in/out parameters a handler may change.
using TProgressEventSig = void(TObject* Sender, const std::string& Filename, TPercentage Percent, bool& Continue);
using TNeedDiskEventSig = void(TObject* Sender, uint16_t DiskID, bool& Continue);
using TRestoreFileEventSig = void(TObject* Sender, std::string& Filename, int32_t FA, bool& DoRestore);
using TFileRestoredEventSig = void(TObject* Sender, std::string& Filename, std::unique_ptr<TStream>& Stream);
using TBackupErrorEventSig = void(TObject* Sender, int32_t Error, const std::string& ErrString);

// Text of an error code of the report (empty for an unknown code).
std::string BackupErrorText(int32_t code);
// The prompt for volume diskNumber (the number as text, leading zeros removed).
std::string NeedDiskPrompt(const std::string& diskNumber);

// Restores the files of a backup archive into a folder. Settings for making archives are kept and
// streamed with the window but drive nothing: this program only restores.
class TBackupFile : public TComponent {
public:
    explicit TBackupFile(TComponent* owner);

    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    // Restores from stream's current position; never throws and never closes the stream. False at
    // once (no event) for a null stream, and whenever Restore fails or throws.
    bool RestoreFromStream(TStream* stream, const std::string& folder);
    // Restores the archive file archiveName (or the source stream for ":STREAM") into folder.
    // True only when the end record was reached with no error and no cancel. Throws EBackupError
    // ("Cannot read archive", "Invalid archive type") or EReadError for archives it cannot follow.
    bool Restore(const std::string& archiveName, const std::string& folder);

    std::string Version() const { return "5.10"; }
    void SetVersion(const std::string&) {}
    const std::string& BackupTitle() const { return backupTitle_; }
    void SetBackupTitle(const std::string& v) { backupTitle_ = v; }
    TBackupMode BackupMode() const { return backupMode_; }
    void SetBackupMode(TBackupMode v);
    TCompressionLevel CompressionLevel() const { return compressionLevel_; }
    void SetCompressionLevel(TCompressionLevel v) { compressionLevel_ = v; }
    TRestoreMode RestoreMode() const { return restoreMode_; }
    void SetRestoreMode(TRestoreMode v) { restoreMode_ = v; }
    int32_t MaxSize() const { return maxSize_; }
    void SetMaxSize(int32_t v) { maxSize_ = v; }
    bool SetArchiveFlag() const { return setArchiveFlag_; }
    void SetSetArchiveFlag(bool v) { setArchiveFlag_ = v; }
    bool RestoreFullPath() const { return restoreFullPath_; }
    void SetRestoreFullPath(bool v) { restoreFullPath_ = v; }
    bool SaveFileID() const { return saveFileID_; }
    void SetSaveFileID(bool v) { saveFileID_ = v; }

    TEvent<TProgressEventSig> OnProgress;
    TEvent<TNeedDiskEventSig> OnNeedDisk;
    TEvent<TRestoreFileEventSig> OnRestoreFile;
    TEvent<TFileRestoredEventSig> OnFileRestored;
    TEvent<TBackupErrorEventSig> OnError;

    // Where files are reached; null puts back the host's own. Not owned.
    void SetFileSystem(FileSystem* fs) { fs_ = fs ? fs : &HostFileSystem(); }
    // After a restore: the last error code, and what caused it (file, offset, system reason).
    int32_t ErrorCode() const { return errorCode_; }
    const std::string& ErrorDetail() const { return errorDetail_; }
    // The target path of the entry in hand (the Filename of the events).
    const std::string& CurrentFile() const { return currentFile_; }
    TStream* SourceStream() const { return source_; }

private:
    void RestoreEntry(TStream& archive, const std::string& name, const std::string& folder);
    void ChangeVolume(const std::string& name, std::string& volumeName, std::unique_ptr<TStream>& volume,
                      TStream*& archive, bool streamMode);
    // Reads one data sequence, writing its content into target, or passing over it when target is null.
    void ReadBlocks(TStream& archive, TStream* target);
    void FinishFile(std::unique_ptr<TStream>& file, int32_t stamp);
    std::string MapTarget(const std::string& name, const std::string& folder, bool& unsafe) const;
    bool ForceFolders(std::string path);
    TPercentage Percent() const;
    void SetError(int32_t code, const std::string& detail);
    void ReportError(int32_t code);

    // Settings.
    std::string backupTitle_;
    TBackupMode backupMode_ = bmAll;
    TCompressionLevel compressionLevel_ = clFastest;
    TRestoreMode restoreMode_ = rmAll;
    int32_t maxSize_ = 0;
    bool setArchiveFlag_ = false;
    bool restoreFullPath_ = false;
    bool saveFileID_ = false;

    // Working state of a restore.
    int32_t fileCount_ = 0;
    int32_t totalSize_ = 0;
    int64_t processed_ = 0;  // wider than the header's total so that huge archives cannot overflow it
    std::string currentFile_;
    bool continue_ = false;
    int32_t errorCode_ = 0;
    std::string errorDetail_;
    TStream* source_ = nullptr;
    bool lastEntryRestored_ = false;  // the entry a continuation record would continue was being written
    int32_t lastStamp_ = 0;

    FileSystem* fs_;
    std::unique_ptr<uint8_t[]> in_, out_;  // the two block buffers, kBlockSize each
};

// Adds TBackupFile to the window reader's factories.
void RegisterBackupClasses();
