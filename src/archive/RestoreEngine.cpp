// TBackupFile: restores the files of a backup archive below a folder.
#include "archive/RestoreEngine.h"

#include "framework/AppHooks.h"
#include "framework/BufferedStream.h"
#include "framework/Threads.h"

using namespace sbk;

namespace {
const std::string kCannotReadArchive = BackupErrorText(BackupError::CannotReadArchive);
const std::string kInvalidArchiveType = BackupErrorText(BackupError::InvalidArchiveType);
}  // namespace

std::string NeedDiskPrompt(const std::string& diskNumber) {
    return "Please insert disk " + diskNumber + " and click OK to continue.";
}

TBackupFile::TBackupFile(TComponent* owner)
    : TComponent(owner), fs_(&HostFileSystem()), in_(new uint8_t[kBlockSize]), pending_(new uint8_t[kWriteBuffer]) {}

void TBackupFile::SetBackupMode(TBackupMode v) {
    if (v != backupMode_ && v == bmIncremental) setArchiveFlag_ = true;
    backupMode_ = v;
}

const ClassInfo& TBackupFile::StaticClass() {
    using P = Prop<TBackupFile>;
    // The window stores every setting but an empty text and an unassigned event, defaults included.
    const auto always = [](Binding b) {
        b.stored = [](const PropInfo&, TPersistent&) { return true; };
        return b;
    };
    static const ClassInfo declared{"TBackupFile", &TComponent::StaticClass(), {
        Declare::Str("Version"),
        Declare::Str("BackupTitle"),
        Declare::Enum("BackupMode", {"bmAll", "bmIncremental"}),
        Declare::Enum("CompressionLevel", {"clFastest", "clNone", "clDefault", "clMax"}),
        Declare::Enum("RestoreMode", {"rmAll", "rmNoOverwrite", "rmNewer", "rmExisting", "rmExistingNewer"}),
        Declare::Int32("MaxSize"),
        Declare::Bool("SetArchiveFlag"),
        Declare::Event<decltype(OnProgress)::Signature>("OnProgress"),
        Declare::Event<decltype(OnNeedDisk)::Signature>("OnNeedDisk"),
        Declare::Event<decltype(OnRestoreFile)::Signature>("OnRestoreFile"),
        Declare::Event<decltype(OnFileRestored)::Signature>("OnFileRestored"),
        Declare::Event<decltype(OnError)::Signature>("OnError"),
        Declare::Bool("RestoreFullPath"),
        Declare::Bool("SaveFileID"),
    }};
    static const ClassInfo info = Bind(declared, TComponent::StaticClass(), {
        P::Str("Version", [](TBackupFile& b) { return b.Version(); }, [](TBackupFile& b, const std::string& v) { b.SetVersion(v); },
               nullptr),
        P::StrField<&TBackupFile::backupTitle_>("BackupTitle"),
        P::Enum("BackupMode", [](TBackupFile& b) -> int64_t { return b.BackupMode(); },
                [](TBackupFile& b, int64_t v) { b.SetBackupMode(static_cast<TBackupMode>(v)); }, nullptr),
        always(P::EnumField<&TBackupFile::compressionLevel_, clFastest>("CompressionLevel")),
        always(P::EnumField<&TBackupFile::restoreMode_, rmAll>("RestoreMode")),
        always(P::IntField<&TBackupFile::maxSize_, 0>("MaxSize")),
        P::BoolField<&TBackupFile::setArchiveFlag_>("SetArchiveFlag"),
        P::Event<&TBackupFile::OnProgress>("OnProgress"),
        P::Event<&TBackupFile::OnNeedDisk>("OnNeedDisk"),
        P::Event<&TBackupFile::OnRestoreFile>("OnRestoreFile"),
        P::Event<&TBackupFile::OnFileRestored>("OnFileRestored"),
        P::Event<&TBackupFile::OnError>("OnError"),
        P::BoolField<&TBackupFile::restoreFullPath_>("RestoreFullPath"),
        P::BoolField<&TBackupFile::saveFileID_>("SaveFileID"),
    });
    return info;
}

const ClassInfo& TBackupFile::Class() const { return StaticClass(); }

void RegisterBackupClasses() {
    RegisterComponentClass("TBackupFile", Create<TBackupFile>);
}

bool TBackupFile::RestoreFromStream(TStream* stream, const std::string& folder) {
    if (!stream) return false;
    source_ = stream;
    try {
        return Restore(kStreamName, folder);
    } catch (const EBackupError& e) {
        errorDetail_ = e.Message() + ": " + e.Detail();
    } catch (const std::exception& e) {
        errorDetail_ = e.what();
    }
    return false;
}

void TBackupFile::SetError(RestoreFault fault, const std::string& detail) {
    fault_ = fault;
    errorDetail_ = detail;
    continue_ = false;
    fileFailed_ = true;
    failedFile_ = currentFile_;
}

void TBackupFile::Refuse(const std::string& reason) {
    refused_.push_back(currentFile_ + ": " + reason);
    // The restore goes on with the other entries, but it can no longer end well.
    if (fault_ == RestoreFault::None) {
        fault_ = RestoreFault::EntryRefused;
        errorDetail_ = refused_.back();
        failedFile_ = currentFile_;
    }
}

void TBackupFile::ReportError(BackupError code) {
    const std::string text = BackupErrorText(code);
    if (OnError)
        OnError(this, static_cast<int32_t>(code), text);
    else
        MessageDlg(text, MsgDlgType::Error, MsgDlgButtons::Ok);
}

TPercentage TBackupFile::Percent() const {
    // A header that states no total gives nothing to divide by: everything counts as done.
    if (totalSize_ <= 0) return 100;
    const int64_t scaled = processed_ * 100;
    int64_t q = scaled / totalSize_;
    const int64_t twice = scaled % totalSize_ * 2;
    if (twice > totalSize_ || (twice == totalSize_ && (q & 1))) ++q;  // halves go to the even neighbour
    return static_cast<TPercentage>(q > 100 ? 100 : q);
}

bool TBackupFile::Restore(const std::string& archiveName, const std::string& folderIn) {
    std::string folder = folderIn;
    // A folder ending in a slash (POSIX callers) already ends in a separator.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const bool streamMode = archiveName == kStreamName;
    fault_ = RestoreFault::None;
    errorDetail_.clear();
    reason_.clear();
    refused_.clear();
    failedFile_.clear();
    lastWritten_.clear();
    filesWritten_ = 0;
    volumesRead_ = 1;
    lastFolder_.clear();
    continue_ = true;
    lastEntryRestored_ = false;  // nothing of an earlier call may be continued

    // With every entry restored, the blocks are inflated ahead on the other cores; a guard stops the
    // helpers however this call ends.
    struct AheadGuard {
        std::unique_ptr<InflateAhead>& ahead;
        ~AheadGuard() { ahead.reset(); }
    } guard{ahead_};
    ahead_ = StartInflateAhead(archiveName, streamMode);
    // Records and blocks are read through a buffer: a few large reads instead of two small ones per
    // block, which costs dearly where every system call does. A volume this call opens is owned by
    // its reader; the caller's stream is left where the restore stopped reading.
    std::unique_ptr<TBufferedReader> archive;
    if (streamMode) {
        if (!source_) throw EBackupError(kCannotReadArchive, "no source stream");
        archive = std::make_unique<TBufferedReader>(*source_);
    } else {
        if (!fs_->FileExists(archiveName)) return false;
        try {
            archive = std::make_unique<TBufferedReader>(fs_->Open(archiveName, fmOpenRead | fmShareDenyNone));
        } catch (const std::exception& e) {
            throw EBackupError(kCannotReadArchive, e.what());
        }
    }
    try {
        const ArchiveCursor::Header header = ArchiveCursor(*archive).ReadHeader();
        totalSize_ = header.totalSize;
        fileCount_ = header.fileCount;
    } catch (const std::exception& e) {
        archive.reset();
        throw EBackupError(kCannotReadArchive, std::string("header: ") + e.what());
    }
    processed_ = 0;

    std::string volumeName = archiveName;
    ArchiveCursor::Record record;
    do {
        // A cursor holds nothing but the volume it reads: one for each record, since a volume may end.
        ArchiveCursor cursor(*archive);
        record = cursor.NextRecord();
        if (record.kind == ArchiveCursor::RecordKind::NextVolume)
            ChangeVolume(record.name, volumeName, archive, streamMode);
        else if (record.kind == ArchiveCursor::RecordKind::Entry)
            RestoreEntry(cursor, record.name, folder);
        // A negative name length is passed over: the next field is read as a record again.
    } while (record.kind != ArchiveCursor::RecordKind::End && continue_);
    archive.reset();

    const bool result = fault_ == RestoreFault::None && continue_;
    if (OnProgress) OnProgress(this, std::string(), 100, continue_);
    if (fault_ != RestoreFault::None) ReportError(ReportedError(fault_));
    return result;
}

std::string TBackupFile::MapTarget(const std::string& name, const std::string& folder, std::string& unsafe) const {
    if (folder.empty()) {
        // The stored path itself, drive and all: only names that are no file of their own are refused.
        unsafe = HasParentSegment(name) ? std::string() : UnsafeNameReason(name, true);
        return fs_->FromArchiveName(name);
    }
    std::string stored;
    if (!restoreFullPath_) {
        const size_t cut = name.find_last_of("\\/:");
        stored = cut == std::string::npos ? name : name.substr(cut + 1);
    } else {
        stored = name.size() > 3 ? name.substr(3) : std::string();
    }
    // Only the part that comes from the archive is judged: the caller's folder may climb as it likes.
    unsafe = UnsafeNameReason(stored);
    return folder + fs_->FromArchiveName(stored);
}

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool TBackupFile::MakeFolderOf(const std::string& target, std::string& why) {
    const size_t cut = target.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) return true;  // the current folder, or the root
    const std::string folder(target, 0, cut);
    // Entries come folder by folder: the folder the last file went into is known to be there.
    if (folder == lastFolder_ || fs_->FolderExists(folder)) {
        lastFolder_ = folder;
        return true;
    }
    // Back to the deepest folder that exists, then forward, making one level at a time. One buffer is
    // cut and grown in place: a name of thousands of levels costs no stack and no copy per level.
    std::string path = folder;
    for (;;) {
        const size_t sep = path.find_last_of("\\/");
        if (sep == std::string::npos || sep == 0) {
            path.clear();
            break;
        }
        path.resize(sep);
        if (fs_->FolderExists(path)) break;
    }
    lastFolder_.clear();
    for (size_t at = path.size(); at < folder.size();) {
        size_t next = at + 1;
        while (next < folder.size() && !IsSeparator(folder[next])) ++next;
        path.append(folder, at, next - at);
        at = next;
        if (IsSeparator(path.back()) || fs_->CreateFolder(path)) continue;
        const std::string reason = LastSystemError();
        if (fs_->FolderExists(path)) continue;  // made by someone else meanwhile
        if (fs_->FileExists(path)) {
            why = "a file stands where the folder \"" + path + "\" must be";
        } else {
            why = "cannot create the folder \"" + path + "\": " + reason;
            if (fault_ == RestoreFault::None) reason_ = reason;  // the refusal this becomes is the first
        }
        return false;
    }
    lastFolder_ = folder;
    return true;
}

void TBackupFile::RestoreEntry(ArchiveCursor& archive, const std::string& name, const std::string& folder) {
    const int32_t stamp = archive.ReadStamp();
    const bool fileList = name == kFileListName;
    std::string unsafe;
    currentFile_ = fileList ? name : MapTarget(name, folder, unsafe);
    bool doRestore = false;
    if (unsafe.empty() && !fileList) {
        int32_t existing = 0;
        // Every call costs where the system is slow to answer (Wine): rmAll needs no look at the target.
        const bool exists = restoreMode_ != rmAll && fs_->FileStamp(currentFile_, existing);
        switch (restoreMode_) {
            case rmAll: doRestore = true; break;
            case rmNoOverwrite: doRestore = !exists; break;
            case rmNewer: doRestore = !exists || existing < stamp; break;
            case rmExisting: doRestore = exists; break;
            case rmExistingNewer: doRestore = exists && existing < stamp; break;
        }
    }
    if (!unsafe.empty())
        Refuse(unsafe);  // never offered to OnRestoreFile: no handler should see such a name
    else if (!fileList && OnRestoreFile)
        OnRestoreFile(this, currentFile_, stamp, doRestore);

    if (doRestore) {
        std::string why;
        if (currentFile_.size() > fs_->MaxPathLength())
            why = "the name is longer than the " + std::to_string(fs_->MaxPathLength()) + " characters the system takes";
        else
            MakeFolderOf(currentFile_, why);
        if (!why.empty()) {
            Refuse(why);
            doRestore = false;
        }
    }
    lastEntryRestored_ = false;
    if (!doRestore) {
        ReadBlocks(archive, nullptr);
        return;
    }
    std::unique_ptr<TStream> file;
    fileFailed_ = false;
    bool whole = false;
    try {
        file = fs_->Open(currentFile_, fmCreate | fmShareExclusive);
        ++filesWritten_;
        lastEntryRestored_ = true;
        lastStamp_ = stamp;
        whole = ReadBlocks(archive, file.get());
    } catch (const std::exception& e) {
        // Faults of the archive's layout are the archive's; any other came from the file being written.
        const bool archiveFault = dynamic_cast<const ELayoutFault*>(&e) || dynamic_cast<const EBackupError*>(&e);
        SetError(archiveFault ? RestoreFault::ArchiveCutShort : RestoreFault::FileNotWritten,
                 currentFile_ + ": " + e.what());
        const auto* raised = dynamic_cast<const EStreamError*>(&e);
        reason_ = raised && !archiveFault ? raised->Reason() : std::string();
    }
    if (file) FinishFile(file, stamp, whole);
}

void TBackupFile::FinishFile(std::unique_ptr<TStream>& file, int32_t stamp, bool whole) {
    if (OnFileRestored) OnFileRestored(this, currentFile_, file);
    if (whole && !fileFailed_) lastWritten_ = currentFile_;
    if (!file) return;
    // A file cut short by a failure must not pass for whole: with the archive's stamp, or with the time
    // of its writing (later than the stamp), a later restore of newer files only would leave it so.
    // The earliest time an archive can hold makes every entry newer than it.
    static const int32_t kCutShort = PackStamp(DosDateTime{});
    fs_->SetFileStamp(*file, fileFailed_ ? kCutShort : stamp);  // a time that cannot be set leaves the content good
    file.reset();
}

std::unique_ptr<InflateAhead> TBackupFile::StartInflateAhead(const std::string& archiveName, bool streamMode) {
#ifdef _WIN32
    // Measured under Wine, the hand-over between threads costs more than the inflating it spares.
    (void)archiveName, (void)streamMode;
    return nullptr;
#else
    const unsigned cores = Thread::hardware_concurrency();
    // Other modes pass over entries whose blocks would have been inflated for nothing.
    if (restoreMode_ != rmAll || cores < 2) return nullptr;
    try {
        if (!streamMode) return std::make_unique<InflateAhead>(fs_->Open(archiveName, fmOpenRead | fmShareDenyNone), cores);
        if (auto* memory = dynamic_cast<TMemoryStream*>(source_))
            return std::make_unique<InflateAhead>(InflateAhead::ViewOf(memory->Memory(), memory->Size(), memory->Position()),
                                                  cores);
    } catch (const std::exception&) {
        // The restore then inflates every block itself.
    }
    return nullptr;
#endif
}

bool TBackupFile::ReadBlocks(ArchiveCursor& archive, TStream* target) {
    const int64_t markerAt = archive.Stream().Position();
    if (!archive.ReadMarker())
        throw EBackupError(kInvalidArchiveType, "data marker at offset " + std::to_string(markerAt));
    ArchiveCursor::Block block;
    block.length = -1;
    try {
        while (block.length != 0 && continue_) {
            block = archive.NextBlock();
            int64_t written = 0;
            if (block.length != 0 && target) {
                if (!block.Fits()) {
                    // Never in a sound archive; reading it would overrun the block buffers.
                    SetError(RestoreFault::BlockTooLong, "block length " + std::to_string(block.length) + " at offset " +
                                    std::to_string(block.offset) + " exceeds " + std::to_string(kBlockSize));
                } else {
                    // Content goes straight into the write buffer, which always has room for a block.
                    if (pendingLength_ + kBlockSize > kWriteBuffer) Flush(*target);
                    uint8_t* slot = pending_.get() + pendingLength_;
                    size_t produced = static_cast<size_t>(block.Bytes());
                    if (block.Compressed()) {
                        bool ok = true;
                        std::string why;
                        if (ahead_ && ahead_->Take(block.offset, slot, produced, ok, why)) {
                            archive.SkipBlock(block);
                        } else {
                            archive.ReadBlock(block, in_.get());
                            ok = InflateBlock(in_.get(), static_cast<size_t>(block.Bytes()), slot, produced, &why);
                        }
                        if (!ok)
                            SetError(RestoreFault::BlockDamaged, currentFile_ + ": block at offset " + std::to_string(block.offset + 4) + ": " + why);
                    } else {
                        archive.ReadBlock(block, slot);
                    }
                    pendingLength_ += produced;
                    written = static_cast<int64_t>(produced);
                }
            } else if (block.length != 0) {
                archive.SkipBlock(block);
            }
            ProcessMessages();
            if (target) {
                processed_ += written;
                if (OnProgress) OnProgress(this, currentFile_, Percent(), continue_);
            }
        }
    } catch (...) {
        // What was read before the fault still goes to the file, as far as the file takes it.
        if (target) {
            try {
                Flush(*target);
            } catch (...) {
            }
        }
        throw;
    }
    if (target) Flush(*target);
    return block.length == 0;
}

void TBackupFile::Flush(TStream& target) {
    const size_t n = pendingLength_;
    pendingLength_ = 0;
    target.WriteBuffer(pending_.get(), static_cast<int64_t>(n));
}

void TBackupFile::ChangeVolume(const std::string& name, std::string& volumeName,
                               std::unique_ptr<TBufferedReader>& archive, bool streamMode) {
    archive.reset();
    ahead_.reset();  // it walked the first volume only
    // Records that name a volume already read would chain for ever.
    if (++volumesRead_ >= kMaxVolumes)
        throw EBackupError(kCannotReadArchive, "more than " + std::to_string(kMaxVolumes) + " volumes: the continuation records loop");
    const std::string digits = name.substr(9, 3);
    const size_t firstSignificant = digits.find_first_not_of('0');
    const std::string number = firstSignificant == std::string::npos ? std::string() : digits.substr(firstSignificant);
    // Digits that are no decimal number give disk 0: a handler can still ask, and the name stays as stored.
    uint16_t diskId = 0;
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        diskId = static_cast<uint16_t>(std::stoi(number));
    const std::string next = NextVolumeName(volumeName, fs_->FromArchiveName(name));
    nextVolume_ = next;
    for (;;) {
        if (OnNeedDisk)
            OnNeedDisk(this, diskId, continue_);
        else
            continue_ = MessageDlg(NeedDiskPrompt(number), MsgDlgType::Information, MsgDlgButtons::OkCancel) ==
                        ModalResult::Ok;
        if (!continue_) return;
        // A stream has no neighbouring files: its later volumes are never found, whatever the folder holds.
        if (!streamMode && fs_->FileExists(next)) break;
    }
    archive = std::make_unique<TBufferedReader>(fs_->Open(next, fmOpenRead | fmShareDenyNone));
    volumeName = next;
    std::unique_ptr<TStream> file;
    if (lastEntryRestored_) {
        file = fs_->Open(currentFile_, fmOpenWrite | fmShareExclusive);
        file->Seek(0, SeekOrigin::End);
    }
    fileFailed_ = false;
    bool whole = false;
    try {
        ArchiveCursor cursor(*archive);
        whole = ReadBlocks(cursor, file.get());
    } catch (...) {
        fileFailed_ = true;
        if (file) FinishFile(file, lastStamp_, false);
        throw;
    }
    if (file) FinishFile(file, lastStamp_, whole);
}
