// What the install session asks of Windows, answered through the installer window's own components.
#include "InstallerSystem.h"

#include <windows.h>
#include <shlobj.h>

#include "InstallRecording.h"
#include "archive/RestoreEngine.h"
#include "framework/Application.h"
#include "framework/WideText.h"
#include "install/InstallRecord.h"
#include "payload/FileSrc.h"
#include "system/FastShellLink.h"
#include "system/PendingRemovals.h"
#include "system/UninstallEntry.h"

InstallerSystem::InstallerSystem(TFileSource& payload, TBackupFile& restore, TFastShellLink& shortcut,
                                 std::function<void(int)> onProgress)
    : payload_(payload), restore_(restore), shortcut_(shortcut), onProgress_(std::move(onProgress)) {}

InstallerSystem::~InstallerSystem() = default;

// The folder: Program Files, known to the system as FOLDERID_ProgramFiles. A 32-bit program on a
// 64-bit Windows gets the 32-bit programs' folder ("Program Files (x86)") under that same id; the
// folder's value in the registry is only what the system once wrote there, and anyone who changes
// or removes it would steer the install, so it is never read.
std::string ProgramFilesFolder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path)) && path) {
        bool lossy = false;
        const std::string named = ToCodePage(CP_ACP, path, &lossy);
        if (!lossy) folder = named;
    }
    CoTaskMemFree(path);
    return folder;
}

namespace {
std::string ListedFolderOf(const std::string& key) {
    std::string listed;
    return ReadUninstallLocation(key, listed) ? listed : std::string();
}
}  // namespace

std::string DefaultInstallFolder(const ProductConstants& product) {
    return ChooseInstallFolder(std::string(), ListedFolderOf(product.id), ProgramFilesFolder(), product, HostFileSystem());
}

std::string InstallerSystem::ProgramFilesFolder() { return ::ProgramFilesFolder(); }

std::string InstallerSystem::ListedFolder(const std::string& key) { return ListedFolderOf(key); }

bool InstallerSystem::ListPayload(const std::string& payloadFolder, PayloadContents& contents) {
    // What the installer carries, as it lies in the resource: the archive, or the solid value that
    // holds it (each of whose streams decodes it afresh). The hash covers these bytes.
    TMemoryView* bytes = payload_.Carried();
    if (!bytes) return false;
    try {
        contents = ::ListPayload(payload_.OpenData(), payloadFolder);
    } catch (const std::exception&) {
        return false;
    }
    // The payload's hash is checked on another core while the files are staged (and a solid
    // payload decoded on a third).
    hashing_ = Thread([this, bytes] {
        try {
            hashedWhole_ = PayloadIsWhole(bytes->Memory(), size_t(bytes->Size()));
        } catch (const std::exception&) {
            // No memory for the hash: nothing proves the payload whole.
        }
    });
    return true;
}

bool InstallerSystem::PayloadWhole() {
    if (hashing_.joinable()) hashing_.join();
    return hashedWhole_;
}

bool InstallerSystem::Restore(FileSystem& staging, std::string& failedFile, std::string& why) {
    // The window repaints meanwhile, but none of its timers or clicks runs in the middle of it.
    const TApplication::PaintOnly paintOnly;
    int shown = -1;
    if (onProgress_)
        restore_.OnProgress.call = [&](TObject*, const std::string&, TPercentage percent, bool&) {
            if (percent == shown) return;
            shown = percent;
            onProgress_(percent);
        };
    restore_.SetRestoreFullPath(true);
    restore_.SetFileSystem(&staging);
    // A solid payload is decoded on a thread of its own as the restore reads it, a few pieces ahead:
    // never the whole archive in memory.
    const std::unique_ptr<TStream> stream = payload_.OpenData();
    const bool restored = restore_.RestoreFromStream(stream.get(), "c:\\");
    restore_.SetFileSystem(nullptr);
    restore_.OnProgress.call = nullptr;
    failedFile = restore_.FailedFile();
    why = restore_.ErrorDetail();
    // A damaged payload is the payload's fault whichever file it was being written to.
    const bool archiveFault = restore_.Fault() != sbk::RestoreFault::FileNotWritten &&
                              restore_.Fault() != sbk::RestoreFault::EntryRefused;
    if (!restored && (archiveFault || !PayloadWhole())) failedFile.clear();
    return restored;
}

bool InstallerSystem::Uninstaller(std::vector<uint8_t>& bytes, std::string& why) {
    try {
        bytes = UninstallerBytes();
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

std::string InstallerSystem::ShortcutPath(const std::string& name) {
    shortcut_.LinkName = name;
    return shortcut_.LinkFileName();
}

bool InstallerSystem::WriteShortcut(const std::string& path, const std::string& target, const std::string& folder,
                                    std::string& why) {
    try {
        // The name whose path the session was given, in the shortcut writer's folder, looked up anew:
        // a path elsewhere is not written at all.
        const size_t slash = path.find_last_of('\\');
        const std::string name = path.substr(slash + 1, path.size() - slash - 1 - 4);
        if (slash == std::string::npos || !SameWindowsPath(ShortcutPath(name), path)) {
            why = path + " is not on the desktop";
            return false;
        }
        shortcut_.LinkTarget = target;
        shortcut_.WorkingDirectory = folder;
        if (shortcut_.CreateLink() && SameWindowsPath(shortcut_.LinkFileName(), path)) return true;
        why = LastSystemError();
    } catch (const std::exception& e) {
        why = e.what();  // no shell link class: the product is installed all the same
    }
    return false;
}

bool InstallerSystem::WriteEntry(const ListEntry& entry, std::string& why) {
    try {
        WriteUninstallEntry({entry.key, entry.displayName, entry.displayVersion, entry.publisher, entry.installLocation,
                             entry.displayIcon, EstimatedSizeKiB(entry.size), entry.uninstaller});
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

bool InstallerSystem::DeleteEntry(const std::string& key) { return DeleteUninstallEntry(key); }

void InstallerSystem::WithdrawPendingRemovals(const std::string& folder) { ::WithdrawPendingRemovals(folder); }
