// The few file-system operations the restore engine and the archive tools need, behind one interface.
//
// Paths are handed over as the archive spells them: backslashes separate folders on every platform
// (the POSIX side turns them into slashes; on Windows a slash separates folders as a backslash does).
// Tests replace the host implementation with one that fails chosen calls. An install lists and removes
// through it from several threads at once: an implementation takes calls from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/FolderAccess.h"
#include "framework/Streams.h"

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // True when path names an existing file (not a folder).
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool FolderExists(const std::string& path) = 0;
    // Creates one folder whose parent exists; false when it cannot (LastSystemError() says why).
    virtual bool CreateFolder(const std::string& path) = 0;
    // The last-write time of the file (not a folder) at path, in local time, packed as a stamp.
    // False when there is no such file.
    virtual bool FileStamp(const std::string& path, int32_t& stamp) = 0;
    // Sets only the last-write time of an open file to the stamp read as a local date-time.
    // False when the stamp is no valid date-time or the system refuses.
    virtual bool SetFileStamp(TStream& file, int32_t stamp) = 0;
    // Opens or creates a file with TFileStream's mode and sharing flags; throws EFOpenError or
    // EFCreateError naming the file and the system's reason.
    virtual std::unique_ptr<TStream> Open(const std::string& path, uint32_t mode) = 0;
    // The longest path the system takes for a file, in characters.
    virtual size_t MaxPathLength() const = 0;
    // A name from the archive (code page 1252) in the host's own encoding for names.
    virtual std::string FromArchiveName(const std::string& name) const { return name; }

    // What an install record and the uninstaller need beyond the restore. A file system that cannot
    // do them (the test doubles of the restore) says false.
    // Removes a file (not a folder); false when it cannot (LastSystemError() says why).
    virtual bool RemoveFile(const std::string&) { return false; }
    // Removes a folder that is empty; false when it is not, or is missing.
    virtual bool RemoveFolder(const std::string&) { return false; }
    // Gives file `from` the name `to`, replacing a file of that name in one step.
    virtual bool RenameFile(const std::string&, const std::string&) { return false; }
    // The names in a folder (without "." and ".."); false when it cannot be read.
    virtual bool ListFolder(const std::string&, std::vector<std::string>&) { return false; }
    // What path names, the last name itself never followed: a symbolic link, a junction or any other
    // reparse point is a Link, whatever it points to (or None when nothing is there).
    enum class Kind : uint8_t { None, File, Folder, Link };  // one byte: an install keeps one a file
    virtual Kind KindOf(const std::string& path) {
        return FileExists(path) ? Kind::File : FolderExists(path) ? Kind::Folder : Kind::None;
    }
    // Gives a file or a folder (a link: itself) the name `to`, on the same volume, only when nothing
    // has that name yet; false when it cannot (LastSystemError() says why).
    virtual bool Move(const std::string&, const std::string&) { return false; }
    // The bytes free to this user on the volume that holds path; -1 when not known.
    virtual int64_t FreeBytes(const std::string&) { return -1; }
    // Puts on the disk everything written so far to the volume that holds path, in one step; false
    // when the system does not let this process do it (then each file must be flushed, TStream::Flush).
    virtual bool FlushVolume(const std::string&) { return false; }
    // Arranges for a file, or an empty folder, that cannot be removed now (it is in use) to be removed
    // when the system next starts. Only Windows has this.
    virtual bool RemoveAtRestart(const std::string&) { return false; }

    // What the elevated install needs of a folder's access list (FolderAccess.h says how it is read).
    // Fills who with every account besides the administrators, the system and the account this program
    // runs as that may make the change to the folder at path (the folder itself, never a link's
    // target); empty: nobody. False when the list cannot be read (LastSystemError() says why): the
    // folder is then not to be trusted.
    virtual bool OthersWhoMayChange(const std::string&, FolderChange, std::vector<std::string>&) { return false; }
    // Creates one folder whose parent exists with the administrators-only list, whatever the parent
    // passes on: nobody else can change it from its first moment.
    virtual bool CreateGuardedFolder(const std::string&) { return false; }
    // Gives the existing folder at path (not a link) the administrators-only list and the
    // administrators as its owner, through the handle that checked it is that folder.
    virtual bool GuardFolder(const std::string&) { return false; }
    // A file checked and then removed by path can be swapped in between: its folder made a link, the
    // removal lands on a file of that name elsewhere. A file opened to be removed is opened once and
    // read, checked and removed through that one opening, so that what goes is what was read. While
    // it is open nobody else can write it, rename it or remove it (on Windows; POSIX has no such
    // sharing, and its removal checks that the name still holds the file opened).
    class FileToRemove {
    public:
        virtual ~FileToRemove() = default;
        // Its size in bytes when it was opened.
        virtual int64_t Size() const = 0;
        // Reads on from where the last read ended; 0 at its end, -1 when it cannot (LastSystemError()
        // says why).
        virtual int64_t Read(void* buffer, int64_t count) = 0;
        // Removes this file, whatever stands at its path now; false when the system refuses (a
        // running program's file), LastSystemError() says why.
        virtual bool Remove() = 0;
        // Gives this file, whatever stands at its path now, the name to (on the same volume, in a
        // folder that exists, where nothing has that name yet); false when it cannot.
        virtual bool MoveTo(const std::string&) { return false; }
    };
    // Opened: file is open. Gone: nothing has that path. Outside: a name on the way below folder is
    // a link, or the file opened is not at folder\relative. NotPlain: the last name is a link, a
    // folder or no plain file, or the file has more names than this one (a hard link: the install
    // writes none, so a second name is someone's change). InUse: another program holds it open in a way
    // that forbids this opening. Failed: any other reason, in why.
    enum class Opening { Opened, Gone, Outside, NotPlain, InUse, Failed };
    struct OpenedToRemove {
        Opening result = Opening::Failed;
        std::unique_ptr<FileToRemove> file;  // when Opened
        std::string why;                     // when InUse or Failed: the system's reason
    };
    // Opens relative (in the host's encoding, '\' between folders) below folder to be checked and
    // removed. folder is taken as it stands, a link followed; no name of relative is: a link on the
    // way, or in its place, leads out of folder and is never opened through.
    virtual OpenedToRemove OpenToRemove(const std::string&, const std::string&) {
        OpenedToRemove none;
        none.why = "this file system removes no file";
        return none;
    }
};

// The platform's own file system (FileSystem_posix.cpp or FileSystem_win32.cpp).
FileSystem& HostFileSystem();
// The same without what only an install does (SetFileStamp, FreeBytes, FlushVolume,
// CreateGuardedFolder, GuardFolder answer as FileSystem's defaults do, and SetFileStamp false): the
// uninstaller's, which so links none of it.
FileSystem& HostRemovalFileSystem();
// The removal of a user's install: the same, but nothing is left for the restart (RemoveAtRestart
// false), whose list is the machine's and which a user's process may not write.
FileSystem& HostUserRemovalFileSystem();
// The install's for one user: the folders it makes take the list of the user's profile they are
// made in, and GuardFolder takes over none (on POSIX, the host's own).
FileSystem& HostUserInstallFileSystem();
