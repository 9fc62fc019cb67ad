// What the install session asks of Windows, answered through the installer window's own components.
#include "InstallerSystem.h"

#include <windows.h>
#include <shlobj.h>

#include "InstallRecording.h"
#include "archive/RestoreEngine.h"
#include "framework/Application.h"
#include "framework/WideText.h"
#include "install/InstallRecord.h"
#include "payload/CompressStream.h"
#include "payload/FileSrc.h"
#include "system/FastShellLink.h"
#include "system/PendingRemovals.h"
#include "system/UninstallEntry.h"

InstallerSystem::InstallerSystem(InstallScope scope, TFileSource& payload, TBackupFile& restore,
                                 TFastShellLink& shortcut, std::function<void(int)> onProgress)
    : scope_(scope), payload_(payload), restore_(restore), shortcut_(shortcut), onProgress_(std::move(onProgress)) {}

InstallerSystem::~InstallerSystem() = default;

// Program Files is known to the system as FOLDERID_ProgramFiles. A 32-bit program on a 64-bit
// Windows gets the 32-bit programs' folder ("Program Files (x86)") under that same id; the folder's
// value in the registry is only what the system once wrote there, and anyone who changes or removes
// it would steer the install, so it is never read. The machine's folders come from no value of the
// current user's (HKCU, the environment): the install that uses them holds the administrator's
// rights. A user's install takes that user's own known folders, which the user may move anywhere:
// it runs with that user's rights alone, so a folder he chose can only give him what he could
// write himself.
namespace {
// The known folder's path in the code page; empty when the system names none, or not in the code page.
std::string KnownFolder(const KNOWNFOLDERID& id, DWORD flags) {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, flags, nullptr, &path)) && path) {
        bool lossy = false;
        const std::string named = ToCodePage(CP_ACP, path, &lossy);
        if (!lossy) folder = named;
    }
    CoTaskMemFree(path);
    return folder;
}
}  // namespace

std::string FolderOfScope(InstallScope scope, ScopeFolder kind) {
    const bool machine = scope == InstallScope::Machine;
    if (kind == ScopeFolder::Programs && !machine) {
        // A user's programs folder does not exist until a first program goes there: it is made, with
        // the list of the profile it is in, as every folder of the profile. A system that does not
        // know the id (Wine) has it where Windows puts it by default, in the user's local folder.
        const std::string named = KnownFolder(FOLDERID_UserProgramFiles, KF_FLAG_CREATE);
        const std::string local = named.empty() ? KnownFolder(FOLDERID_LocalAppData, 0) : std::string();
        return !named.empty() ? named : local.empty() ? std::string() : local + "\\Programs";
    }
    const KNOWNFOLDERID& id = kind == ScopeFolder::Programs ? FOLDERID_ProgramFiles
                              : kind == ScopeFolder::Desktop ? (machine ? FOLDERID_PublicDesktop : FOLDERID_Desktop)
                                                             : (machine ? FOLDERID_CommonPrograms : FOLDERID_Programs);
    return KnownFolder(id, 0);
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

// The list of scope in view: the user's has one view.
bool PlaceOf(InstallScope scope, EntryView view, ListPlace& place) {
    if (scope == InstallScope::User) return place = ListPlace::User, view == EntryView::Own;
    place = view == EntryView::Own ? ListPlace::Machine : ListPlace::MachineOtherWidth;
    return true;
}

std::string ListedFolderOf(InstallScope scope, const std::string& key, EntryView view) {
    ListPlace place;
    std::string listed;
    return PlaceOf(scope, view, place) && ReadUninstallLocation(key, listed, place) ? listed : std::string();
}
}  // namespace

std::string InstalledFolderOf(InstallScope scope, const ProductConstants& product) {
    // As the session finds it: its own view first, then the other width's.
    for (EntryView view : {EntryView::Own, EntryView::Other}) {
        const std::string installed = InstalledFolder(ListedFolderOf(scope, product.id, view), HostFileSystem());
        if (!installed.empty()) return installed;
    }
    return std::string();
}

std::string DefaultInstallFolder(InstallScope scope, const ProductConstants& product) {
    const std::string installed = InstalledFolderOf(scope, product);
    return ChooseInstallFolder(std::string(), installed, installed.empty() ? FolderOfScope(scope, ScopeFolder::Programs) : "",
                               product, HostFileSystem());
}

ScopeDecision ScopeOfRun(const ProductConstants& product, ScopeSwitch asked, bool elevated) {
    // Where it is installed matters only where the product allows both.
    const bool either = product.scope == ScopeSetting::Both;
    return DecideScope(product.scope, asked, either && !InstalledFolderOf(InstallScope::Machine, product).empty(),
                       either && !InstalledFolderOf(InstallScope::User, product).empty(), elevated);
}

std::string InstallerSystem::ProgramFilesFolder() { return FolderOfScope(scope_, ScopeFolder::Programs); }

std::string InstallerSystem::ListedFolder(const std::string& key, EntryView view) {
    return ListedFolderOf(scope_, key, view);
}

bool InstallerSystem::ListPayload(const std::string& payloadFolder, PayloadContents& contents) {
    // What the installer carries, as it lies in the resource: the archive, or the solid value that
    // holds it (each of whose streams decodes it afresh). The hash covers these bytes.
    TMemoryView* bytes = payload_.Carried();
    if (!bytes) return false;
    try {
        contents = ::ListPayload(payload_.OpenData(), payloadFolder);
        contents.solid = IsSolidValueAt(*bytes);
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
    // never the whole archive in memory. Its bytes are proved by the payload's hash (PayloadWhole),
    // which the switch waits for, so the stream's own check would only slow the decoder.
    const std::unique_ptr<TStream> stream = payload_.OpenData(SolidCheck::Carrier);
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

// An install for the machine puts its shortcuts where every user of it finds them: the public
// desktop and the common Programs folder of the Start menu; an install for one user, in that user's
// own. This is the one place that says which shell folders an install's shortcuts go into.
void InstallerSystem::ShortcutsGoTo(ShortcutPlace place) {
    const bool machine = scope_ == InstallScope::Machine;
    shortcut_.CreateIn().ShellFolder = place == ShortcutPlace::Desktop ? (machine ? sfCommonDesktop : sfDesktop)
                                                                       : (machine ? sfCommonPrograms : sfProgramsMenu);
}

std::string InstallerSystem::ShortcutPath(ShortcutPlace place, const std::string& name) {
    // Where a shortcut would go now, not the writer's LinkFileName: after a first shortcut is saved,
    // that names the saved one, whatever place the next is for.
    ShortcutsGoTo(place);
    shortcut_.LinkName = name;
    const std::string folder = shortcut_.FolderPath();
    return folder.empty() ? std::string() : folder + "\\" + name + ".lnk";
}

bool InstallerSystem::WriteShortcut(ShortcutPlace place, const std::string& path, const std::string& target,
                                    const std::string& folder, std::string& why) {
    try {
        // The name whose path the session was given, in the shortcut writer's folder of that place,
        // looked up anew: a path elsewhere is not written at all.
        const size_t slash = path.find_last_of('\\');
        const std::string name = path.substr(slash + 1, path.size() - slash - 1 - 4);
        if (slash == std::string::npos || !SameWindowsPath(ShortcutPath(place, name), path)) {
            why = place == ShortcutPlace::Desktop ? "n\xe3o fica na \xe1rea de trabalho" : "n\xe3o fica no menu Iniciar";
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

bool InstallerSystem::WriteEntry(const ListEntry& entry, EntryView view, std::string& why) {
    ListPlace place;
    if (!PlaceOf(scope_, view, place)) return why = "a lista de programas do usu\xe1rio tem uma s\xf3 vista", false;
    try {
        WriteUninstallEntry({entry.key, entry.displayName, entry.displayVersion, entry.publisher, entry.installLocation,
                             entry.displayIcon, EstimatedSizeKiB(entry.size), entry.uninstaller, entry.urlInfoAbout,
                             entry.helpLink},
                            place);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

bool InstallerSystem::DeleteEntry(const std::string& key, EntryView view) {
    ListPlace place;
    return !PlaceOf(scope_, view, place) || DeleteUninstallEntry(key, place);
}

void InstallerSystem::WithdrawPendingRemovals(const std::string& folder) { ::WithdrawPendingRemovals(folder); }
