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
// A stamp is a local date-time packed as an MS-DOS date-time (date high, time low).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace sbk

// Text of an error code of the restore engine's report (empty for an unknown code).
std::string BackupErrorText(int32_t code);
