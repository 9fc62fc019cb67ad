// What the install session asks of Windows, answered through the installer window's own components:
// the payload (FILAPACOTE), the restore engine (bac), the shortcut writer (fastshell), the registry's
// list of installed programs and the known folders.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Threads.h"
#include "install/InstallSession.h"

class TBackupFile;
class TFastShellLink;
class TFileSource;

class InstallerSystem : public InstallSystem {
public:
    // scope: whose folders, list and desktop the answers are. onProgress, when given, is told the
    // restore's percentage each time it changes.
    InstallerSystem(InstallScope scope, TFileSource& payload, TBackupFile& restore, TFastShellLink& shortcut,
                    std::function<void(int)> onProgress = nullptr);
    ~InstallerSystem() override;

    std::string ProgramFilesFolder() override;
    std::string ListedFolder(const std::string& key, EntryView view) override;
    bool ListPayload(const std::string& payloadFolder, PayloadContents& contents) override;
    bool PayloadWhole() override;
    bool Restore(FileSystem& staging, std::string& failedFile, std::string& why) override;
    bool Uninstaller(std::vector<uint8_t>& bytes, std::string& why) override;
    std::string ShortcutPath(ShortcutPlace place, const std::string& name) override;
    bool WriteShortcut(ShortcutPlace place, const std::string& path, const std::string& target,
                       const std::string& folder, std::string& why) override;
    bool WriteEntry(const ListEntry& entry, EntryView view, std::string& why) override;
    bool DeleteEntry(const std::string& key, EntryView view) override;
    void WithdrawPendingRemovals(const std::string& folder) override;

private:
    // Points the shortcut writer at the shell folder of place, for the install's scope.
    void ShortcutsGoTo(ShortcutPlace place);

    InstallScope scope_;
    TFileSource& payload_;
    TBackupFile& restore_;
    TFastShellLink& shortcut_;
    std::function<void(int)> onProgress_;
    // The payload's hash, worked out on the other core while the files are staged.
    Thread hashing_;
    bool hashedWhole_ = false;
};

// The folders of a scope, in the one place that says which is whose: the machine's are common to
// every user (Program Files, the public desktop, the common Programs folder of the Start menu), a
// user's are that user's own.
enum class ScopeFolder { Programs, Desktop, StartMenuPrograms };
// The folder, from the system's known-folders service, never from a value in the registry (for a
// 32-bit program on a 64-bit Windows, Program Files is the 32-bit programs' one); empty when the
// system has none or it cannot be written in the code page.
std::string FolderOfScope(InstallScope scope, ScopeFolder folder);
// Where the product is installed in scope, by the list that names it (in either view of the
// machine's) and the record in that folder; empty when it is not.
std::string InstalledFolderOf(InstallScope scope, const ProductConstants& product);
// Where a run of scope that names no folder installs (ChooseInstallFolder, with this machine's answers).
std::string DefaultInstallFolder(InstallScope scope, const ProductConstants& product);
// Whom a run installs for (DecideScope, with what this machine holds); the elevated copy is always
// the machine's.
ScopeDecision ScopeOfRun(const ProductConstants& product, ScopeSwitch asked, bool elevated);
