// The removal of an install: exactly the files and folders its record names, nothing a user added
// (portable; the uninstaller's work apart from windows, processes and the registry).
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
    // Folders the install made that stay (full paths), and what is in them that the install did not
    // write (paths relative to the install folder): a user's files.
    std::vector<std::string> keptFolders;
    std::vector<std::string> otherFiles;
    bool shortcutRemoved = true;         // false when the recorded shortcut is there and stays

    // Everything the install wrote is gone, except the running uninstaller itself.
    bool Complete() const { return atRestart.empty() && failed.empty() && shortcutRemoved; }
};

// Removes the files of the record from installFolder (a file in use at the next restart), then the
// subfolders it made when they are empty, and the shortcut. The uninstaller and the record are left
// for RemoveRecordAndSelf. A file that is neither removed nor arranged for removal goes to failed.
UninstallReport RemoveInstalledFiles(const std::string& installFolder, const InstallRecord& record,
                                     FileSystem& fs = HostFileSystem());

// The last step, once the rest is done: removes the record and the uninstaller (running, so at the
// next restart where the system keeps it), then the install folder and the folders above it that the
// install made, each if nothing else is in it (if only the uninstaller is, at the next restart, after
// it). Adds what stays in the install folder to the report. False when the record cannot be removed.
bool RemoveRecordAndSelf(const std::string& installFolder, const InstallRecord& record, UninstallReport& report,
                         FileSystem& fs = HostFileSystem());
