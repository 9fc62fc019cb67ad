// The removal of an install: exactly the files and folders its record names, nothing a user added.
#include "install/Uninstall.h"

#include <algorithm>
#include <climits>

#include "install/Sha256.h"
#include "install/Install.h"
#include "install/ShortcutTarget.h"

namespace {

using Kind = FileSystem::Kind;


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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string LastName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The kind of the first folder on the way from the install folder down to the folder that holds
// relative which is not a plain folder; Folder when all are. A path through a link leads out of the
// install folder, wherever the link points, and the removal does not take it.
Kind WayTo(FileSystem& fs, const std::string& installFolder, const std::string& relative) {
    const std::string native = fs.FromArchiveName(relative);
    for (size_t i = 0; i < native.size(); ++i) {
        if (!IsSeparator(native[i])) continue;
        const Kind kind = fs.KindOf(installFolder + "\\" + native.substr(0, i));
        if (kind != Kind::Folder) return kind;
    }
    return Kind::Folder;
}

// How many folders from `folder` upwards a removal may take: those between it and the folder right
// below the drive's root (Program Files), so that neither that one nor the root is ever removed.
int LevelsBelowTop(const std::string& folder) {
    int names = 0;
    size_t start = folder.size() > 1 && folder[1] == ':' ? 2 : 0;  // a drive is no folder name
    for (size_t i = start; i <= folder.size(); ++i) {
        if (i < folder.size() && !IsSeparator(folder[i])) continue;
        if (i > start) ++names;
        start = i + 1;
    }
    return std::max(0, names - 1);
}

// Everything below folder (relative to the install folder, prefix included), for the report. A link
// is one entry and is never descended: it may lead anywhere, or back into itself, as often as there
// are links.
void CollectBelow(FileSystem& fs, const std::string& installFolder, const std::string& prefix,
                  std::vector<std::string>& out) {
    const std::string folder = prefix.empty() ? installFolder : installFolder + "\\" + prefix;
    std::vector<std::string> names;
    if (fs.KindOf(folder) != Kind::Folder || !fs.ListFolder(folder, names)) return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string relative = prefix.empty() ? name : prefix + "\\" + name;
        if (prefix.empty() && IsOurs(name)) continue;
        if (fs.KindOf(installFolder + "\\" + relative) == Kind::Folder)
            CollectBelow(fs, installFolder, relative, out);
        else
            out.push_back(relative);
    }
}

// A recorded file that another program holds open cannot be opened to be removed: whether it is
// unchanged is read by its path, as far as the holder lets it be read. False, with the file named as
// changed or failed, when it is not.
bool UnchangedInUse(FileSystem& fs, const std::string& installFolder, const RecordedFile& entry,
                    UninstallReport& report) {
    try {
        const RecordedFile now = DescribeFile(installFolder, entry.path, fs);
        if (now.size == entry.size && now.sha256 == entry.sha256) return true;
        report.changed.push_back(entry.path);
    } catch (const Exception& e) {
        // Held so that it cannot even be read: nobody can say whether the user changed it.
        report.failed.push_back({entry.path, ReasonOf(e)});
    }
    return false;
}

// The system removes what waits for the restart by its path, whatever that path leads to by then:
// only where the install folder is the administrators' alone (guarded) does it lead where it does
// now. Elsewhere a user could make a folder on the way a link before the restart, and the file of
// that name there would go instead: nothing is left for the restart, it stays.
bool AtRestart(FileSystem& fs, bool guarded, const std::string& path) { return guarded && fs.RemoveAtRestart(path); }

// An unchanged recorded file in use is left for the system to remove by its path at the restart.
void LeaveForRestart(FileSystem& fs, bool guarded, const std::string& path, const std::string& file,
                     const std::string& why, UninstallReport& report) {
    if (AtRestart(fs, guarded, path))
        report.atRestart.push_back(file);
    else
        report.failed.push_back({file, why});
}

// What becomes of one recorded file: it goes only when it is still what the install wrote. The file
// is opened once, compared through that opening and removed through it: a folder on its way made a
// link after the comparison cannot turn the removal onto another file. A file that cannot be read
// is told apart from a changed one: the first still is the install's and makes the removal fail (to
// be run again), the second is the user's.
void RemoveRecordedFile(FileSystem& fs, bool guarded, const std::string& installFolder, const RecordedFile& entry,
                        UninstallReport& report) {
    using Opening = FileSystem::Opening;
    const std::string& file = entry.path;
    const std::string path = Join(fs, installFolder, file);
    const Kind way = WayTo(fs, installFolder, file);
    const Kind kind = way == Kind::Folder ? fs.KindOf(path) : Kind::None;
    if (kind == Kind::None) {
        // Gone, or its folder is gone or was made a link elsewhere: nothing of it is in the folder.
        report.removed.push_back(file);
        return;
    }
    if (kind != Kind::File || entry.size < 0 || entry.sha256.empty()) {
        report.changed.push_back(file);
        return;
    }
    FileSystem::OpenedToRemove opened = fs.OpenToRemove(installFolder, fs.FromArchiveName(file));
    switch (opened.result) {
        case Opening::Opened: break;
        case Opening::Gone: report.removed.push_back(file); return;
        // Made a link, or another name given to it, since the look above: the user's now.
        case Opening::Outside:
        case Opening::NotPlain: report.changed.push_back(file); return;
        case Opening::InUse:
            if (UnchangedInUse(fs, installFolder, entry, report)) LeaveForRestart(fs, guarded, path, file, opened.why, report);
            return;
        case Opening::Failed: report.failed.push_back({file, opened.why}); return;
    }
    switch (ContentOf(*opened.file, entry)) {
        case RecordedContent::recorded: break;
        case RecordedContent::other: report.changed.push_back(file); return;
        case RecordedContent::unreadable: report.failed.push_back({file, LastSystemError()}); return;
    }
    if (opened.file->Remove()) {
        report.removed.push_back(file);
        return;
    }
    // Refused while open: a running program's file. It was compared just now and nobody could
    // change it since.
    const std::string why = LastSystemError();
    opened.file.reset();
    LeaveForRestart(fs, guarded, path, file, why, report);
}

// The recorded shortcut goes only when it is a shortcut file that leads into the install folder: a
// record may name any file, and the desktop holds the user's own shortcuts. It is read and removed
// through one opening, like a recorded file.
UninstallReport::Shortcut RemoveShortcut(FileSystem& fs, const std::string& shortcut, const std::string& folder) {
    using Shortcut = UninstallReport::Shortcut;
    using Opening = FileSystem::Opening;
    constexpr int64_t kMaxShortcutSize = 1 << 20;  // a shortcut is a few KiB; a bound before reading
    const size_t cut = shortcut.find_last_of("\\/");
    if (cut == std::string::npos) return Shortcut::stays;
    FileSystem::OpenedToRemove opened = fs.OpenToRemove(shortcut.substr(0, cut), shortcut.substr(cut + 1));
    switch (opened.result) {
        case Opening::Opened: break;
        case Opening::Gone: return Shortcut::removed;
        // A link, a folder, or anything but a plain file of one name: the user's.
        case Opening::Outside:
        case Opening::NotPlain: return Shortcut::notOurs;
        case Opening::InUse:
        case Opening::Failed: return Shortcut::stays;
    }
    const int64_t size = opened.file->Size();
    if (size > kMaxShortcutSize) return Shortcut::notOurs;
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int64_t done = 0, n; done < size; done += n)
        if ((n = opened.file->Read(&bytes[static_cast<size_t>(done)], size - done)) <= 0) return Shortcut::stays;
    if (!PathInsideFolder(ShortcutLocalTarget(bytes), folder)) return Shortcut::notOurs;
    return opened.file->Remove() ? Shortcut::removed : Shortcut::stays;
}

}  // namespace

std::string WhyNotOwnInstall(const InstallRecord& record, const std::string& runningFolder, const ListedInstall& entry,
                             FileSystem& fs) {
    const bool version1 = record.installFolder.empty();
    if (!version1 && !SameWindowsPath(runningFolder, record.installFolder))
        return "ele est\xe1 em \"" + runningFolder + "\", mas o seu registro \xe9 da instala\xe7\xe3o em \"" +
               record.installFolder + "\"";
    const bool ownKey = version1 ? SameWindowsPath(record.entryKey, LastName(runningFolder))
                                 : SameWindowsPath(record.entryKey, record.id) ||
                                       SameWindowsPath(record.entryKey, LastName(record.installFolder));
    if (!ownKey) return "a entrada \"" + record.entryKey + "\" que o registro nomeia n\xe3o \xe9 a do produto";
    if (!entry.exists) return "a lista de programas instalados n\xe3o tem a entrada \"" + record.entryKey + "\"";
    if (!SameWindowsPath(entry.installLocation, runningFolder))
        return "a entrada \"" + record.entryKey + "\" da lista \xe9 da instala\xe7\xe3o em \"" + entry.installLocation +
               "\", n\xe3o da de \"" + runningFolder + "\"";
    if (fs.KindOf(runningFolder) != Kind::Folder) return "\"" + runningFolder + "\" n\xe3o \xe9 uma pasta, mas um link";
    return std::string();
}

UninstallReport RemoveInstalledFiles(const std::string& installFolder, const InstallRecord& record, FileSystem& fs) {
    UninstallReport report;
    const bool guarded = CheckGuarded(fs, installFolder).ok();
    for (const RecordedFile& entry : record.files) {
        // The uninstaller and its record go last, when all else has gone well.
        if (!IsOurs(entry.path)) RemoveRecordedFile(fs, guarded, installFolder, entry, report);
    }
    // Deepest first whatever the record's order, so that a folder's subfolders go before it.
    for (const std::string& folder : DeepestFirst(record.folders)) {
        const std::string path = Join(fs, installFolder, folder);
        // A link where the folder was, or on the way to it, is the user's: it stays, as a link.
        if (WayTo(fs, installFolder, folder) != Kind::Folder || fs.KindOf(path) != Kind::Folder || fs.RemoveFolder(path))
            continue;
        // A folder that holds only files waiting for the restart goes after them.
        std::vector<std::string> left;
        CollectBelow(fs, installFolder, fs.FromArchiveName(folder), left);
        const bool onlyWaiting =
            std::all_of(left.begin(), left.end(), [&](const std::string& f) { return Listed(report.atRestart, f); });
        if (!(onlyWaiting && AtRestart(fs, guarded, path))) report.keptFolders.push_back(path);
    }
    // A version-1 record names no folder: the uninstaller's own folder stands for it.
    const std::string windowsFolder = record.installFolder.empty() ? installFolder : record.installFolder;
    if (!record.shortcut.empty()) report.shortcut = RemoveShortcut(fs, record.shortcut, windowsFolder);
    if (!record.startMenuShortcut.empty())
        report.startMenuShortcut = RemoveShortcut(fs, record.startMenuShortcut, windowsFolder);
    return report;
}

bool RemoveRecordAndSelf(const std::string& installFolder, const InstallRecord& record, UninstallReport& report,
                         FileSystem& fs) {
    const std::string recordPath = Join(fs, installFolder, kRecordFileName);
    if (!fs.RemoveFile(recordPath) && fs.KindOf(recordPath) != Kind::None) return false;
    const std::string self = Join(fs, installFolder, kUninstallerFileName);
    const bool guarded = CheckGuarded(fs, installFolder).ok();
    bool selfWaits = false;
    if (!fs.RemoveFile(self) && fs.KindOf(self) == Kind::File) selfWaits = AtRestart(fs, guarded, self);

    std::vector<std::string> other;
    CollectBelow(fs, installFolder, "", other);
    // Files waiting for the restart, files that could not go and files the user changed are named
    // elsewhere; the rest was added.
    std::vector<std::string> named = report.atRestart;
    for (const auto& f : report.failed) named.push_back(f.file);
    named.insert(named.end(), report.changed.begin(), report.changed.end());
    other.erase(std::remove_if(other.begin(), other.end(), [&](const std::string& f) { return Listed(named, f); }),
                other.end());
    report.otherFiles = other;

    // Up from the install folder, as far as the install made folders and the path allows. A folder
    // held only by what waits for the restart goes after it; anything else keeps it for good, and the
    // folders above it too.
    const int levels = std::min({record.createdAbove, LevelsBelowTop(installFolder),
                                 record.installFolder.empty() ? INT_MAX : LevelsBelowTop(record.installFolder)});
    bool belowWaits = false;
    std::string child;
    std::string folder = installFolder;
    for (int level = 0; level < levels; ++level) {
        const std::string parent = ParentOf(folder);
        const Kind kind = fs.KindOf(folder);
        // A link stands where a folder the install made was: the user's, and so is what is above it.
        if (kind != Kind::Folder && kind != Kind::None) {
            if (level == 0) report.keptFolders.push_back(folder);
            break;
        }
        if (kind == Kind::None || fs.RemoveFolder(folder)) {
            belowWaits = false;
        } else {
            bool onlyWaiting;
            if (level == 0) {
                onlyWaiting = other.empty() && report.changed.empty() && (selfWaits || !report.atRestart.empty());
            } else {
                std::vector<std::string> names;
                onlyWaiting = belowWaits && fs.ListFolder(folder, names) && names.size() == 1 &&
                              SameWindowsPath(folder + "\\" + names[0], child);
            }
            if (!onlyWaiting || !AtRestart(fs, guarded, folder)) {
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
