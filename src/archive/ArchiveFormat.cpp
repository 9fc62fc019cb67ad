// The backup archive format: stamps, names and path rules, bounded texts (the block inflater is in
// InflateBlock.cpp).
#include "archive/ArchiveFormat.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace sbk {

namespace {
// Holds the rules of the archive format that its readers and writers share: packing stamps,
// judging names, naming volumes, and walking the fields of a volume. ArchiveCursor reads field by
// field through ReadInt() and ReadText(), and turns a field cut short into an ELayoutFault that
// carries its offset. It keeps no state but the stream's position, so the walker must call its
// methods in the order of the layout. The file list and the error codes are converted here as
// well.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "..." and ".. ." count as parent segments, while "." and "..a" do not.
bool IsParentSegment(std::string_view segment) {
    return segment.substr(0, 2) == ".." && segment.find_first_not_of(". ") == std::string_view::npos;
}

// Windows opens a device for these names whatever follows the first dot, and trims trailing blanks.
bool IsDeviceName(std::string_view segment) {
    // "LPT1 .txt" is cut to "LPT1 " here and trimmed to "LPT1" below, which the port test then
    // recognises.
    std::string_view base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper(base);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" || upper == "CONOUT$")
        return true;
    // Ports need exactly one character after COM or LPT, so "COM1" is refused and "COM10" is an
    // ordinary name.
    if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
    const unsigned char digit = static_cast<unsigned char>(upper[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;  // also ¹ ² ³
}
}  // namespace

int32_t PackStamp(const DosDateTime& t) {
    // Clamping comes first because a year before 1980 would turn into a huge unsigned number, and
    // one after 2107 would not fit its seven bits.
    if (t.year < 1980) return PackStamp(DosDateTime{1980, 1, 1, 0, 0, 0});
    if (t.year > 2107) return PackStamp(DosDateTime{2107, 12, 31, 23, 59, 58});
    // The other fields are taken as they are, so the caller must keep them in range or their bits
    // run into a neighbour. 2000-03-04 05:06:08 gives date 0x2864 and time 0x28C4, together
    // 0x286428C4.
    const uint32_t date = uint32_t(t.year - 1980) << 9 | uint32_t(t.month) << 5 | uint32_t(t.day);
    const uint32_t time = uint32_t(t.hour) << 11 | uint32_t(t.minute) << 5 | uint32_t(t.second / 2);
    // From the year 2044 on the top bit is set and the stamp is negative, so stamps do not sort by
    // date as signed numbers.
    return static_cast<int32_t>(date << 16 | time);
}

// Fills every field of t even when it returns false; StampText() relies on that.
bool UnpackStamp(int32_t stamp, DosDateTime& t) {
    const uint32_t v = static_cast<uint32_t>(stamp);
    t.year = 1980 + int(v >> 25);
    t.month = int(v >> 21 & 15);
    t.day = int(v >> 16 & 31);
    t.hour = int(v >> 11 & 31);
    t.minute = int(v >> 5 & 63);
    t.second = int(v & 31) * 2;
    // The day needs no upper test, since five bits end at 31; it is not compared with the length
    // of the month. The seconds test refuses the packed values 30 and 31.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.hour <= 23 && t.minute <= 59 && t.second <= 58;
}

std::string StampText(int32_t stamp) {
    DosDateTime t;
    // The result is ignored on purpose, so a bad stamp can still be shown: 0 gives "1980-00-00
    // 00:00:00".
    UnpackStamp(stamp, t);
    // Written by hand: the formatted-print family would bring its whole formatter into the shipped
    // programs for this one line. Every field fits its width (the year is 1980 to 2107).
    const int fields[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    const char before[] = " -- ::";  // what precedes each field (the first: nothing)
    std::string text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) text += before[i];
        char digits[4];
        const int width = i == 0 ? 4 : 2;
        // Fills from the right, which supplies the leading zeros: 7 becomes "07".
        for (int d = width - 1, n = fields[i]; d >= 0; --d, n /= 10) digits[d] = char('0' + n % 10);
        text.append(digits, width);
    }
    return text;
}

// Only the prefix is tested; a name shorter than nine characters compares unequal.
bool IsNextDiskName(const std::string& name) { return name.compare(0, 9, kNextDiskPrefix) == 0; }

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
    // Searching for points and separators together finds whichever comes last. In "c:\a.b\file"
    // that is the separator, so the point in the folder's name is left alone and ext is appended.
    const size_t cut = name.find_last_of(".\\/:");
    if (cut != std::string::npos && name[cut] == '.') return name.substr(0, cut) + ext;
    return name + ext;
}

std::string NextVolumeName(const std::string& currentVolume, const std::string& record) {
    // The record must have passed IsNextDiskName(): substr throws when fewer than nine characters
    // are there.
    return ChangeFileExt(currentVolume, "." + record.substr(9, 3));
}

bool HasParentSegment(const std::string& path) {
    const std::string_view all(path);
    // The loop also runs with start at the very end, so an empty path or a trailing separator
    // yields one empty segment, which is no parent.
    for (size_t start = 0; start <= all.size();) {
        size_t end = start;
        while (end < all.size() && !IsSeparator(all[end])) ++end;
        if (IsParentSegment(all.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

std::string UnsafeNameReason(const std::string& path, bool allowDrive) {
    std::string_view all(path);
    // The drive is taken off before the split, as its colon would otherwise be refused below.
    if (allowDrive && all.size() >= 2 && all[1] == ':' && std::isalpha(static_cast<unsigned char>(all[0])))
        all.remove_prefix(2);
    for (size_t start = 0; start <= all.size();) {
        size_t end = start;
        while (end < all.size() && !IsSeparator(all[end])) ++end;
        const std::string_view segment = all.substr(start, end - start);
        const std::string quoted = "\"" + std::string(segment) + "\"";
        if (IsParentSegment(segment)) return quoted + " leads out of the folder";
        if (IsDeviceName(segment)) return quoted + " is the name of a device";
        for (const char c : segment) {
            if (c == ':') return quoted + " holds a colon (a drive or a data stream)";
            // The cast matters where char is signed: letters from 128 up would be negative and
            // pass for control characters. Testing for control characters first also keeps a zero
            // byte from matching the terminator that strchr finds.
            if (static_cast<unsigned char>(c) < 32 || std::strchr("<>\"|?*", c))
                return quoted + " holds a character that Windows forbids in names";
        }
        start = end + 1;
    }
    return std::string();
}

std::string ReadText(TStream& stream, int32_t n) {
    // Nothing is read for zero or a negative length; ArchiveCursor sorts out negative lengths
    // before it calls this.
    if (n <= 0) return std::string();
    // A hostile length must not become a huge allocation: the stream cannot hold more than remains.
    const int64_t left = stream.Size() - stream.Position();
    if (n > left) throw EReadError("Stream read error");
    std::string text(static_cast<size_t>(n), '\0');
    stream.ReadBuffer(&text[0], n);
    return text;
}

int32_t ArchiveCursor::ReadInt(const char* field) {
    // Taken before the read, so that a fault names the start of the field.
    const int64_t at = in_.Position();
    uint8_t b[4];
    if (in_.Read(b, 4) != 4)
        throw ELayoutFault("Stream read error", std::string("archive ends inside the ") + field, at);
    // Put together from unsigned bytes, whatever the machine's byte order: F0 FF FF FF gives -16,
    // which as a block length means 16 stored bytes.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

ArchiveCursor::Header ArchiveCursor::ReadHeader() {
    Header header;
    const int64_t at = in_.Position();
    const int32_t titleLength = ReadInt("title length");
    if (titleLength < 0) {
        const std::string what = "negative title length " + std::to_string(titleLength);
        throw ELayoutFault(what, what, at);
    }
    // Only the text is read inside the try. ELayoutFault is itself an EReadError, so a fault from
    // ReadInt() in here would be caught and relabelled as a short title.
    try {
        header.title = ReadText(in_, titleLength);  // bounded by what the stream holds
    } catch (const EReadError&) {
        throw ELayoutFault("Stream read error", "title of " + std::to_string(titleLength) + " bytes is cut short", at + 4);
    }
    header.totalSize = ReadInt("total size");
    header.fileCount = ReadInt("file count");
    return header;
}

// Reads no further than the name. After an Entry the stream stands at the stamp, and the walker
// must take the stamp and the whole data sequence before it asks for the next record.
ArchiveCursor::Record ArchiveCursor::NextRecord() {
    Record record;
    record.offset = in_.Position();
    record.nameLength = ReadInt("record's name length");
    // The kind is still End, its default.
    if (record.nameLength == 0) return record;
    if (record.nameLength < 0) {
        // Returned and not thrown, with offset and length filled in, so that each walker can
        // answer in its own way.
        record.kind = RecordKind::NegativeLength;
        return record;
    }
    try {
        record.name = ReadText(in_, record.nameLength);
    } catch (const EReadError&) {
        throw ELayoutFault("Stream read error", "name of " + std::to_string(record.nameLength) + " bytes is cut short",
                           record.offset + 4);
    }
    record.kind = IsNextDiskName(record.name) ? RecordKind::NextVolume : RecordKind::Entry;
    return record;
}

int32_t ArchiveCursor::ReadStamp() { return ReadInt("stamp"); }

// A wrong marker gives false and a short one throws; after false its four bytes have been
// consumed.
bool ArchiveCursor::ReadMarker() {
    const int64_t at = in_.Position();
    char marker[4];
    if (in_.Read(marker, 4) != 4) throw ELayoutFault("Stream read error", "archive ends inside a data marker", at);
    return std::memcmp(marker, kMarker, 4) == 0;
}

ArchiveCursor::Block ArchiveCursor::NextBlock() {
    Block block;
    // The offset is that of the length field, so the block's bytes start four further on.
    block.offset = in_.Position();
    block.length = ReadInt("block length");
    return block;
}

void ArchiveCursor::ReadBlock(const Block& block, uint8_t* to) {
    if (in_.Read(to, block.Bytes()) != block.Bytes())
        throw ELayoutFault("Stream read error",
                           "archive ends inside a block of " + std::to_string(block.Bytes()) + " bytes", block.offset);
}

void ArchiveCursor::SkipBlock(const Block& block) {
    // Moving past the end is noticed by comparing the new position with the size. Landing exactly
    // on the end passes here, and the read of the next length reports the missing terminator.
    if (in_.Seek(block.Bytes(), SeekOrigin::Current) > in_.Size())
        throw ELayoutFault("Stream read error", "archive ends inside a block", block.offset);
}

std::string FileListLineText(const FileListLine& line) {
    return line.name + "\t" + std::to_string(line.stamp) + "=" + std::to_string(line.size) + "\r\n";
}

bool ParseFileList(const std::string& text, std::vector<FileListLine>& lines) {
    return ParseFileList(text, [&](FileListLine& line) { lines.push_back(std::move(line)); });
}

bool ParseFileList(const std::string& text, const std::function<void(FileListLine&)>& take) {
    const auto number = [](const std::string& digits, int64_t low, int64_t high, int64_t& value) {
        if (digits.empty() || digits.size() > 20 || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')) return false;
        // Read as the C runtime's strtoll read it (as far as a NUL; beyond 64 bits refused), by hand:
        // its parser and its 64-bit division would come into the uninstaller with this file.
        const bool negative = digits[0] == '-';
        const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        uint64_t magnitude = 0;
        size_t i = negative ? 1 : 0;
        if (i == digits.size() || digits[i] == '\0') return false;
        for (; i < digits.size() && digits[i] != '\0'; ++i) {
            const unsigned digit = static_cast<unsigned char>(digits[i]) - unsigned('0');
            if (digit > 9 || magnitude > (limit - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
        }
        const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        if (v < low || v > high) return false;
        value = v;
        return true;
    };
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        const size_t tab = text.find('\t', at);
        const size_t equals = text.find('=', tab);
        if (end == std::string::npos || tab > end || equals > end) return false;
        FileListLine line;
        line.name = text.substr(at, tab - at);
        int64_t stamp = 0;
        if (!number(text.substr(tab + 1, equals - tab - 1), INT32_MIN, INT32_MAX, stamp) ||
            !number(text.substr(equals + 1, end - equals - 1), 0, INT64_MAX, line.size))
            return false;
        line.stamp = static_cast<int32_t>(stamp);
        take(line);
        at = end + 2;
    }
    return true;
}

std::string BackupErrorText(BackupError code) {
    switch (code) {
        case BackupError::CannotReadFile: return "Cannot read file";
        case BackupError::OverwriteFailed: return "Overwriting file failed";
        case BackupError::CannotReadArchive: return "Cannot read archive";
        case BackupError::CannotWriteArchive: return "Cannot write to archive";
        case BackupError::InvalidArchiveType: return "Invalid archive type";
        case BackupError::CompressionError: return "Compression error";
        case BackupError::CannotSaveFileIds: return "Cannot create temporary file to save the file IDs";
        // None shares the empty text with numbers outside the table.
        case BackupError::None: break;
    }
    return std::string();
}

BackupError ReportedError(RestoreFault fault) {
    switch (fault) {
        case RestoreFault::None: return BackupError::None;
        case RestoreFault::BlockDamaged: return BackupError::CompressionError;
        case RestoreFault::FileNotWritten:
        case RestoreFault::EntryRefused:
        case RestoreFault::ArchiveCutShort:
        case RestoreFault::BlockTooLong: break;
    }
    // A fault while writing the target ends here too, so the code alone does not tell reading from
    // writing.
    return BackupError::CannotReadFile;
}

}  // namespace sbk
