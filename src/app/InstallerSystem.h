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
    // onProgress, when given, is told the restore's percentage each time it changes.
    InstallerSystem(TFileSource& payload, TBackupFile& restore, TFastShellLink& shortcut,
                    std::function<void(int)> onProgress = nullptr);
    ~InstallerSystem() override;

    std::string ProgramFilesFolder() override;
    std::string ListedFolder(const std::string& key) override;
    bool ListPayload(const std::string& payloadFolder, PayloadContents& contents) override;
    bool PayloadWhole() override;
    bool Restore(FileSystem& staging, std::string& failedFile, std::string& why) override;
    bool Uninstaller(std::vector<uint8_t>& bytes, std::string& why) override;
    std::string ShortcutPath(const std::string& name) override;
    bool WriteShortcut(const std::string& path, const std::string& target, const std::string& folder,
                       std::string& why) override;
    bool WriteEntry(const ListEntry& entry, std::string& why) override;
    bool DeleteEntry(const std::string& key) override;
    void WithdrawPendingRemovals(const std::string& folder) override;

private:
    TFileSource& payload_;
    TBackupFile& restore_;
    TFastShellLink& shortcut_;
    std::function<void(int)> onProgress_;
    // The payload's hash, worked out on the other core while the files are staged.
    Thread hashing_;
    bool hashedWhole_ = false;
};

// The Program Files folder (for a 32-bit program on a 64-bit Windows, the 32-bit programs' one),
// from the system's known-folders service, never from a value in the registry; empty when the system
// has none or it cannot be written in the code page.
std::string ProgramFilesFolder();
// Where a run that names no folder installs (ChooseInstallFolder, with this machine's answers).
std::string DefaultInstallFolder(const ProductConstants& product);
