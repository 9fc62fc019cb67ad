// TFastShellLink: writes one shortcut (.lnk) into a folder of the current user's shell.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/Components.h"

enum TFastShellFolder : uint8_t { sfDesktop, sfStartMenu, sfProgramsMenu, sfStartup, sfMyDocuments };
enum TRunAs : uint8_t { raNormal, raMinimized, raMaximized };

// The value under HKCU "...\Explorer\Shell Folders" that gives a shell folder's path.
const char* ShellFolderValueName(TFastShellFolder folder);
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

    // The folder the shortcut goes into: the shell folder's path from the registry followed by
    // Subfolder; empty when that path cannot be read.
    std::string FolderPath() const;
    // The full file name the shortcut is saved under.
    std::string LinkFileName() const;

    // Writes the shortcut. COM must be initialised on this thread. Raises EShellLinkError (with the
    // result code) when the shell link object is unusable; returns whether the file was saved.
    // Nothing is written when the shell folder's path cannot be read: a shortcut meant for the
    // desktop must not land in the drive's root or in the current directory instead.
    bool CreateLink();

private:
    TCreateIn createIn_;
};
