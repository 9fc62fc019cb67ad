// TFastShellLink: writes one shortcut (.lnk) into a folder of the shell: the user's or every user's.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "framework/Components.h"

// sfCommonDesktop is the desktop every user of the machine sees (the public desktop); sfCommonPrograms
// the Programs folder of every user's Start menu.
enum TFastShellFolder : uint8_t {
    sfDesktop, sfStartMenu, sfProgramsMenu, sfStartup, sfMyDocuments, sfCommonDesktop, sfCommonPrograms
};
enum TRunAs : uint8_t { raNormal, raMinimized, raMaximized };

// A shell folder's name, as messages give it.
const char* ShellFolderValueName(TFastShellFolder folder);
// A shell folder's path, from the system's known-folder service; empty when it has none. Never from
// the "Shell Folders" values under HKCU, which the user writes: a program with the administrator's
// rights would otherwise write wherever the user points it.
std::wstring KnownShellFolder(TFastShellFolder folder);
// Where the shortcuts of every TFastShellLink look shell folders up; null puts back KnownShellFolder.
// For tests, which must not write into the real folders.
void SetShellFolderLookup(std::function<std::wstring(TFastShellFolder)> lookup);
// The show command a shortcut stores for a window state.
int ShowCommandOf(TRunAs runAs);

// Raised when the shell link object cannot be made or lacks IShellLinkA or IPersistFile.
class EShellLinkError : public Exception { using Exception::Exception; };

// Where the shortcut goes.
class TCreateIn : public TPersistent {
public:
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    bool CreatePath = false;  // create the folders of the path before saving
    TFastShellFolder ShellFolder = sfDesktop;
    const std::string& Subfolder() const { return subfolder_; }
    // Stored glued to the shell folder's path: "\" alone becomes empty, and a missing trailing
    // backslash is added; a subfolder inside the shell folder is written with a leading one ("\Tools").
    void SetSubfolder(const std::string& value);

private:
    std::string subfolder_;
};

class TFastShellLink : public TComponent {
public:
    explicit TFastShellLink(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    TCreateIn& CreateIn() { return createIn_; }
    std::string LinkName = "My New ShellLink";  // file name without ".lnk"
    std::string LinkTarget;
    std::string ParamString;
    std::string WorkingDirectory;
    TRunAs RunAs = raNormal;

    // The folder the shortcut goes into: the shell folder's path followed by Subfolder; empty when
    // the shell folder has no path.
    std::string FolderPath() const;
    // The file the last CreateLink saved; before any was saved, where one would go now.
    std::string LinkFileName() const;

    // Writes the shortcut. COM must be initialised on this thread. Raises EShellLinkError (with the
    // result code) when the shell link object is unusable; returns whether the file was saved.
    // Nothing is written when the shell folder has no path: a shortcut meant for the desktop must
    // not land in the drive's root or in the current directory instead. The folder is looked up
    // once: the file saved is the one LinkFileName names afterwards. The shortcut is saved beside it
    // (".lnk.~novo"), put on the disk and renamed over it: a cut leaves the old one or the new one.
    bool CreateLink();

private:
    std::wstring FolderPathW() const;
    TCreateIn createIn_;
    std::string saved_;  // the file the last CreateLink wrote
};
