// The backup archive format (.SBK): its layout, constants, stamps, name rules and block inflater,
// shared by the restore engine, the strict reader and the writer.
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
// ArchiveCursor below walks this layout; every reader of archives goes through it.
// A stamp is a local date-time packed as an MS-DOS date-time (date high, time low).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// The volume that a continuation record names, beside the current one: its extension becomes a
// point and the record's three digits (backup.sbk and NEXT:DISK002 give backup.002). Every reader,
// writer and prompt of volumes builds the name here.
std::string NextVolumeName(const std::string& currentVolume, const std::string& record);
// True when a segment of path (split at '\' and '/') is ".." or, as Windows would read it once
// trailing dots and blanks are trimmed, a run of dots and blanks beginning with "..".
bool HasParentSegment(const std::string& path);
// Why Windows would not take path (segments split at '\' and '/') as the name of a file of its own
// below a folder: a parent segment as above; a segment that names a device (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9 with the superscript digits 1-3 of code page 1252 too, CONIN$, CONOUT$), also with an
// extension or trailing dots or blanks ("nul.txt", "LPT1 .txt"); a colon (a drive or an alternate
// data stream); or a character Windows forbids in names (< > " | ? * and control characters).
// Empty when the path is acceptable. With allowDrive, a leading "X:" is the path's own drive.
std::string UnsafeNameReason(const std::string& path, bool allowDrive = false);

// Reads an N-byte text, refusing N larger than what the stream still holds before allocating.
// Throws EReadError like ReadBuffer when the stream runs short.
std::string ReadText(TStream& stream, int32_t n);

// Inflates one compressed block of size bytes (at most kBlockSize) into out, which holds kBlockSize
// bytes; never writes beyond them. produced is what was put out. Returns false, with the reason in
// *why, when the block is damaged, its zlib stream does not end inside it, or the content would
// exceed kBlockSize; the produced bytes are then the block's content as far as zlib got, or none in
// the installer's own copy, which never needs them (InflateBlock.cpp).
bool InflateBlock(const uint8_t* in, size_t size, uint8_t* out, size_t& produced, std::string* why);

// A field the layout puts at offset that the stream does not hold whole, or that breaks its bounds
// (a negative length). Message() is what a stream says (a field cut short reads "Stream read error",
// as ReadBuffer would); Detail() names the field and its length.
class ELayoutFault : public EReadError {
public:
    ELayoutFault(const std::string& message, std::string detail, int64_t offset)
        : EReadError(message), detail_(std::move(detail)), offset_(offset) {}
    const std::string& Detail() const { return detail_; }
    int64_t Offset() const { return offset_; }

private:
    std::string detail_;
    int64_t offset_;
};

// One walk through the fields of one volume, front to back, in the order the layout above gives them.
// The cursor reads; the walker judges. Every walker (the lenient restore, the strict reader, the
// read-ahead) keeps its own answer to a wrong marker, a negative name length or a block longer than
// kBlockSize; only a field the stream does not hold whole throws ELayoutFault, since nothing can
// be read past it.
class ArchiveCursor {
public:
    struct Header {
        std::string title;
        int32_t totalSize = 0, fileCount = 0;
    };
    enum class RecordKind { End, Entry, NextVolume, NegativeLength };
    struct Record {
        int64_t offset = 0;   // of its name length
        int32_t nameLength = 0;
        std::string name;     // empty unless the length is positive
        RecordKind kind = RecordKind::End;
    };
    struct Block {
        int64_t offset = 0;   // of its length field
        int32_t length = 0;   // > 0 compressed, < 0 stored, 0 the terminator
        bool Compressed() const { return length > 0; }
        int64_t Bytes() const { return length < 0 ? -int64_t(length) : int64_t(length); }
        bool Fits() const { return Bytes() <= kBlockSize; }
    };

    explicit ArchiveCursor(TStream& volume) : in_(volume) {}
    TStream& Stream() { return in_; }

    // The first volume's header. A negative title length throws ELayoutFault too.
    Header ReadHeader();
    Record NextRecord();
    int32_t ReadStamp();
    // The marker in front of a data sequence: false when it is not "EC2\0".
    bool ReadMarker();
    // The next block record's length field; Block::length is 0 at the data sequence's terminator.
    Block NextBlock();
    // The block's bytes (Bytes() of them; the caller checked Fits()), read into to or passed over.
    void ReadBlock(const Block& block, uint8_t* to);
    void SkipBlock(const Block& block);

private:
    int32_t ReadInt(const char* field);
    TStream& in_;
};

// The FILE:LIST entry: one line "name TAB stamp=size CR LF" for each file entry, in archive order.
struct FileListLine {
    std::string name;
    int32_t stamp = 0;
    int64_t size = 0;
};
std::string FileListLineText(const FileListLine& line);
// The lines of a file list; false when a line lacks a field or a number is not one.
bool ParseFileList(const std::string& text, std::vector<FileListLine>& lines);
// The same, each line handed to take as it is read (text may be any run of whole lines), so that a
// long list is never held whole beside what is made of it.
bool ParseFileList(const std::string& text, const std::function<void(FileListLine&)>& take);

// An error of this format: Message() is the fixed text the user sees, Detail() says where and why.
class EBackupError : public Exception {
public:
    EBackupError(const std::string& message, std::string detail)
        : Exception(message), detail_(std::move(detail)) {}
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// The error codes of the restore engine and the writer, with their stored numbers: the number is what
// the engine's ErrorCode() keeps and what OnError hands a window's handler, the text its report.
// A restore sets only CannotReadFile and CompressionError; CannotReadArchive and InvalidArchiveType
// are the messages of its exceptions; CannotReadFile and CannotWriteArchive those of the writer's.
enum class BackupError : int32_t {
    None = 0,
    CannotReadFile = 1,
    OverwriteFailed = 2,
    CannotReadArchive = 3,
    CannotWriteArchive = 4,
    InvalidArchiveType = 5,
    CompressionError = 6,
    CannotSaveFileIds = 7,
};
// The report's text of a code; empty for a number the table does not hold.
std::string BackupErrorText(BackupError code);

// Why a restore failed, finer than the code it reports: the window's handlers have always been given
// CannotReadFile for all of these but a damaged block, so that number stays, and the fault says which.
enum class RestoreFault {
    None,
    FileNotWritten,   // the target file could not be created or written
    EntryRefused,     // a name that is no file of its own, a folder that cannot be made, a name too long
    ArchiveCutShort,  // an entry's data ends early or its marker is wrong
    BlockTooLong,     // a block length above kBlockSize
    BlockDamaged,     // zlib refused a block (reported as CompressionError)
};
BackupError ReportedError(RestoreFault fault);

}  // namespace sbk
