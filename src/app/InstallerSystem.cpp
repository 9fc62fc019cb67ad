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
// Why the restore stopped, in the installer's words around the system's own (the restore engine's
// detail is the archive tools' English). payloadFault: the payload is to blame, whatever the file.
std::string RestoreReason(const TBackupFile& restore, bool payloadFault) {
    using sbk::RestoreFault;
    if (!payloadFault) {
        if (!restore.Reason().empty()) return restore.Reason();
        return restore.Fault() == RestoreFault::EntryRefused
                   ? "o Windows n\xe3o aceita o seu nome, ou o de uma das suas pastas, como est\xe1"
                   : "n\xe3o p\xf4" "de ser gravado";
    }
    switch (restore.Fault()) {
    case RestoreFault::ArchiveCutShort:
        return "os dados do pacote acabam no meio de " + restore.FailedFile();
    case RestoreFault::BlockTooLong:
    case RestoreFault::BlockDamaged:
        return "um bloco comprimido do pacote est\xe1 danificado, em " + restore.FailedFile();
    case RestoreFault::None:
        return "o pacote n\xe3o p\xf4" "de ser lido at\xe9 o fim";
    default:
        return "o seu conte\xfa" "do n\xe3o \xe9 aquele com que o instalador foi feito";
    }
}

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
    data_ = payload_.OpenData();
    auto* bytes = dynamic_cast<TMemoryView*>(data_.get());
    if (!bytes) return false;
    try {
        contents = ::ListPayload(payload_.OpenData(), payloadFolder);
    } catch (const std::exception&) {
        return false;
    }
    // The payload's hash is checked on the other core while the files are staged.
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
    const std::unique_ptr<TStream> stream = payload_.OpenData();
    const bool restored = restore_.RestoreFromStream(stream.get(), "c:\\");
    restore_.SetFileSystem(nullptr);
    restore_.OnProgress.call = nullptr;
    failedFile = restore_.FailedFile();
    // A damaged payload is the payload's fault whichever file it was being written to.
    const bool archiveFault = restore_.Fault() != sbk::RestoreFault::FileNotWritten &&
                              restore_.Fault() != sbk::RestoreFault::EntryRefused;
    const bool payloadFault = !restored && (archiveFault || !PayloadWhole());
    if (payloadFault) failedFile.clear();
    why = restored ? std::string() : RestoreReason(restore_, payloadFault);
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
            why = "n\xe3o fica na \xe1rea de trabalho";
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
                             entry.displayIcon, EstimatedSizeKiB(entry.size), entry.uninstaller, entry.urlInfoAbout,
                             entry.helpLink});
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

bool InstallerSystem::DeleteEntry(const std::string& key) { return DeleteUninstallEntry(key); }

void InstallerSystem::WithdrawPendingRemovals(const std::string& folder) { ::WithdrawPendingRemovals(folder); }
