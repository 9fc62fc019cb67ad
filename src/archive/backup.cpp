// Backup archives: format helpers, the strict reader the tools use, and the TBackupFile restore engine.
#include "archive/backup.h"

#include <zlib.h>
#ifdef HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdio>
#include <cstring>

#include "framework/AppHooks.h"

namespace sbk {

namespace {
// Packs DOS time stamps, walks backup archives and writes their files to disk. ArchiveReader goes
// through an archive strictly: Next yields an entry, ReadContent delivers or sizes its data, and
// both follow continuation records into later volumes. TBackupFile::Restore reads the header, then
// hands each named record to RestoreEntry or ChangeVolume, which pass the data sequence behind it
// to ReadBlocks. Both readers share ReadText, InflateBlock and ChangeFileExt. In the engine,
// continue_ is the common stop signal: handlers and SetError clear it, and the loops test it
// before reading on.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

// Years outside 1980 to 2107 do not fit the seven-bit year and are clamped to the nearest end. The
// date fills the high 16 bits and the time the low 16, with seconds halved: 2000-01-02 03:04:06
// gives date 0x2822 and time 0x1883, so 0x28221883. An odd second is rounded down, 7 coming back
// as 6.
int32_t PackStamp(const DosDateTime& t) {
    if (t.year < 1980) return PackStamp(DosDateTime{1980, 1, 1, 0, 0, 0});
    if (t.year > 2107) return PackStamp(DosDateTime{2107, 12, 31, 23, 59, 58});
    const uint32_t date = uint32_t(t.year - 1980) << 9 | uint32_t(t.month) << 5 | uint32_t(t.day);
    const uint32_t time = uint32_t(t.hour) << 11 | uint32_t(t.minute) << 5 | uint32_t(t.second / 2);
    return static_cast<int32_t>(date << 16 | time);
}

// Fills t in every case and returns false when a field is out of range, for example month 0, hour
// 24 or second 60, which the bit widths allow. Only the ranges are tested, not the length of the
// month.
bool UnpackStamp(int32_t stamp, DosDateTime& t) {
    const uint32_t v = static_cast<uint32_t>(stamp);
    t.year = 1980 + int(v >> 25);
    t.month = int(v >> 21 & 15);
    t.day = int(v >> 16 & 31);
    t.hour = int(v >> 11 & 31);
    t.minute = int(v >> 5 & 63);
    t.second = int(v & 31) * 2;
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.hour <= 23 && t.minute <= 59 && t.second <= 58;
}

// The result of UnpackStamp is ignored on purpose of display: a stamp of 0 still gives a text,
// "1980-00-00 00:00:00".
std::string StampText(int32_t stamp) {
    DosDateTime t;
    UnpackStamp(stamp, t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Tells a continuation record from a file entry. Callers then take the three characters from
// position 9 as the extension of the next volume.
bool IsNextDiskName(const std::string& name) { return name.compare(0, 9, kNextDiskPrefix) == 0; }

// Searching for the separators together with the dot keeps a dot in a folder name from being taken
// for an extension: "a.b\c" with ".002" becomes "a.b\c.002", while "a\c.sbk" becomes "a\c.002".
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
    const size_t cut = name.find_last_of(".\\/:");
    if (cut != std::string::npos && name[cut] == '.') return name.substr(0, cut) + ext;
    return name + ext;
}

// Looks at each segment between separators, the last one included. Beyond "..", a segment that
// starts with two dots and goes on with only dots and spaces counts too, since Windows drops
// trailing dots and spaces from names; "..a" is an ordinary name.
bool HasParentSegment(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string segment = path.substr(start, end - start);
        if (segment.compare(0, 2, "..") == 0 && segment.find_first_not_of(". ") == std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

// A length of zero or less gives an empty text without touching the stream. A length beyond the
// stream's end throws EReadError, which ArchiveReader turns into its own error with an offset.
std::string ReadText(TStream& stream, int32_t n) {
    if (n <= 0) return std::string();
    // A hostile length must not become a huge allocation: the stream cannot hold more than remains.
    const int64_t left = stream.Size() - stream.Position();
    if (n > left) throw EReadError("Stream read error");
    std::string text(static_cast<size_t>(n), '\0');
    stream.ReadBuffer(&text[0], n);
    return text;
}

// Inflates one complete zlib stream of at most kBlockSize bytes into out, which must have that
// much room. True means the stream's end was reached. On false, produced still tells how many
// bytes zlib delivered before it stopped, and ReadBlocks writes these; why may be null.
bool InflateBlock(const uint8_t* in, size_t size, uint8_t* out, size_t& produced, std::string* why) {
    produced = 0;
#ifdef HAVE_LIBDEFLATE
    // Where libdeflate is at hand (the Linux tools) a whole, sound block is inflated by it, about
    // twice as fast as zlib. Anything it does not take whole goes to zlib below, which alone decides
    // what a damaged block yields, so the result is the same either way.
    static libdeflate_decompressor* const fast = libdeflate_alloc_decompressor();
    size_t consumed = 0;
    if (fast && libdeflate_zlib_decompress_ex(fast, in, size, out, kBlockSize, &consumed, &produced) == LIBDEFLATE_SUCCESS)
        return true;
    produced = 0;
#endif
    z_stream zs;
    // inflateInit reads the allocator fields and next_in, so they have to be null before the call;
    // zeroes select zlib's own allocator.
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
    // One call is enough, because the whole input and the largest permitted output are both on
    // hand. Any result but Z_STREAM_END therefore means the block is damaged, cut short or too
    // long.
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
}

// ---- ArchiveReader ----

ArchiveReader::ArchiveReader(const std::string& firstVolume, FileSystem& fs)
    : fs_(fs), in_(new uint8_t[kBlockSize]), out_(new uint8_t[kBlockSize]) {
    // The volume has to be open before anything else, as ReadInt and Fail both work on it. The
    // header then follows in fixed order: title length, title, total size, file count.
    OpenVolume(firstVolume);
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

// Never returns. A negative at stands for the present position; callers that have already read
// past the faulty item pass the offset where it began.
void ArchiveReader::Fail(const std::string& what, int64_t at) const {
    if (at < 0) at = volume_ ? volume_->Position() : 0;
    throw EBackupError("Invalid archive", volumeName_ + ": offset " + std::to_string(at) + ": " + what);
}

// Also records the name, from which the next volume's name is derived, and counts the volume for
// the kMaxVolumes limit.
void ArchiveReader::OpenVolume(const std::string& name) {
    if (!fs_.FileExists(name)) throw EBackupError("Cannot read archive", "volume " + name + " not found");
    volume_ = fs_.Open(name, fmOpenRead | fmShareDenyNone);
    volumeName_ = name;
    ++volumeIndex_;
}

// Puts the value together from little-endian bytes whatever the host's order: 2C 01 00 00 gives
// 300. The shifts are done unsigned so that a high top byte cannot overflow a signed int.
int32_t ArchiveReader::ReadInt(const char* what) {
    uint8_t b[4];
    if (volume_->Read(b, 4) != 4) Fail(std::string("archive ends inside the ") + what);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Reads a record's length and name and keeps them in the pending fields. ReadContent has to look
// at the following record to learn whether the entry continues, and recordPending_ lets Next use
// that record instead of reading another. Length 0 is the end record.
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

// Moves to the next file entry and leaves the volume at its data marker. False means the end
// record was met; do not call again after that, since the following call would read beyond it.
bool ArchiveReader::Next(Entry& entry) {
    // Content the caller left unread still lies ahead in the volume; without passing over it, its
    // data would be read as a record head.
    if (contentPending_) ReadContent(nullptr, false);
    for (;;) {
        if (!recordPending_) ReadRecordHead();
        recordPending_ = false;
        if (pendingLength_ == 0) return false;
        if (!IsNextDiskName(pendingName_)) break;
        // A continuation with no entry before it: its data sequence belongs to nothing.
        if (volumeIndex_ >= kMaxVolumes) Fail("more than " + std::to_string(kMaxVolumes) + " volumes");
        OpenVolume(ChangeFileExt(volumeName_, "." + pendingName_.substr(9, 3)));
        ReadSequence(nullptr, false);
    }
    entry.name = pendingName_;
    entry.stamp = ReadInt("stamp");
    contentPending_ = true;
    return true;
}

// Returns the entry's content size over all the volumes it spans, feeding each block to sink when
// there is one. It works once per entry: without a Next in between, a second call returns 0. It
// ends on the first record that is no continuation and leaves that record pending for Next.
int64_t ArchiveReader::ReadContent(const std::function<void(const uint8_t*, size_t)>& sink, bool verifyAll) {
    if (!contentPending_) return 0;
    contentPending_ = false;
    int64_t size = ReadSequence(sink, verifyAll);
    for (;;) {
        ReadRecordHead();
        if (pendingLength_ == 0 || !IsNextDiskName(pendingName_)) return size;
        // The continuation record is used up here. Left pending, it would be taken by Next for the
        // record after this entry.
        recordPending_ = false;
        // A record can name the volume it stands in, which would then be opened again without end;
        // the count stops such a chain.
        if (volumeIndex_ >= kMaxVolumes) Fail("more than " + std::to_string(kMaxVolumes) + " volumes");
        OpenVolume(ChangeFileExt(volumeName_, "." + pendingName_.substr(9, 3)));
        size += ReadSequence(sink, verifyAll);
    }
}

// Reads one data sequence: marker, blocks, and a zero length as terminator. A positive length is a
// compressed block and a negative one a stored block of that many bytes. With neither a sink nor
// verifyAll, compressed blocks are skipped and only a closing one is inflated for its size, so
// damage in the others goes unnoticed.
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
        // Widened before the sign is changed, because the lowest 32-bit value has no positive
        // counterpart in 32 bits. It becomes 2147483648 here and fails the size test below.
        const int64_t bytes = length < 0 ? -int64_t(length) : int64_t(length);
        if (bytes > kBlockSize)
            Fail("block length " + std::to_string(length) + " exceeds " + std::to_string(kBlockSize), at);
        if (length > 0 && !inflateAll) {
            // Full blocks hold kBlockSize bytes; only the last one needs inflating to know its size.
            if (lastCompressedAt >= 0) size += kBlockSize;
            // Only remembered for now: the block counts as full once another block follows it.
            // With three compressed blocks of which the last inflates to 100 bytes, the second and
            // third each add kBlockSize for their predecessor, and the step after the loop adds
            // 100.
            lastCompressedAt = at;
            lastCompressedLength = length;
            // The position is compared with the size so that a cut archive is reported at the
            // block it ends in, and not at the next length.
            if (volume_->Seek(bytes, SeekOrigin::Current) > volume_->Size()) Fail("archive ends inside a block", at);
            continue;
        }
        // A stored block follows, so the compressed block still remembered was not the last one
        // and counts as full.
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
    // The sequence ended on a compressed block whose size is still open. It is read again from
    // behind its four-byte length field, then the position goes back behind the terminator, where
    // the next record head begins.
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

using namespace sbk;

namespace {
const char kCannotReadArchive[] = "Cannot read archive";
const char kInvalidArchiveType[] = "Invalid archive type";

}  // namespace

// Gives the text that ReportError shows or hands to OnError. RestoreEntry and ReadBlocks set codes
// 1 and 6; an unknown code gives an empty text.
std::string BackupErrorText(int32_t code) {
    switch (code) {
        case 1: return "Cannot read file";
        case 2: return "Overwriting file failed";
        case 3: return kCannotReadArchive;
        case 4: return "Cannot write to archive";
        case 5: return kInvalidArchiveType;
        case 6: return "Compression error";
        case 7: return "Cannot create temporary file to save the file IDs";
        default: return std::string();
    }
}

std::string NeedDiskPrompt(const std::string& diskNumber) {
    return "Please insert disk " + diskNumber + " and click OK to continue.";
}

TBackupFile::TBackupFile(TComponent* owner)
    : TComponent(owner), fs_(&HostFileSystem()), in_(new uint8_t[kBlockSize]), out_(new uint8_t[kBlockSize]) {}

// Changing to bmIncremental switches setArchiveFlag_ on as a side effect; going back to bmAll
// leaves the flag as it is. A later SetSetArchiveFlag can still turn it off.
void TBackupFile::SetBackupMode(TBackupMode v) {
    if (v != backupMode_ && v == bmIncremental) setArchiveFlag_ = true;
    backupMode_ = v;
}

// The property table is built on the first call and shared by all instances. Version can be
// written too, but SetVersion drops the value, so a stored one is accepted without effect.
const ClassInfo& TBackupFile::StaticClass() {
    using P = Prop<TBackupFile>;
    // The window stores every setting but an empty text and an unassigned event, defaults included.
    const auto always = [](PropInfo info) {
        info.stored = [](TPersistent&) { return true; };
        return info;
    };
    static const ClassInfo info{
        "TBackupFile",
        &TComponent::StaticClass(),
        {
            P::Str("Version", [](TBackupFile& b) { return b.Version(); },
                   [](TBackupFile& b, const std::string& v) { b.SetVersion(v); }, nullptr),
            P::StrField("BackupTitle", &TBackupFile::backupTitle_),
            [&] {
                PropInfo p = always(P::EnumField("BackupMode", &TBackupFile::backupMode_,
                                                 {"bmAll", "bmIncremental"}, bmAll));
                // Replaces the plain field write, so that a mode read from the window passes
                // through SetBackupMode and has its effect on the archive flag. The names are
                // copied into the lambda because p is a local that does not outlive this block.
                p.write = [ids = p.idents](TPersistent& o, const Value& v, TComponent*) {
                    static_cast<TBackupFile&>(o).SetBackupMode(static_cast<TBackupMode>(EnumOrdinal("BackupMode", ids, v)));
                };
                return p;
            }(),
            always(P::EnumField("CompressionLevel", &TBackupFile::compressionLevel_,
                                {"clFastest", "clNone", "clDefault", "clMax"}, clFastest)),
            always(P::EnumField("RestoreMode", &TBackupFile::restoreMode_,
                                {"rmAll", "rmNoOverwrite", "rmNewer", "rmExisting", "rmExistingNewer"}, rmAll)),
            P::Int("MaxSize", [](TBackupFile& b) { return int64_t(b.maxSize_); },
                   [](TBackupFile& b, int64_t v) {
                       // Tested on the 64-bit value: after the cast, 2147483648 would already have
                       // wrapped to a negative number.
                       if (v < INT32_MIN || v > INT32_MAX) InvalidPropertyValue("MaxSize");
                       b.maxSize_ = static_cast<int32_t>(v);
                   },
                   nullptr),
            P::BoolField("SetArchiveFlag", &TBackupFile::setArchiveFlag_),
            P::Event("OnProgress", &TBackupFile::OnProgress),
            P::Event("OnNeedDisk", &TBackupFile::OnNeedDisk),
            P::Event("OnRestoreFile", &TBackupFile::OnRestoreFile),
            P::Event("OnFileRestored", &TBackupFile::OnFileRestored),
            P::Event("OnError", &TBackupFile::OnError),
            P::BoolField("RestoreFullPath", &TBackupFile::restoreFullPath_),
            P::BoolField("SaveFileID", &TBackupFile::saveFileID_),
        }};
    return info;
}

const ClassInfo& TBackupFile::Class() const { return StaticClass(); }

void RegisterBackupClasses() {
    RegisterComponentClass("TBackupFile", [](TComponent* owner) { return new TBackupFile(owner); });
}

bool TBackupFile::RestoreFromStream(TStream* stream, const std::string& folder) {
    if (!stream) return false;
    // The stream is borrowed, and the pointer stays set after the call, so the stream must still
    // exist if Restore is later called with kStreamName.
    source_ = stream;
    try {
        return Restore(kStreamName, folder);
    } catch (...) {
        return false;
    }
}

// Only records the error and clears continue_, which ends the block loop and then the record loop.
// Reporting waits until Restore has closed the volume. A later error replaces an earlier one.
void TBackupFile::SetError(int32_t code, const std::string& detail) {
    errorCode_ = code;
    errorDetail_ = detail;
    continue_ = false;
}

void TBackupFile::ReportError(int32_t code) {
    const std::string text = BackupErrorText(code);
    if (OnError)
        OnError(this, code, text);
    else
        MessageDlg(text, MsgDlgType::Error, MsgDlgButtons::Ok);
}

// Works in integers and rounds halves to even. With a total of 200, 1 byte is 0.5 percent and
// gives 0, while 3 bytes are 1.5 percent and give 2. The result is capped at 100, as more may be
// written than the header states.
TPercentage TBackupFile::Percent() const {
    // A header that states no total gives nothing to divide by: everything counts as done.
    if (totalSize_ <= 0) return 100;
    const int64_t scaled = processed_ * 100;
    int64_t q = scaled / totalSize_;
    const int64_t twice = scaled % totalSize_ * 2;
    if (twice > totalSize_ || (twice == totalSize_ && (q & 1))) ++q;  // halves go to the even neighbour
    return static_cast<TPercentage>(q > 100 ? 100 : q);
}

// A missing archive file returns false at once, without an event. Errors noted through SetError
// are reported at the end, while exceptions from the record loop leave directly, skipping the
// final progress call and the report.
bool TBackupFile::Restore(const std::string& archiveName, const std::string& folderIn) {
    std::string folder = folderIn;
    // A folder ending in a slash (POSIX callers) already ends in a separator.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const bool streamMode = archiveName == kStreamName;
    errorCode_ = 0;
    errorDetail_.clear();
    continue_ = true;
    lastEntryRestored_ = false;  // nothing of an earlier call may be continued

    // Owns an archive file opened here; archive merely points at the stream being read. In stream
    // mode volume stays null, so resetting it never closes the caller's stream.
    std::unique_ptr<TStream> volume;
    TStream* archive = nullptr;
    if (streamMode) {
        if (!source_) throw EBackupError(kCannotReadArchive, "no source stream");
        archive = source_;
    } else {
        if (!fs_->FileExists(archiveName)) return false;
        try {
            volume = fs_->Open(archiveName, fmOpenRead | fmShareDenyNone);
        } catch (const std::exception& e) {
            throw EBackupError(kCannotReadArchive, e.what());
        }
        archive = volume.get();
    }
    try {
        const int32_t titleLength = archive->ReadInt32();
        // Thrown inside the try so that it leaves as the same "Cannot read archive" error as a
        // header that is cut short.
        if (titleLength < 0) throw EReadError("negative title length " + std::to_string(titleLength));
        // The title is read and dropped in block-sized pieces: its length is not trusted for an allocation.
        for (int32_t left = titleLength; left > 0;) {
            const int32_t piece = left < kBlockSize ? left : kBlockSize;
            archive->ReadBuffer(in_.get(), piece);
            left -= piece;
        }
        totalSize_ = archive->ReadInt32();
        fileCount_ = archive->ReadInt32();
    } catch (const std::exception& e) {
        volume.reset();
        throw EBackupError(kCannotReadArchive, std::string("header: ") + e.what());
    }
    processed_ = 0;

    std::string volumeName = archiveName;
    int32_t length;
    // Each turn handles a whole record including its data, so the stream stands at a length field
    // again. continue_ is tested before the next read, which matters after a cancelled volume
    // change, when archive is null.
    do {
        length = archive->ReadInt32();
        if (length > 0) {
            const std::string name = ReadText(*archive, length);
            if (IsNextDiskName(name))
                ChangeVolume(name, volumeName, volume, archive, streamMode);
            else
                RestoreEntry(*archive, name, folder);
        }
    } while (length != 0 && continue_);
    volume.reset();

    // Settled before the closing progress event, because that handler receives continue_ by
    // reference and could otherwise change the outcome. The event with an empty name and 100
    // percent is sent after a failure or cancel as well.
    const bool result = errorCode_ == 0 && continue_;
    if (OnProgress) OnProgress(this, std::string(), 100, continue_);
    if (errorCode_ != 0) ReportError(errorCode_);
    return result;
}

// With folder "D:\Out\", the stored name "C:\Docs\a.txt" becomes "D:\Out\a.txt", or
// "D:\Out\Docs\a.txt" when full paths are kept, the first three characters being dropped as the
// drive part.
std::string TBackupFile::MapTarget(const std::string& name, const std::string& folder, bool& unsafe) const {
    unsafe = false;
    if (folder.empty()) return name;
    std::string stored;
    if (!restoreFullPath_) {
        const size_t cut = name.find_last_of("\\/:");
        stored = cut == std::string::npos ? name : name.substr(cut + 1);
    } else {
        stored = name.size() > 3 ? name.substr(3) : std::string();
    }
    // Only the part that comes from the archive is judged: the caller's folder may climb as it likes.
    unsafe = HasParentSegment(stored);
    return folder + stored;
}

// Works upwards until it meets a folder that exists, then creates the missing ones on the way back
// down. An empty path counts as present.
bool TBackupFile::ForceFolders(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (path.empty() || fs_->FolderExists(path)) return true;
    const size_t cut = path.find_last_of("\\/:");
    if (cut != std::string::npos) {
        const std::string parent = path.substr(0, cut + 1);
        // For a bare drive such as "C:" the parent comes out equal to the path itself; without
        // this comparison the recursion would not end.
        if (parent != path && !ForceFolders(parent)) return false;
    }
    // The second test accepts a folder that has come into being since the first look, for which
    // creating it fails.
    return fs_->CreateFolder(path) || fs_->FolderExists(path);
}

// Decides in steps: the restore mode makes a proposal, OnRestoreFile may change it along with the
// target path, and only then is the folder made, so that it fits the final path. Whatever is
// decided, the entry's data must be read or passed over.
void TBackupFile::RestoreEntry(TStream& archive, const std::string& name, const std::string& folder) {
    const int32_t stamp = archive.ReadInt32();
    bool unsafe = false;
    currentFile_ = MapTarget(name, folder, unsafe);
    bool doRestore = false;
    if (!unsafe) {
        int32_t existing = 0;
        const bool exists = fs_->FileStamp(currentFile_, existing);
        switch (restoreMode_) {
            case rmAll: doRestore = true; break;
            case rmNoOverwrite: doRestore = !exists; break;
            // The comparison is strict: a file with the same stamp is left alone.
            case rmNewer: doRestore = !exists || existing < stamp; break;
            case rmExisting: doRestore = exists; break;
            case rmExistingNewer: doRestore = exists && existing < stamp; break;
        }
    }
    // For these entries the handler is not asked, so it cannot switch the restore back on.
    if (unsafe || name == kFileListName)
        doRestore = false;
    else if (OnRestoreFile)
        OnRestoreFile(this, currentFile_, stamp, doRestore);

    if (doRestore) {
        const size_t cut = currentFile_.find_last_of("\\/");
        // A bare file name lands in the current folder, which exists.
        const std::string dir = cut == std::string::npos ? std::string() : currentFile_.substr(0, cut);
        doRestore = ForceFolders(dir) && (dir.empty() || fs_->FolderExists(dir));
    }
    // Cleared before the data is passed over, so that a continuation of this entry on a later
    // volume is passed over as well.
    lastEntryRestored_ = false;
    if (!doRestore) {
        ReadBlocks(archive, nullptr);
        return;
    }
    std::unique_ptr<TStream> file;
    try {
        file = fs_->Open(currentFile_, fmCreate | fmShareExclusive);
        // Set only once the file is open; from here on ChangeVolume may reopen it and append,
        // using lastStamp_ when it finishes the file.
        lastEntryRestored_ = true;
        lastStamp_ = stamp;
        ReadBlocks(archive, file.get());
    } catch (const std::exception& e) {
        // The rest of the entry's data need not be passed over, since SetError clears continue_
        // and Restore reads no further record.
        SetError(1, currentFile_ + ": " + e.what());
    }
    if (file) FinishFile(file, stamp);
}

// The handler may move the stream out of file; it then owns it, and neither stamp nor close
// happens here. The stamp is set after all content is written, since writing would renew the
// file's time.
void TBackupFile::FinishFile(std::unique_ptr<TStream>& file, int32_t stamp) {
    if (OnFileRestored) OnFileRestored(this, currentFile_, file);
    if (!file) return;
    fs_->SetFileStamp(*file, stamp);  // a time that cannot be set leaves the content good
    file.reset();
}

void TBackupFile::ReadBlocks(TStream& archive, TStream* target) {
    char marker[4];
    archive.ReadBuffer(marker, 4);
    if (std::memcmp(marker, kMarker, 4) != 0)
        throw EBackupError(kInvalidArchiveType, "data marker at offset " + std::to_string(archive.Position() - 4));
    // Any value but 0 will do; it only lets the loop start.
    int32_t length = -1;
    while (length != 0 && continue_) {
        length = archive.ReadInt32();
        const int64_t bytes = length < 0 ? -int64_t(length) : int64_t(length);
        int64_t written = 0;
        if (length != 0 && target) {
            if (bytes > kBlockSize) {
                // Never in a sound archive; reading it would overrun the block buffers.
                SetError(1, "block length " + std::to_string(length) + " at offset " +
                                std::to_string(archive.Position() - 4) + " exceeds " + std::to_string(kBlockSize));
            } else {
                archive.ReadBuffer(in_.get(), bytes);
                if (length > 0) {
                    size_t produced = 0;
                    std::string why;
                    if (!InflateBlock(in_.get(), static_cast<size_t>(bytes), out_.get(), produced, &why))
                        SetError(6, currentFile_ + ": block at offset " + std::to_string(archive.Position() - bytes) +
                                        ": " + why);
                    // After a failed inflate this still writes the part that came out; SetError
                    // has already cleared continue_ to end the loop.
                    target->WriteBuffer(out_.get(), static_cast<int64_t>(produced));
                    written = static_cast<int64_t>(produced);
                } else {
                    target->WriteBuffer(in_.get(), bytes);
                    written = bytes;
                }
            }
        } else if (length != 0) {
            // A skipped block is not checked or inflated, only its length is used.
            archive.Seek(bytes, SeekOrigin::Current);
        }
        // Runs once per block, skipped ones included, so the window stays responsive and a cancel
        // made there can take effect before the next block.
        ProcessMessages();
        // Skipped entries add nothing to processed_ and send no progress. The terminator does send
        // it, so even an empty file gets one call.
        if (target) {
            processed_ += written;
            if (OnProgress) OnProgress(this, currentFile_, Percent(), continue_);
        }
    }
}

void TBackupFile::ChangeVolume(const std::string& name, std::string& volumeName, std::unique_ptr<TStream>& volume,
                               TStream*& archive, bool streamMode) {
    // The finished volume is closed before the next one is asked for. In stream mode this is a
    // null pointer and the source stays open.
    volume.reset();
    archive = nullptr;
    const std::string digits = name.substr(9, 3);
    const size_t firstSignificant = digits.find_first_not_of('0');
    // Digits "002" give the number "2" for the prompt and disk 2 for the handler; "000" gives an
    // empty number and disk 0.
    const std::string number = firstSignificant == std::string::npos ? std::string() : digits.substr(firstSignificant);
    // Digits that are no decimal number give disk 0: a handler can still ask, and the name stays as stored.
    uint16_t diskId = 0;
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        diskId = static_cast<uint16_t>(std::stoi(number));
    const std::string next = ChangeFileExt(volumeName, "." + digits);
    // Asks at least once, even when the next volume is already in place, and repeats until the
    // file exists or continue_ is cleared.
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
    volume = fs_->Open(next, fmOpenRead | fmShareDenyNone);
    archive = volume.get();
    // Kept so that the volume after this one is named from it.
    volumeName = next;
    std::unique_ptr<TStream> file;
    // Continues the last entry by appending to its file, which was closed at the end of the
    // previous volume. If that entry was skipped, file stays null and ReadBlocks passes over the
    // data.
    if (lastEntryRestored_) {
        file = fs_->Open(currentFile_, fmOpenWrite | fmShareExclusive);
        file->Seek(0, SeekOrigin::End);
    }
    try {
        ReadBlocks(*archive, file.get());
    } catch (...) {
        // The file is stamped and closed on this path too, before the exception goes on to the
        // caller of Restore.
        if (file) FinishFile(file, lastStamp_);
        throw;
    }
    if (file) FinishFile(file, lastStamp_);
}
