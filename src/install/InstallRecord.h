// The install record: what one install wrote and made, kept beside the uninstaller so that one
// uninstaller program serves every product (portable; shared by the installer and the uninstaller).
//
// The record is text in code page 1252, one item a line, each line ended by CR LF, in this order:
//   Install record 2                  header with the format's version
//   Id=Belmo_Sistemas.Vardo_Scan      the product's identity across its versions
//   InstallFolder=C:\...\VardoScan    the absolute folder the record belongs in
//   Version=1.0.0.0                   the version installed
//   DisplayName=Vardo Scan            the product's name, shown by the uninstaller
//   WindowTitle=vardo_scan            title of the product's main window (a running copy is ended)
//   ExeName=Vardo_Scan.exe            the product's program, relative to the install folder
//   EntryKey=Belmo_Sistemas.Vardo_Scan  its key under ...\CurrentVersion\Uninstall
//   Shortcut=C:\...\Vardo Scan.lnk    the desktop shortcut's full path; empty when none was made
//   StartMenuShortcut=C:\...\Programs\Vardo Scan.lnk  the Start menu's (its Programs folder); the line
//                                     is there only when one was made, so that a record without it
//                                     still reads in installers that know no Start menu
//   CreatedAbove=2                    folders the install made from the install folder upwards
//   Folder=dados\sub                  each subfolder the product made, relative, deepest first
//   File=dados\sub\x.dat|80000|9f86...  each file the install wrote, relative, as the archive names it,
//                                     with its size and the SHA-256 of its content (64 hex digits)
//   End                               the record is whole
// A version-1 record (header "Install record 1") has no Id, InstallFolder or Version line, and its
// File lines hold only the path: it reads with those fields empty and every file's size -1 and hash
// empty ("not known"), and is written back only as version 2.
// Paths inside the install folder are relative and stay inside it: a record that names "..", a
// drive, a device or a character Windows forbids is damaged, like one cut short or out of order.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/FileSystem.h"
#include "framework/SysUtils.h"
#include "install/WindowsPaths.h"  // ParentOf, SameWindowsPath, WindowsKey

constexpr char kUninstallerFileName[] = "Desinstalar.exe";  // the uninstaller, in the install folder
constexpr char kRecordFileName[] = "Desinstalar.dat";       // the record, beside it
constexpr char kRecordTempFileName[] = "Desinstalar.dat.new";  // the record while it is written

// One file the install wrote, and what its content was then: a file whose size or hash differs now
// was changed since (by the user), and is kept.
struct RecordedFile {
    std::string path;    // relative to the install folder, '\' between folders
    int64_t size = -1;   // -1: not known (a version-1 record)
    std::string sha256;  // 64 lower-case hex digits; empty: not known
    bool operator==(const RecordedFile& other) const {
        return path == other.path && size == other.size && sha256 == other.sha256;
    }
};

struct InstallRecord {
    std::string id;             // empty in a version-1 record
    std::string installFolder;  // absolute; empty in a version-1 record
    std::string version;        // empty in a version-1 record
    std::string displayName;
    std::string windowTitle;
    std::string exeName;
    std::string entryKey;
    std::string shortcut;           // the desktop's; empty when none was made
    std::string startMenuShortcut;  // the Start menu's; empty when none was made
    // 0: the install folder was there before; 1: the install made it; 2: its parent too (the
    // maker's folder); and so on.
    int createdAbove = 0;
    std::vector<std::string> folders;  // relative to the install folder, deepest first
    std::vector<RecordedFile> files;
};

// A record that cannot be read or written: Message() names the file, the line and what is wrong.
class EInstallRecordError : public Exception { using Exception::Exception; };

// The record's text. Throws EInstallRecordError when the record holds what the reader would refuse,
// so that whatever is written reads back.
std::string FormatInstallRecord(const InstallRecord& record);
// Every field of record the reader would refuse, as (key, why) in the record's order ("Shortcut",
// "is longer than 259 characters"; a file's key is "File \"path\""): FormatInstallRecord throws the
// first of them. Packaging asks it of the record each install of a product will write.
struct RecordFieldFault {
    std::string key;
    std::string why;
};
std::vector<RecordFieldFault> InstallRecordFaults(const InstallRecord& record);
// The same with the files given one at a time, fileAt(0) .. fileAt(fileCount - 1), in place of
// record.files, and the text handed to write a piece at a time: the record of many files is then
// never held whole. A fault throws before the piece that holds it is written.
void FormatInstallRecord(const InstallRecord& record, size_t fileCount, const std::function<RecordedFile(size_t)>& fileAt,
                         const std::function<void(const std::string&)>& write);
// Reads a record's text strictly: any fault (header, order, unknown or missing key, a line cut short,
// a path that leaves the install folder) throws EInstallRecordError naming the line; never a part.
InstallRecord ParseInstallRecord(const std::string& text);

// Writes the record as kRecordFileName in installFolder under a temporary name, then renames it over
// the old one, so that a reader finds the old record or the new one, never a mixture. Throws
// EInstallRecordError (or the file system's EFCreateError, EWriteError) naming the file and why.
void WriteInstallRecord(const std::string& installFolder, const InstallRecord& record, FileSystem& fs = HostFileSystem());
// Reads kRecordFileName from installFolder. Throws EInstallRecordError when it is missing or damaged.
InstallRecord ReadInstallRecord(const std::string& installFolder, FileSystem& fs = HostFileSystem());

// An upgrade: the files of the earlier install (old) that the new payload no longer has, to be
// removed so that no stale file stays. Names are compared as Windows compares them: letters of code
// page 1252 without regard to case, '/' and '\' alike. In old's order.
std::vector<std::string> FilesToRemoveOnUpgrade(const InstallRecord& old, const std::vector<std::string>& newFiles);
// The record of an install over an earlier one: next, with the folders that the earlier install made
// (and that next's install therefore found) added, so that uninstalling removes them too.
InstallRecord CarryOverFolders(const InstallRecord& old, InstallRecord next);
// The folders ordered deepest first (stable), so that a folder is emptied of its subfolders first.
std::vector<std::string> DeepestFirst(std::vector<std::string> folders);

// The size and content hash of the file relative below folder, as the record keeps them; throws the
// file system's error when the file cannot be read.
RecordedFile DescribeFile(const std::string& folder, const std::string& relative, FileSystem& fs = HostFileSystem());
// Whether the recorded file is still as the install wrote it: there, a plain file (no link), of the
// recorded size and content. A file whose content is not known (a version-1 record) is never taken
// for unchanged: it may hold a user's edits.
bool UnchangedSince(const std::string& folder, const RecordedFile& file, FileSystem& fs = HostFileSystem());
// Whether a file opened to be removed holds what the install wrote: the recorded size, then the
// recorded SHA-256 of what is read through this same opening (other also when the record does not
// know its content); unreadable when a read fails.
enum class RecordedContent { recorded, other, unreadable };
RecordedContent ContentOf(FileSystem::FileToRemove& file, const RecordedFile& entry);
