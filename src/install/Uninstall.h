// The removal of an install: exactly the files and folders its record names, nothing a user added
// (portable; the uninstaller's work apart from windows, processes and the registry).
//
// What the removal never touches:
// - a link: a symbolic link, a junction or any other reparse point is one entry, never descended and
//   never removed (the install makes none, so every link is a user's); a recorded path whose folder
//   inside the install folder is a link is left alone, for it leads out of the install folder;
// - a recorded file that is not as the install wrote it (another size or SHA-256, or no plain file),
//   or whose content the record does not know (a version-1 record): it is the user's now, and named;
// - a shortcut that does not lead into the install folder, and folders above the install folder
//   beyond what the record says the install made and its path allows.
// What it leaves for the system to remove at the next restart, and nothing else, and only when the
// install folder is the administrators' alone (elsewhere it stays, named among the failures):
// - a recorded file, unchanged, that is in use, and a folder the install made that holds only such;
// - the running uninstaller, then the install folder and the folders above it that the install made,
//   each only when nothing but what waits for the restart is in it.
#pragma once
#include <string>
#include <vector>

#include "archive/FileSystem.h"
#include "install/InstallRecord.h"

struct UninstallReport {
    std::vector<std::string> removed;    // recorded files removed now (or already gone)
    std::vector<std::string> atRestart;  // recorded files in use: removed when the system next starts
    struct Failure {
        std::string file, why;
    };
    std::vector<Failure> failed;         // recorded files that stay, with the system's reason
    // Recorded files that are no longer as the install wrote them, or whose content the record does
    // not know: the user's, kept, and no failure.
    std::vector<std::string> changed;
    // Folders the install made that stay (full paths), and what is in them that the install did not
    // write (paths relative to the install folder): a user's files, and links as themselves.
    std::vector<std::string> keptFolders;
    std::vector<std::string> otherFiles;
    // removed: also when none was recorded or it was gone; notOurs: it no longer leads into the
    // install folder, and is left alone; stays: it could not be read or removed.
    enum class Shortcut { removed, notOurs, stays };
    Shortcut shortcut = Shortcut::removed;           // the desktop's
    Shortcut startMenuShortcut = Shortcut::removed;  // the Start menu's

    bool AShortcutStays() const { return shortcut == Shortcut::stays || startMenuShortcut == Shortcut::stays; }
    // Everything the install wrote is gone, except the running uninstaller itself and what the user
    // has made his own.
    bool Complete() const { return atRestart.empty() && failed.empty() && !AShortcutStays(); }
};

// What the list of installed programs holds under the record's EntryKey, as the uninstaller read it.
struct ListedInstall {
    bool exists = false;
    std::string installLocation;
};

// Why an uninstaller running from runningFolder (its own folder, a full path with its long names) may
// not act on the record found beside it; empty when it may. It may only when the record is this
// folder's: a version-2 record's InstallFolder is runningFolder, its EntryKey is its Id (or, as
// installers wrote it before the key was the id, the install folder's last name), and the list
// holds that entry with runningFolder as its InstallLocation; a version-1 record, which names neither
// id nor folder, only when its EntryKey is runningFolder's last name and the entry's InstallLocation
// is runningFolder. Paths and keys compare as Windows compares them. runningFolder must be a plain
// folder, no link.
std::string WhyNotOwnInstall(const InstallRecord& record, const std::string& runningFolder, const ListedInstall& entry,
                             FileSystem& fs = HostFileSystem());

// Removes the files of the record from installFolder that are unchanged since the install (a file in
// use at the next restart): each is opened once, compared and removed through that one opening, so
// that what goes is what was compared, whatever is renamed or linked on its way meanwhile. Then the subfolders it made when they are empty, and each recorded shortcut (the desktop's, the
// Start menu's) when it leads into the install folder. The uninstaller and the record are left for RemoveRecordAndSelf. A
// file that is neither removed nor arranged for removal, or cannot be read to be compared, goes to
// failed.
UninstallReport RemoveInstalledFiles(const std::string& installFolder, const InstallRecord& record,
                                     FileSystem& fs = HostFileSystem());

// The last step, once the rest is done: removes the record and the uninstaller (running, so at the
// next restart where the system keeps it), then the install folder and the folders above it that the
// install made, each if nothing else is in it (if only the uninstaller is, at the next restart, after
// it). The folders above go at most up to the one right below the drive's root (Program Files),
// never that one. Adds what stays in the install folder to the report. False when the record cannot
// be removed.
bool RemoveRecordAndSelf(const std::string& installFolder, const InstallRecord& record, UninstallReport& report,
                         FileSystem& fs = HostFileSystem());
