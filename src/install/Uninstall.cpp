// The removal of an install: exactly the files and folders its record names, nothing a user added.
#include "install/Uninstall.h"

#include <algorithm>

namespace {

// A recorded name (code page 1252, as the archive stores it) below the install folder, as the host names it.
std::string Join(FileSystem& fs, const std::string& folder, const std::string& relative) {
    return folder + "\\" + fs.FromArchiveName(relative);
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameWindowsPath(n, name); });
}

bool IsOurs(const std::string& name) {
    return SameWindowsPath(name, kUninstallerFileName) || SameWindowsPath(name, kRecordFileName);
}

// Removes a file now or, when it is in use, at the next restart.
enum class Removal { now, atRestart, failed };
Removal RemoveFileOrAtRestart(FileSystem& fs, const std::string& path, std::string& why) {
    if (fs.RemoveFile(path) || !fs.FileExists(path)) return Removal::now;
    why = LastSystemError();
    return fs.RemoveAtRestart(path) ? Removal::atRestart : Removal::failed;
}

// Everything below folder (relative to the install folder, prefix included), for the report.
void CollectBelow(FileSystem& fs, const std::string& installFolder, const std::string& prefix,
                  std::vector<std::string>& out) {
    std::vector<std::string> names;
    if (!fs.ListFolder(prefix.empty() ? installFolder : installFolder + "\\" + prefix, names)) return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string relative = prefix.empty() ? name : prefix + "\\" + name;
        if (prefix.empty() && IsOurs(name)) continue;
        if (fs.FolderExists(installFolder + "\\" + relative))
            CollectBelow(fs, installFolder, relative, out);
        else
            out.push_back(relative);
    }
}

}  // namespace

UninstallReport RemoveInstalledFiles(const std::string& installFolder, const InstallRecord& record, FileSystem& fs) {
    UninstallReport report;
    for (const RecordedFile& entry : record.files) {
        const std::string& file = entry.path;
        // The uninstaller and its record go last, when all else has gone well.
        if (IsOurs(file)) continue;
        std::string why;
        switch (RemoveFileOrAtRestart(fs, Join(fs, installFolder, file), why)) {
        case Removal::now: report.removed.push_back(file); break;
        case Removal::atRestart: report.atRestart.push_back(file); break;
        case Removal::failed: report.failed.push_back({file, why}); break;
        }
    }
    // Deepest first whatever the record's order, so that a folder's subfolders go before it.
    for (const std::string& folder : DeepestFirst(record.folders)) {
        const std::string path = Join(fs, installFolder, folder);
        if (!fs.FolderExists(path) || fs.RemoveFolder(path)) continue;
        // A folder that holds only files waiting for the restart goes after them.
        std::vector<std::string> left;
        CollectBelow(fs, installFolder, fs.FromArchiveName(folder), left);
        const bool onlyWaiting =
            std::all_of(left.begin(), left.end(), [&](const std::string& f) { return Listed(report.atRestart, f); });
        if (!(onlyWaiting && fs.RemoveAtRestart(path))) report.keptFolders.push_back(path);
    }
    if (!record.shortcut.empty() && !fs.RemoveFile(record.shortcut) && fs.FileExists(record.shortcut))
        report.shortcutRemoved = false;
    return report;
}

bool RemoveRecordAndSelf(const std::string& installFolder, const InstallRecord& record, UninstallReport& report,
                         FileSystem& fs) {
    const std::string recordPath = Join(fs, installFolder, kRecordFileName);
    if (!fs.RemoveFile(recordPath) && fs.FileExists(recordPath)) return false;
    const std::string self = Join(fs, installFolder, kUninstallerFileName);
    bool selfWaits = false;
    if (!fs.RemoveFile(self) && fs.FileExists(self)) selfWaits = fs.RemoveAtRestart(self);

    std::vector<std::string> other;
    CollectBelow(fs, installFolder, "", other);
    // Files waiting for the restart and files that could not go are the install's; the rest was added.
    std::vector<std::string> stayed = report.atRestart;
    for (const auto& f : report.failed) stayed.push_back(f.file);
    other.erase(std::remove_if(other.begin(), other.end(), [&](const std::string& f) { return Listed(stayed, f); }),
                other.end());
    report.otherFiles = other;

    // Up from the install folder, as far as the install made folders. A folder held only by what waits
    // for the restart goes after it; anything else keeps it for good, and the folders above it too.
    bool belowWaits = false;
    std::string child;
    std::string folder = installFolder;
    for (int level = 0; level < record.createdAbove && folder.size() > 3; ++level) {
        const std::string parent = ParentOf(folder);
        if (fs.RemoveFolder(folder) || !fs.FolderExists(folder)) {
            belowWaits = false;
        } else {
            bool onlyWaiting;
            if (level == 0) {
                onlyWaiting = other.empty() && (selfWaits || !report.atRestart.empty());
            } else {
                std::vector<std::string> names;
                onlyWaiting = belowWaits && fs.ListFolder(folder, names) && names.size() == 1 &&
                              SameWindowsPath(folder + "\\" + names[0], child);
            }
            if (!onlyWaiting || !fs.RemoveAtRestart(folder)) {
                if (level == 0) report.keptFolders.push_back(folder);
                break;
            }
            belowWaits = true;
        }
        child = folder;
        folder = parent;
    }
    return true;
}
