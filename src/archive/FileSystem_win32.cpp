// The host file system on Windows, through the ANSI calls; stamps use local time.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "archive/FileSystem.h"
#include "archive/ArchiveFormat.h"

namespace {

DWORD Attributes(const std::string& path) {
    if (path.find('\0') != std::string::npos) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(path.c_str());
}

// The SID of the account this program runs as, as text; empty when it cannot be read (then only the
// administrators and the system are trusted).
const std::string& OwnSid() {
    static const std::string sid = [] {
        std::string text;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return text;
        // Room for the longest SID there is: no call to ask the size, no buffer to free.
        union {
            TOKEN_USER user;
            BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        } buffer;
        DWORD size = 0;
        char* sidText = nullptr;
        if (GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) &&
            ConvertSidToStringSidA(buffer.user.User.Sid, &sidText)) {
            text = sidText;
            LocalFree(sidText);
        }
        CloseHandle(token);
        return text;
    }();
    return sid;
}

// The folder at path itself, opened without following a link; INVALID_HANDLE_VALUE when it is no
// folder (ERROR_DIRECTORY), a link, or cannot be opened. What is read or set through the handle is
// the folder that was checked, whatever is renamed meanwhile.
HANDLE OpenFolderItself(const std::string& path, DWORD access) {
    if (path.find('\0') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE folder = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(folder, &info) != 0;
    if (!read || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const DWORD error = read ? ERROR_DIRECTORY : GetLastError();
        CloseHandle(folder);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

// What a removal needs: the uninstaller links this one alone (its vtable names no more).
class Win32FileSystem : public FileSystem {
public:
    bool SetFileStamp(TStream&, int32_t) override { return false; }  // a removal sets no times

    bool FileExists(const std::string& path) override {
        const DWORD a = Attributes(path);
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool FolderExists(const std::string& path) override {
        const DWORD a = Attributes(path);
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool CreateFolder(const std::string& path) override {
        return path.find('\0') == std::string::npos && CreateDirectoryA(path.c_str(), nullptr);
    }

    bool FileStamp(const std::string& path, int32_t& stamp) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (path.find('\0') != std::string::npos || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        FILETIME local;
        WORD date = 0, time = 0;
        if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
            return false;
        stamp = static_cast<int32_t>(uint32_t(date) << 16 | time);
        return true;
    }

    std::unique_ptr<TStream> Open(const std::string& path, uint32_t mode) override {
        if (path.find('\0') != std::string::npos) {
            if ((mode & 0xFF00) == fmCreate) throw EFCreateError("Cannot create file \"" + path + "\". Name holds a NUL");
            throw EFOpenError("Cannot open file \"" + path + "\". Name holds a NUL");
        }
        return std::make_unique<TFileStream>(path, mode);
    }

    // The ANSI calls take MAX_PATH characters with the terminating zero.
    size_t MaxPathLength() const override { return MAX_PATH - 1; }

    bool RemoveFile(const std::string& path) override {
        return path.find('\0') == std::string::npos && DeleteFileA(path.c_str());
    }

    // Wine removes a link's target folder, not the link, when asked to remove a folder link: a link is
    // therefore no folder here, whatever it points to, and stays.
    bool RemoveFolder(const std::string& path) override {
        const DWORD a = Attributes(path);
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
            SetLastError(ERROR_DIRECTORY);
            return false;
        }
        return path.find('\0') == std::string::npos && RemoveDirectoryA(path.c_str());
    }

    bool RenameFile(const std::string& from, const std::string& to) override {
        return from.find('\0') == std::string::npos && to.find('\0') == std::string::npos &&
               MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    // GetFileAttributes reads the last name's own attributes: a junction or a symbolic link is a
    // reparse point, whatever it points to. Wine shows a Unix link to a folder so, but a Unix link to
    // a file as a plain file (and DeleteFile then removes its target): a known Wine difference.
    Kind KindOf(const std::string& path) override {
        const DWORD a = Attributes(path);
        if (a == INVALID_FILE_ATTRIBUTES) return Kind::None;
        return (a & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::Link : (a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
    }

    // Without MOVEFILE_REPLACE_EXISTING the system refuses a name that is taken; a link moves as itself.
    bool Move(const std::string& from, const std::string& to) override {
        return from.find('\0') == std::string::npos && to.find('\0') == std::string::npos &&
               MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    }

    bool ListFolder(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        if (path.find('\0') != std::string::npos) return false;
        WIN32_FIND_DATAA data;
        // Without the short names (the system makes one up for each long name) and in large reads.
        const HANDLE find = FindFirstFileExA((path + "\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) return false;
        do {
            const std::string name = data.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(find, &data));
        const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(find);
        return whole;
    }

    // The system keeps the request under Session Manager's PendingFileRenameOperations, which needs
    // an administrator; a folder goes only if it is empty by then.
    bool RemoveAtRestart(const std::string& path) override {
        return path.find('\0') == std::string::npos && MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }

    // The list as the system keeps it, read through the folder's own handle, judged by its text.
    bool OthersWhoMayChange(const std::string& path, FolderChange change, std::vector<std::string>& who) override {
        who.clear();
        const HANDLE folder = OpenFolderItself(path, READ_CONTROL);
        if (folder == INVALID_HANDLE_VALUE) return false;
        PSECURITY_DESCRIPTOR sd = nullptr;
        const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        DWORD error = GetSecurityInfo(folder, SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &sd);
        CloseHandle(folder);
        char* text = nullptr;
        if (error == ERROR_SUCCESS && !ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, parts, &text, nullptr))
            error = GetLastError();
        if (sd) LocalFree(sd);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return false;
        }
        std::string reason;
        const bool read = ::OthersWhoMayChange(text, change, OwnSid(), who, reason);
        LocalFree(text);
        if (!read) SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return read;
    }

    // One opening for the check and the removal: DELETE and read access, shared for reading only, so
    // that nobody can write, rename or remove the file until it is closed; the last name's own reparse
    // point is opened, never followed. The folders on the way are not opened one by one: the file's
    // final path (links resolved) must be folder's own final path followed by relative, or a link
    // on the way led elsewhere. Once the file is open its folders may be renamed or linked at will:
    // the handle names the file itself, and the delete disposition removes that file.
    // Wine differs: it resolves a Unix link to a file even with FILE_FLAG_OPEN_REPARSE_POINT (the
    // final path shows where it led), shows a Unix link to a folder without the reparse attribute,
    // and removes at the close by the path the file was opened by, only if that path still leads to
    // the same file: a folder swapped for a link meanwhile leaves both files in place.
    OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
        OpenedToRemove opened;
        if (folder.find('\0') != std::string::npos || relative.find('\0') != std::string::npos) {
            opened.why = "o seu nome tem um caractere NUL";
            return opened;
        }
        std::string path = folder + "\\" + relative;
        std::replace(path.begin() + folder.size(), path.end(), '/', '\\');
        Handle file(CreateFileA(path.c_str(), DELETE | GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file.Valid()) {
            const DWORD error = GetLastError();
            opened.why = LastSystemError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) opened.result = Opening::Gone;
            else if (error == ERROR_SHARING_VIOLATION) opened.result = Opening::InUse;
            // A folder opens only with backup semantics, which this opening does not ask for.
            else if (error == ERROR_ACCESS_DENIED && FolderExists(path)) opened.result = Opening::NotPlain;
            return opened;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file.h, &info)) {
            opened.why = LastSystemError();
            return opened;
        }
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || info.nNumberOfLinks != 1) {
            opened.result = Opening::NotPlain;
            return opened;
        }
        // Backup semantics opens a folder; asking only to read its attributes, it reads nothing else.
        Handle base(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        WCHAR baseFinal[kWidePath], fileFinal[kWidePath], expected[kWidePath];
        DWORD baseLength = base.Valid() ? GetFinalPathNameByHandleW(base.h, baseFinal, kWidePath, 0) : 0;
        const DWORD fileLength = baseLength ? GetFinalPathNameByHandleW(file.h, fileFinal, kWidePath, 0) : 0;
        if (!fileLength) {
            opened.why = LastSystemError();
            return opened;
        }
        // A final path with no room here is longer than any the ANSI calls open below folder: it was
        // reached through a link.
        opened.result = Opening::Outside;
        if (baseLength >= kWidePath || fileLength >= kWidePath) return opened;
        while (baseLength > 0 && baseFinal[baseLength - 1] == L'\\') --baseLength;
        // A backslash, then relative.
        const int restLength = MultiByteToWideChar(CP_ACP, 0, path.data() + folder.size(), int(path.size() - folder.size()),
                                                   expected + baseLength, int(kWidePath - baseLength));
        if (restLength <= 0) return opened;
        std::copy(baseFinal, baseFinal + baseLength, expected);
        if (CompareStringOrdinal(fileFinal, int(fileLength), expected, int(baseLength) + restLength, TRUE) != CSTR_EQUAL)
            return opened;
        opened.result = Opening::Opened;
        const int64_t size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
        opened.file = std::make_unique<Win32FileToRemove>(std::move(file), size);
        return opened;
    }

private:
    struct Handle {
        HANDLE h;
        explicit Handle(HANDLE handle) : h(handle) {}
        Handle(Handle&& other) noexcept : h(other.h) { other.h = INVALID_HANDLE_VALUE; }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { Close(); }
        bool Valid() const { return h != INVALID_HANDLE_VALUE; }
        void Close() {
            if (Valid()) CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    };

    // Room for the final path (links resolved, long names) of a path the ANSI calls take, with the
    // "\\?\UNC\" it may begin with.
    static constexpr DWORD kWidePath = MAX_PATH + 8;

    class Win32FileToRemove : public FileToRemove {
    public:
        Win32FileToRemove(Handle file, int64_t size) : file_(std::move(file)), size_(size) {}

        int64_t Size() const override { return size_; }

        int64_t Read(void* buffer, int64_t count) override {
            DWORD n = 0;
            const DWORD want = DWORD(std::min<int64_t>(count, 1 << 30));
            return ReadFile(file_.h, buffer, want, &n, nullptr) ? int64_t(n) : -1;
        }

        // The disposition removes the file when its last handle closes. Nobody can open it anew from
        // now on; a program that held it before this opening (sharing deletion, or this opening would
        // have failed) keeps it until it closes its own.
        bool Remove() override {
            FILE_DISPOSITION_INFO disposition = {TRUE};
            if (!SetFileInformationByHandle(file_.h, FileDispositionInfo, &disposition, sizeof disposition)) return false;
            file_.Close();
            return true;
        }

        bool MoveTo(const std::string& to) override {
            std::wstring name(to.size(), L'\0');
            name.resize(size_t(MultiByteToWideChar(CP_ACP, 0, to.data(), int(to.size()), &name[0], int(name.size()))));
            if (name.empty()) return false;
            std::vector<BYTE> info(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
            auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
            rename->ReplaceIfExists = FALSE;
            rename->RootDirectory = nullptr;
            rename->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
            std::copy(name.begin(), name.end(), rename->FileName);
            return SetFileInformationByHandle(file_.h, FileRenameInfo, rename, DWORD(info.size())) != 0;
        }

    private:
        Handle file_;
        int64_t size_;
    };
};

// And what only an install does: the files' times, the free space, the volume's flush, the folders
// it guards.
class Win32InstallFileSystem : public Win32FileSystem {
public:
    bool SetFileStamp(TStream& file, int32_t stamp) override {
        auto* stream = dynamic_cast<TFileStream*>(&file);
        sbk::DosDateTime t;
        if (!stream || !sbk::UnpackStamp(stamp, t)) return false;
        FILETIME local, utc;
        const uint32_t v = static_cast<uint32_t>(stamp);
        if (!DosDateTimeToFileTime(WORD(v >> 16), WORD(v & 0xFFFF), &local) || !LocalFileTimeToFileTime(&local, &utc))
            return false;
        return SetFileTime(reinterpret_cast<HANDLE>(stream->Handle()), nullptr, nullptr, &utc) != 0;
    }

    int64_t FreeBytes(const std::string& path) override {
        ULARGE_INTEGER available;
        if (path.find('\0') != std::string::npos || !GetDiskFreeSpaceExA((path + "\\").c_str(), &available, nullptr, nullptr))
            return -1;
        return static_cast<int64_t>(available.QuadPart);
    }

    // The volume's own handle flushes the whole volume's cache at once, which only an administrator
    // may open; each file's FlushFileBuffers would be one wait on the disk per file.
    bool FlushVolume(const std::string& path) override {
        if (path.size() < 2 || path[1] != ':') return false;
        const char volume[] = {'\\', '\\', '.', '\\', path[0], ':', '\0'};  // \\.\C:
        const HANDLE handle = CreateFileA(volume, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool flushed = FlushFileBuffers(handle) != 0;
        CloseHandle(handle);
        return flushed;
    }

    // The list is the folder's from its creation: there is no moment at which the parent's entries let
    // a user in.
    bool CreateGuardedFolder(const std::string& path) override {
        if (path.find('\0') != std::string::npos) return false;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kGuardedFolderSddl, SDDL_REVISION_1, &sd, nullptr)) {
            // A system that keeps no access lists (the Windows 95 family, or Wine telling a program
            // it runs on one) has none to give, and no other user to keep out.
            return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED && CreateDirectoryA(path.c_str(), nullptr);
        }
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
        const BOOL made = CreateDirectoryA(path.c_str(), &attributes);
        const DWORD error = GetLastError();
        LocalFree(sd);
        SetLastError(error);
        return made != 0;
    }

    // The owner goes to the administrators with the list: an owner may always rewrite the list. Set
    // through the handle, the list passes to what the folder holds by the system's inheritance.
    bool GuardFolder(const std::string& path) override {
        const HANDLE folder = OpenFolderItself(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
        if (folder == INVALID_HANDLE_VALUE) return false;
        PSECURITY_DESCRIPTOR sd = nullptr;
        DWORD error = ERROR_SUCCESS;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kGuardedFolderWithOwnerSddl, SDDL_REVISION_1, &sd, nullptr)) {
            error = GetLastError();
        } else {
            PSID owner = nullptr;
            PACL dacl = nullptr;
            BOOL present = FALSE, defaulted = FALSE;
            if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
                error = GetLastError();
            else
                error = SetSecurityInfo(folder, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                        owner, nullptr, dacl, nullptr);
            LocalFree(sd);
        }
        CloseHandle(folder);
        SetLastError(error);
        return error == ERROR_SUCCESS;
    }
};

// A user's install, in the user's own profile, with the user's rights: the administrators-only list
// would leave the user who made a folder unable to write in it, or to remove it again. A folder it
// makes takes the profile's list (the user, the system and the administrators: nobody else), and it
// takes over no folder that others may change (making the administrators its owner would shut the
// user out): such a folder is refused.
class Win32UserInstallFileSystem : public Win32InstallFileSystem {
public:
    bool CreateGuardedFolder(const std::string& path) override {
        return path.find('\0') == std::string::npos && CreateDirectoryA(path.c_str(), nullptr);
    }
    bool GuardFolder(const std::string&) override {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
};

// A user's process may not write the machine's list of removals at the restart; where it may (Wine,
// a user who holds the administrator's rights) the list would still be the machine's, taking a user's
// file by its path later: a user's removal leaves nothing there.
class Win32UserRemovalFileSystem : public Win32FileSystem {
public:
    bool RemoveAtRestart(const std::string&) override { return false; }
};

}  // namespace

FileSystem& HostFileSystem() {
    static Win32InstallFileSystem fs;
    return fs;
}

FileSystem& HostUserInstallFileSystem() {
    static Win32UserInstallFileSystem fs;
    return fs;
}

FileSystem& HostRemovalFileSystem() {
    static Win32FileSystem fs;
    return fs;
}

FileSystem& HostUserRemovalFileSystem() {
    static Win32UserRemovalFileSystem fs;
    return fs;
}
