// The install record: what one install wrote and made, kept beside the uninstaller so that one
// uninstaller program serves every product (portable; shared by the installer and the uninstaller).
//
// The record is text in code page 1252, one item a line, each line ended by CR LF, in this order:
//   Install record 1                  header with the format's version
//   DisplayName=Vardo Scan            the product's name, shown by the uninstaller
//   WindowTitle=vardo_scan            title of the product's main window (a running copy is ended)
//   ExeName=Vardo_Scan.exe            the product's program, relative to the install folder
//   EntryKey=VardoScan                its key under ...\CurrentVersion\Uninstall
//   Shortcut=C:\...\Vardo Scan.lnk    the desktop shortcut's full path; empty when none was made
//   CreatedAbove=2                    folders the install made from the install folder upwards
//   Folder=dados\sub                  each subfolder the install made, relative, deepest first
//   File=dados\sub\x.dat              each file the install wrote, relative, as the archive names it
//   End                               the record is whole
// Paths inside the install folder are relative and stay inside it: a record that names "..", a
// drive, a device or a character Windows forbids is damaged, like one cut short or out of order.
#pragma once
#include <string>
#include <vector>

#include "archive/FileSystem.h"
#include "framework/SysUtils.h"

constexpr char kUninstallerFileName[] = "Desinstalar.exe";  // the uninstaller, in the install folder
constexpr char kRecordFileName[] = "Desinstalar.dat";       // the record, beside it

struct InstallRecord {
    std::string displayName;
    std::string windowTitle;
    std::string exeName;
    std::string entryKey;
    std::string shortcut;
    // 0: the install folder was there before; 1: the install made it; 2: its parent too (the
    // maker's folder); and so on.
    int createdAbove = 0;
    std::vector<std::string> folders;  // relative to the install folder, deepest first
    std::vector<std::string> files;    // relative to the install folder, '\' between folders
};

// A record that cannot be read or written: Message() names the file, the line and what is wrong.
class EInstallRecordError : public Exception { using Exception::Exception; };

// The record's text. Throws EInstallRecordError when the record holds what the reader would refuse,
// so that whatever is written reads back.
std::string FormatInstallRecord(const InstallRecord& record);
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
// The folder path leads into ("a\b" for "a\b\c.txt"), empty for a name without a folder.
std::string ParentOf(const std::string& path);
// The folders ordered deepest first (stable), so that a folder is emptied of its subfolders first.
std::vector<std::string> DeepestFirst(std::vector<std::string> folders);
// Whether two relative paths name the same file on Windows (see above).
bool SameWindowsPath(const std::string& a, const std::string& b);

// For the installer, before it makes folders and restores: how many folders, from installFolder
// upwards, do not exist yet (the record's CreatedAbove once they are made), and which subfolders
// that the files need (relative, '\' separated) do not exist yet, deepest first.
int MissingFolderLevels(const std::string& installFolder, FileSystem& fs = HostFileSystem());
std::vector<std::string> MissingSubfolders(const std::string& installFolder, const std::vector<std::string>& files,
                                           FileSystem& fs = HostFileSystem());
