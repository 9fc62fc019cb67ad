// TBackupFile, the component that restores the files of a backup archive below a folder.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/FileSystem.h"
#include "archive/InflateAhead.h"
#include "framework/BufferedStream.h"
#include "framework/Components.h"
#include "framework/Streams.h"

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
    TRestoreMode RestoreMode() const { return restoreMode_; }
    void SetRestoreMode(TRestoreMode v) { restoreMode_ = v; }
    int32_t MaxSize() const { return maxSize_; }
    bool SetArchiveFlag() const { return setArchiveFlag_; }
    void SetSetArchiveFlag(bool v) { setArchiveFlag_ = v; }
    bool RestoreFullPath() const { return restoreFullPath_; }
    void SetRestoreFullPath(bool v) { restoreFullPath_ = v; }
    bool SaveFileID() const { return saveFileID_; }

    TEvent<TProgressEventSig> OnProgress;
    TEvent<TNeedDiskEventSig> OnNeedDisk;
    TEvent<TRestoreFileEventSig> OnRestoreFile;
    TEvent<TFileRestoredEventSig> OnFileRestored;
    TEvent<TBackupErrorEventSig> OnError;

    // Where files are reached; null puts back the host's own. Not owned.
    void SetFileSystem(FileSystem* fs) { fs_ = fs ? fs : &HostFileSystem(); }
    // After a restore: the last error code, the fault that set it, and what caused it (file, offset,
    // system reason).
    sbk::BackupError ErrorCode() const { return sbk::ReportedError(fault_); }
    sbk::RestoreFault Fault() const { return fault_; }
    const std::string& ErrorDetail() const { return errorDetail_; }
    // For a file that could not be written, or a folder of its that could not be made: why, in the
    // system's own words, apart from the detail; empty for the archive's own faults.
    const std::string& Reason() const { return reason_; }
    // The target path of the entry in hand (the Filename of the events).
    // After a restore: the entries it refused, each as "target: reason", in archive order. A name that
    // is no file of its own on Windows, a folder that cannot be made or a name longer than the system
    // takes is refused; the restore goes on with the other entries and returns False.
    const std::vector<std::string>& Refused() const { return refused_; }
    // After a restore: how many files it opened for writing, the last one it wrote whole, and the
    // target whose failure made the result False (empty when the failure was not one file's).
    int FilesWritten() const { return filesWritten_; }
    const std::string& LastFileWritten() const { return lastWritten_; }
    const std::string& FailedFile() const { return failedFile_; }
    // While OnNeedDisk runs: the name of the volume the restore looks for.
    const std::string& NextVolume() const { return nextVolume_; }
    // Content bytes written so far by the restore in hand (not capped like the header's total).
    int64_t BytesRestored() const { return processed_; }
    TStream* SourceStream() const { return source_; }

private:
    void RestoreEntry(sbk::ArchiveCursor& archive, const std::string& name, const std::string& folder);
    void ChangeVolume(const std::string& name, std::string& volumeName, std::unique_ptr<TBufferedReader>& archive,
                      bool streamMode);
    // Reads one data sequence, writing its content into target, or passing over it when target is null.
    // True when its terminator was reached (false when a failure or a cancel stopped it).
    bool ReadBlocks(sbk::ArchiveCursor& archive, TStream* target);
    // A helper that inflates the archive's blocks ahead, or null where it would not pay.
    std::unique_ptr<sbk::InflateAhead> StartInflateAhead(const std::string& archiveName, bool streamMode);
    // Writes what the write buffer holds to target.
    void Flush(TStream& target);
    // Hands the file to OnFileRestored, then stamps and closes it; a file cut short by a failure gets
    // the earliest stamp there is instead of the entry's.
    void FinishFile(std::unique_ptr<TStream>& file, int32_t stamp, bool whole);
    // The target of a stored name; unsafe says why the name is refused (empty when it is not).
    std::string MapTarget(const std::string& name, const std::string& folder, std::string& unsafe) const;
    // Makes the folder target lies in, with every missing folder above it; false with the reason in why.
    bool MakeFolderOf(const std::string& target, std::string& why);
    void Refuse(const std::string& reason);
    TPercentage Percent() const;
    void SetError(sbk::RestoreFault fault, const std::string& detail);
    void ReportError(sbk::BackupError code);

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
    sbk::RestoreFault fault_ = sbk::RestoreFault::None;
    std::string errorDetail_;
    std::string reason_;
    TStream* source_ = nullptr;
    bool lastEntryRestored_ = false;
    bool fileFailed_ = false;  // a failure struck the file being written
    std::vector<std::string> refused_;
    int filesWritten_ = 0;
    int volumesRead_ = 0;
    std::string lastWritten_, failedFile_, nextVolume_;
    std::string lastFolder_;  // the folder the last restored file went into  // the entry a continuation record would continue was being written
    int32_t lastStamp_ = 0;

    FileSystem* fs_;
    // A compressed block's bytes, and what goes to the file being written: whole blocks are gathered
    // and written in large pieces.
    static constexpr size_t kWriteBuffer = 256 * 1024;
    std::unique_ptr<uint8_t[]> in_, pending_;
    size_t pendingLength_ = 0;
    std::unique_ptr<sbk::InflateAhead> ahead_;
};

// Adds TBackupFile to the window reader's factories.
void RegisterBackupClasses();
