// The install record: its text form, the strict reader, the atomic writer and the upgrade rule.
#include "install/InstallRecord.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <set>

#include "archive/ArchiveFormat.h"
#include "install/Sha256.h"

namespace {

// Turns an install record into text and back, stores it on disk and compares files with it. The
// tables of Field entries drive the checking, the writing and the reading alike, so a field has
// one place in the order and one rule for all three. Writing goes from InstallRecordFaults through
// the piecewise FormatInstallRecord to a temporary file and a rename; reading loads the file, then
// walks its lines with a single counter. DescribeFile measures a file, UnchangedSince and
// ContentOf measure it again against its entry, and the upgrade functions compare two records in
// memory without touching the disk.
constexpr char kHeader[] = "Install record 2";
constexpr char kHeaderVersion1[] = "Install record 1";
constexpr char kEnd[] = "End";
constexpr size_t kMaxRecordSize = 16u << 20;  // far beyond any product; a bound before reading
constexpr size_t kMaxText = 259;              // what the ANSI calls take for a path
// Must stay below 10: the reader takes CreatedAbove as exactly one character and subtracts '0'
// from it.
constexpr int kMaxCreatedAbove = 8;

// The cast matters where char is signed: accented letters of code page 1252 (0x80 and up) would be
// negative there and count as control characters.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Why a name may not stand in the record as a path inside the install folder; empty when it may.
std::string RelativePathReason(const std::string& path) {
    if (path.empty()) return "is empty";
    if (path.size() > kMaxText) return "is longer than " + IntToStr(kMaxText) + " characters";
    if (IsSeparator(path.front())) return "is not relative to the install folder";
    size_t start = 0;
    // Runs one step past the last character so that the final segment is checked too. A trailing
    // or doubled separator gives an empty segment: "dados\" splits into "dados" and "", and is
    // refused.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) continue;
        const std::string segment = path.substr(start, i - start);
        if (segment.empty()) return "has an empty folder name";
        // Windows drops trailing dots and blanks: such a segment names this folder or its parent.
        if (segment.find_first_not_of(". ") == std::string::npos && segment.compare(0, 2, "..") != 0)
            return "has a name of dots and blanks only";
        start = i + 1;
    }
    return sbk::UnsafeNameReason(path);
}

std::string TextReason(const std::string& text) {
    if (text.empty()) return "is empty";
    if (text.size() > kMaxText) return "is longer than " + IntToStr(kMaxText) + " characters";
    if (HasControl(text)) return "holds a control character";
    return std::string();
}

// A registry key's name cannot hold a backslash, which separates keys: with one in it, the entry
// would name a key further down instead of a single key.
std::string EntryKeyReason(const std::string& key) {
    if (key.find('\\') != std::string::npos) return "holds a backslash";
    return TextReason(key);
}

std::string IdReason(const std::string& id) {
    if (id.empty() || id.size() > 64) return "is not 1 to 64 characters";
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return "holds a character other than letters, digits, '.', '-' and '_'";
    return std::string();
}

std::string AbsoluteFolderReason(const std::string& path) {
    if (path.size() > kMaxText) return "is longer than " + IntToStr(kMaxText) + " characters";
    // More than three characters and no backslash at the end, so a bare root such as "C:\" is
    // refused. The third character must be a backslash; '/' is not taken there.
    const bool absolute = path.size() > 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                          path[2] == '\\' && path.back() != '\\';
    if (!absolute) return "is not a full path of a folder";
    // What follows "C:\" obeys the rules of a path inside the install folder: for
    // "C:\Maker\Product" the text checked is "Maker\Product".
    const std::string below = RelativePathReason(path.substr(3));
    return below.empty() ? std::string() : below;
}

std::string VersionReason(const std::string& version) {
    int parts = 0;
    size_t digits = 0;
    for (size_t i = 0; i <= version.size(); ++i) {
        if (i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])) && digits < 5) {
            ++digits;
        } else if ((i == version.size() || version[i] == '.') && digits > 0) {
            ++parts;
            digits = 0;
        } else {
            return "is not four numbers joined by dots";
        }
    }
    return parts == 4 ? std::string() : "is not four numbers joined by dots";
}

bool EndsWithLnk(const std::string& path) {
    return path.size() > 4 && SameTextAscii(path.substr(path.size() - 4), ".lnk");
}

std::string ShortcutReason(const std::string& path) {
    // Empty is a valid value: no shortcut was made.
    if (path.empty()) return std::string();
    if (path.size() > kMaxText) return "is longer than " + IntToStr(kMaxText) + " characters";
    const bool absolute = path.size() > 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                          path[2] == '\\';
    if (!absolute) return "is not a full path";
    if (!EndsWithLnk(path)) return "does not name a shortcut (.lnk)";
    return sbk::UnsafeNameReason(path, true);
}

// One field of the record, with its rule.
struct Field {
    const char* key;
    // Pointers to the member and to its rule let one loop check, write or read every field of a
    // table without naming any of them.
    std::string InstallRecord::*value;
    std::string (*reason)(const std::string&);
    bool optional = false;  // its line is there only when it holds a value
};

// The fields a version-2 record has before those of every version.
const Field kIdentityFields[] = {
    {"Id", &InstallRecord::id, IdReason},
    {"InstallFolder", &InstallRecord::installFolder, AbsoluteFolderReason},
    {"Version", &InstallRecord::version, VersionReason},
};

// The order here is the order of the lines in the record, and the reader accepts no other. A new
// entry that is not optional would make every record written before it unreadable.
const Field kFields[] = {
    {"DisplayName", &InstallRecord::displayName, TextReason},
    {"WindowTitle", &InstallRecord::windowTitle, TextReason},
    {"ExeName", &InstallRecord::exeName, RelativePathReason},  // the product's program may sit in a subfolder
    {"EntryKey", &InstallRecord::entryKey, EntryKeyReason},
    {"Shortcut", &InstallRecord::shortcut, ShortcutReason},
    {"StartMenuShortcut", &InstallRecord::startMenuShortcut, ShortcutReason, true},
};

// Capital hex digits are refused because digests are compared as plain text, where "AB" and "ab"
// differ.
bool IsHexDigest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Why a file cannot stand in a version-2 record; empty when it can.
std::string FileReason(const RecordedFile& file) {
    const std::string why = RelativePathReason(file.path);
    if (!why.empty()) return why;
    // A file read from a version-1 record has size -1 and no hash, so it stops here: such a record
    // cannot be written back until its files have been measured.
    if (file.size < 0 || !IsHexDigest(file.sha256)) return "has no size and content hash";
    return std::string();
}

// A file's line, as the reader takes it back; throws EInstallRecordError for a file it would refuse
// (the files come one at a time here, not all in the record InstallRecordFaults looked at).
std::string FileLine(const RecordedFile& file) {
    const std::string why = RelativePathReason(file.path);
    if (!why.empty()) throw EInstallRecordError("File \"" + file.path + "\" " + why);
    if (file.size < 0 || !IsHexDigest(file.sha256))
        throw EInstallRecordError("File \"" + file.path + "\" has no size and content hash");
    return file.path + "|" + IntToStr(file.size) + "|" + file.sha256;
}

// Why a version-2 File value cannot be read; fills file when it can.
std::string ReadFileLine(const std::string& value, RecordedFile& file) {
    // The bars are looked for from the right, since the size and the hash cannot hold one:
    // "dados\x.dat|80000|9f86..." splits at its last two bars, and whatever stands before them is
    // judged as the path.
    const size_t hashBar = value.rfind('|');
    // With the only bar at position 0, hashBar - 1 would wrap round to npos and the search would
    // find that same bar again; the test for 0 prevents it.
    const size_t sizeBar = hashBar == std::string::npos || hashBar == 0 ? std::string::npos : value.rfind('|', hashBar - 1);
    if (sizeBar == std::string::npos) return "is not path|size|sha256";
    file.path = value.substr(0, sizeBar);
    const std::string size = value.substr(sizeBar + 1, hashBar - sizeBar - 1);
    file.sha256 = value.substr(hashBar + 1);
    const std::string why = RelativePathReason(file.path);
    if (!why.empty()) return why;
    if (size.empty() || size.size() > 18 || size.find_first_not_of("0123456789") != std::string::npos)
        return "has no size of 0 to 18 digits";
    file.size = 0;  // 18 digits at most: no overflow, and no C runtime's parser in the uninstaller
    for (const char digit : size) file.size = file.size * 10 + (digit - '0');
    if (!IsHexDigest(file.sha256)) return "has no SHA-256 of 64 lower-case hex digits";
    return std::string();
}

}  // namespace

// One pass for each depth, deepest first, each in the list's order: stable, and no merge sort's code
// in the uninstaller for a list this short.
std::vector<std::string> DeepestFirst(std::vector<std::string> folders) {
    std::vector<size_t> depths;
    size_t deepest = 0;
    for (const std::string& path : folders) {
        // Depth is the number of separators: "dados" is 0, "dados\sub" is 1.
        depths.push_back(static_cast<size_t>(std::count_if(path.begin(), path.end(), IsSeparator)));
        deepest = std::max(deepest, depths.back());
    }
    std::vector<std::string> ordered;
    ordered.reserve(folders.size());
    // Counts down from deepest to 0 inclusive; testing before the decrement keeps the unsigned
    // value from wrapping within the loop. {"a", "a\b", "c"} gives "a\b", "a", "c". Moving the
    // strings out is sound because depths was filled beforehand and each index matches one depth
    // only. An empty list ends at once.
    for (size_t depth = deepest + 1; depth-- > 0 && ordered.size() < folders.size();)
        for (size_t i = 0; i < folders.size(); ++i)
            if (depths[i] == depth) ordered.push_back(std::move(folders[i]));
    return ordered;
}

// Gathers all the faults instead of stopping at the first, in the order of the record's lines, so
// front() is the one nearest the top.
std::vector<RecordFieldFault> InstallRecordFaults(const InstallRecord& record) {
    std::vector<RecordFieldFault> faults;
    const auto add = [&faults](const std::string& key, const std::string& why) {
        if (!why.empty()) faults.push_back({key, why});
    };
    for (const Field& f : kIdentityFields) add(f.key, f.reason(record.*f.value));
    for (const Field& f : kFields) add(f.key, f.reason(record.*f.value));
    if (record.createdAbove < 0 || record.createdAbove > kMaxCreatedAbove)
        add("CreatedAbove", IntToStr(record.createdAbove) + " is out of 0.." + IntToStr(kMaxCreatedAbove));
    for (const std::string& folder : record.folders) add("Folder \"" + folder + "\"", RelativePathReason(folder));
    for (const RecordedFile& file : record.files) add("File \"" + file.path + "\"", FileReason(file));
    return faults;
}

std::string FormatInstallRecord(const InstallRecord& record) {
    std::string text;
    // Each file is copied as it is asked for, and the pieces are joined again into one string.
    FormatInstallRecord(record, record.files.size(), [&](size_t i) { return record.files[i]; },
                        [&](const std::string& piece) { text += piece; });
    return text;
}

void FormatInstallRecord(const InstallRecord& record, size_t fileCount, const std::function<RecordedFile(size_t)>& fileAt,
                         const std::function<void(const std::string&)>& write) {
    constexpr size_t kPiece = 64 << 10;
    // Checks everything in record before the first write. Files left in record.files are checked
    // as well, although this overload writes only those fileAt gives.
    const std::vector<RecordFieldFault> faults = InstallRecordFaults(record);
    if (!faults.empty()) throw EInstallRecordError(faults.front().key + " " + faults.front().why);
    std::string text = std::string(kHeader) + "\r\n";
    for (const Field& f : kIdentityFields) text += std::string(f.key) + "=" + record.*f.value + "\r\n";
    for (const Field& f : kFields)
        if (!f.optional || !(record.*f.value).empty()) text += std::string(f.key) + "=" + record.*f.value + "\r\n";
    text += "CreatedAbove=" + IntToStr(record.createdAbove) + "\r\n";
    const auto line = [&](const char* key, const std::string& value) {
        text.append(key).append(value).append("\r\n");
        // A piece goes out once it has reached 64 KB, so it can be longer than that by part of a
        // line, and a line is never split between two pieces.
        if (text.size() >= kPiece) {
            write(text);
            text.clear();
        }
    };
    // The folders in DeepestFirst's order, taken where they are: a product of many folders gets no
    // second copy of their paths, and their lines go a piece at a time like the files'.
    std::vector<uint32_t> depths;
    depths.reserve(record.folders.size());
    uint32_t deepest = 0;
    for (const std::string& path : record.folders) {
        depths.push_back(static_cast<uint32_t>(std::count_if(path.begin(), path.end(), IsSeparator)));
        deepest = std::max(deepest, depths.back());
    }
    for (uint32_t depth = deepest + 1; depth-- > 0 && !record.folders.empty();)
        for (size_t i = 0; i < record.folders.size(); ++i)
            if (depths[i] == depth) line("Folder=", record.folders[i]);
    // FileLine can throw after earlier pieces were handed to write. What the caller holds then has
    // no End line, and the reader would refuse it as cut short.
    for (size_t i = 0; i < fileCount; ++i) line("File=", FileLine(fileAt(i)));
    text.append(kEnd).append("\r\n");
    // The rest always goes out here, since text holds at least the End line; a small record is
    // written in this single call.
    write(text);
}

InstallRecord ParseInstallRecord(const std::string& text) {
    std::vector<std::string> lines;
    // Only CR LF ends a line. A last line without it is an error, numbered one past the lines
    // already whole; a lone LF stays inside its line.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) throw EInstallRecordError("a linha " + IntToStr(lines.size() + 1) + " est\xe1 cortada");
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    size_t n = 0;
    // n counts from 0 and the message from 1. It is captured by reference, so the message names
    // the line reached at the time of the failure.
    auto fail = [&](const std::string& why) -> EInstallRecordError {
        return EInstallRecordError("linha " + IntToStr(n + 1) + ": " + why);
    };
    const bool version1 = !lines.empty() && lines[0] == kHeaderVersion1;
    if (lines.empty() || (lines[0] != kHeader && !version1)) throw fail("n\xe3o \xe9 \"" + std::string(kHeader) + "\"");
    ++n;
    // The value of line n if it is "key=...", checked by reason.
    auto take = [&](const char* key, std::string (*reason)(const std::string&), std::string& value) {
        const std::string prefix = std::string(key) + "=";
        // False means the line has another key, or there is none left, and n stays where it is so
        // that the next field can try the same line; that is how an absent optional field is
        // passed over. A matching key with a bad value throws instead, so damage is not mistaken
        // for absence.
        if (n >= lines.size() || lines[n].compare(0, prefix.size(), prefix) != 0) return false;
        value = lines[n].substr(prefix.size());
        const std::string why = reason(value);
        if (!why.empty()) throw fail(std::string(key) + " \"" + value + "\" " + why);
        ++n;
        return true;
    };
    InstallRecord record;
    // Version-1 records go straight to the common fields and leave these three empty.
    if (!version1)
        for (const Field& f : kIdentityFields)
            if (!take(f.key, f.reason, record.*f.value)) throw fail("esperava-se " + std::string(f.key));
    for (const Field& f : kFields)
        if (!take(f.key, f.reason, record.*f.value) && !f.optional) throw fail("esperava-se " + std::string(f.key));
    std::string above;
    auto smallNumber = [](const std::string& v) {
        // Exactly one character from '0' to '8', which makes the subtraction below enough to
        // convert it: "2" gives 2, while "02" and "9" are refused.
        return v.size() == 1 && v[0] >= '0' && v[0] <= '0' + kMaxCreatedAbove ? std::string() : "is not a number of 0.." + IntToStr(kMaxCreatedAbove);
    };
    if (!take("CreatedAbove", smallNumber, above)) throw fail("esperava-se CreatedAbove");
    record.createdAbove = above[0] - '0';
    std::string value;
    while (take("Folder", RelativePathReason, value)) record.folders.push_back(value);
    while (n < lines.size() && lines[n].compare(0, 5, "File=") == 0) {
        RecordedFile file;
        value = lines[n].substr(5);
        // In version 1 the whole value is the path, and file keeps its defaults of size -1 and
        // empty hash; in version 2 ReadFileLine fills all three members.
        const std::string why = version1 ? RelativePathReason(value) : ReadFileLine(value, file);
        if (!why.empty()) throw fail("File \"" + value + "\" " + why);
        if (version1) file.path = value;
        record.files.push_back(file);
        ++n;
    }
    if (n >= lines.size()) throw fail("esperava-se End: o registro est\xe1 cortado");
    if (lines[n] != kEnd) throw fail("\"" + lines[n] + "\" est\xe1 fora do lugar");
    // End must be the last line: after the increment n equals the count of lines, or else it
    // already points at the extra line that the message names.
    if (++n != lines.size()) throw fail("vem depois de End");
    return record;
}

void WriteInstallRecord(const std::string& installFolder, const InstallRecord& record, FileSystem& fs) {
    // The text is made before any file is opened, so a record with a fault throws here and leaves
    // the folder as it was.
    const std::string text = FormatInstallRecord(record);
    const std::string path = installFolder + "\\" + kRecordFileName;
    // A fixed temporary name: one install writes one folder's record at a time (the installer runs
    // once), and a leftover of an interrupted write is simply overwritten.
    const std::string temp = installFolder + "\\" + kRecordTempFileName;
    {
        // The inner block destroys the file object before the rename: Windows does not normally
        // rename a file that is still open.
        auto file = fs.Open(temp, fmCreate);
        file->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    }
    if (!fs.RenameFile(temp, path)) {
        // The reason is taken before RemoveFile, whose own system calls could replace the last
        // error.
        const std::string why = LastSystemError();
        fs.RemoveFile(temp);
        // The literal is split after \xf4 because 'd' and 'e' are hex digits too and would be read
        // as part of the escape.
        throw EInstallRecordError("O registro da instala\xe7\xe3o \"" + path + "\" n\xe3o p\xf4" "de ser posto no lugar: " + why);
    }
}

InstallRecord ReadInstallRecord(const std::string& installFolder, FileSystem& fs) {
    const std::string path = installFolder + "\\" + kRecordFileName;
    std::string text;
    try {
        auto file = fs.Open(path, fmOpenRead | fmShareDenyWrite);
        const int64_t size = file->Size();
        // Checked before the resize, so a huge file costs no memory; the bound also keeps the size
        // within the int32_t that ReadBuffer gets. This throw lands in the catch below, which puts
        // the record's path in front of it.
        if (size < 0 || static_cast<uint64_t>(size) > kMaxRecordSize)
            throw EInstallRecordError("o seu tamanho, " + IntToStr(size) + " bytes, passa de " + IntToStr(kMaxRecordSize));
        text.resize(static_cast<size_t>(size));
        if (size > 0) file->ReadBuffer(&text[0], static_cast<int32_t>(size));
        return ParseInstallRecord(text);
    } catch (const Exception& e) {
        // The system's own words when a system call failed; a fault of the text is named as the
        // record's rules name it.
        throw EInstallRecordError("O registro da instala\xe7\xe3o \"" + path + "\" n\xe3o p\xf4" "de ser lido: " +
                                  ReasonOf(e));
    }
}

RecordedFile DescribeFile(const std::string& folder, const std::string& relative, FileSystem& fs) {
    auto file = fs.Open(folder + "\\" + fs.FromArchiveName(relative), fmOpenRead | fmShareDenyWrite);
    Sha256 hash;
    std::vector<uint8_t> buffer(1 << 16);
    int64_t size = 0;
    // The size is the sum of the bytes hashed, not one asked of the file system, so the size and
    // the digest describe the same bytes. An empty file gives 0 and the digest of no data.
    for (int64_t n; (n = file->Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0; size += n)
        hash.Update(buffer.data(), static_cast<size_t>(n));
    // The path is returned as it was given, not as FromArchiveName turned it for opening.
    return {relative, size, hash.HexDigest()};
}

bool UnchangedSince(const std::string& folder, const RecordedFile& file, FileSystem& fs) {
    if (file.size < 0 || file.sha256.empty()) return false;
    const std::string path = folder + "\\" + fs.FromArchiveName(file.path);
    // Anything but a plain file counts as changed before it is opened.
    if (fs.KindOf(path) != FileSystem::Kind::File) return false;
    try {
        const RecordedFile now = DescribeFile(folder, file.path, fs);
        return now.size == file.size && now.sha256 == file.sha256;
    } catch (const Exception&) {
        // A file that cannot be read cannot be shown to be unchanged, so it counts as changed.
        return false;
    }
}

RecordedContent ContentOf(FileSystem::FileToRemove& file, const RecordedFile& entry) {
    // The size is compared first, so a file of another length is told apart without reading its
    // content.
    if (entry.size < 0 || entry.sha256.empty() || file.Size() != entry.size) return RecordedContent::other;
    Sha256 hash;
    std::vector<uint8_t> buffer(1 << 16);
    // n is declared outside the loop because its last value tells the two endings apart: 0 is the
    // end of the file, below 0 a failed read.
    int64_t size = 0, n;
    for (; (n = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0; size += n)
        hash.Update(buffer.data(), static_cast<size_t>(n));
    if (n < 0) return RecordedContent::unreadable;
    // The bytes read are counted again, so a file whose length changed after the first test is not
    // taken as recorded.
    return size == entry.size && hash.HexDigest() == entry.sha256 ? RecordedContent::recorded : RecordedContent::other;
}

std::vector<std::string> FilesToRemoveOnUpgrade(const InstallRecord& old, const std::vector<std::string>& newFiles) {
    std::vector<std::string> kept;
    kept.reserve(newFiles.size());
    // Keys are made once and sorted, so each old file costs one binary search instead of a walk
    // over the whole new list. With "Dados/X.dat" in the old record and "dados\x.dat" in the new
    // list the keys agree, and the file is not stale.
    for (const std::string& f : newFiles) kept.push_back(WindowsKey(f));
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> stale;
    // The old record's own spelling is returned, not the key, so the name still fits the file it
    // was recorded for.
    for (const RecordedFile& f : old.files)
        if (!std::binary_search(kept.begin(), kept.end(), WindowsKey(f.path))) stale.push_back(f.path);
    return stale;
}

InstallRecord CarryOverFolders(const InstallRecord& old, InstallRecord next) {
    // An upgrade finds the folders already there and may count 0 where the first install counted
    // 2; the larger number keeps the knowledge that they were made by an install.
    next.createdAbove = std::max(next.createdAbove, old.createdAbove);
    std::set<std::string> known;
    for (const std::string& folder : next.folders) known.insert(WindowsKey(folder));
    // insert both looks up and records the key: second is true only for a folder not seen yet, so
    // one found in both records stays once, in next's spelling.
    for (const std::string& folder : old.folders)
        if (known.insert(WindowsKey(folder)).second) next.folders.push_back(folder);
    // The added folders stand at the end whatever their depth, so the order has to be made again;
    // at equal depth next's own folders stay ahead of the old ones.
    next.folders = DeepestFirst(next.folders);
    return next;
}
