// Removing the uninstaller of a user's install, and the folders it leaves, once it has ended (Win32).
//
// A running program cannot remove its own file, and the list of removals at the next restart is the
// machine's, which a user's process may not write: a user's uninstaller would stay, and the folder
// holding it. So a copy of it, started from the user's temporary folder, waits for it to end and
// removes what it left. The copy is the user's own process with the user's own rights: the user's
// temporary folder, which only that user (and the administrators) may write, gives it nothing the user
// could not do himself, which is why this is done for a user's install alone.
#include "SelfRemoval.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "install/InstallRecord.h"
#include "install/WindowsPaths.h"

const char kAfterOriginal[] = "/REMOVERDEPOIS";

namespace {

constexpr int kBadArguments = 1639;
// After the original's process has ended, Windows may hold its image a moment longer.
constexpr int kTries = 100;
constexpr DWORD kTryPause = 50;  // ms

struct Identity {
    DWORD volume = 0, high = 0, low = 0;
};

bool IdentityOf(HANDLE file, Identity& id, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    attributes = info.dwFileAttributes;
    return true;
}

// The user's programs folder as the install took it (a system that does not know its id, Wine, has it
// in the user's local folder).
std::string UserPrograms() {
    for (const KNOWNFOLDERID* id : {&FOLDERID_UserProgramFiles, &FOLDERID_LocalAppData}) {
        PWSTR path = nullptr;
        std::string folder;
        if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path) {
            char text[MAX_PATH + 1] = {0};
            if (WideCharToMultiByte(CP_ACP, 0, path, -1, text, MAX_PATH, nullptr, nullptr) > 0) folder = text;
        }
        CoTaskMemFree(path);
        if (!folder.empty()) return id == &FOLDERID_LocalAppData ? folder + "\\Programs" : folder;
    }
    return std::string();
}

// How many folders folder lies below the user's programs folder; 0 when it is not below it, or names
// its way with "." or "..", which would lead out of it.
int DepthBelowUserPrograms(const std::string& folder) {
    const std::string programs = UserPrograms();
    if (programs.empty() || folder.size() <= programs.size() + 1 || folder[programs.size()] != '\\' ||
        !SameWindowsPath(folder.substr(0, programs.size()), programs))
        return 0;
    int depth = 0;
    size_t start = programs.size() + 1;
    while (start <= folder.size()) {
        const size_t end = std::min(folder.find('\\', start), folder.size());
        const std::string name = folder.substr(start, end - start);
        if (name.empty() || name.find_first_not_of('.') == std::string::npos || name.find('/') != std::string::npos)
            return 0;
        ++depth;
        start = end + 1;
    }
    return depth;
}

// Removes through the one opening that was checked: a plain file of the given identity, or a plain
// folder (no link either), so that a link put where it was cannot turn the removal elsewhere. A folder
// that is not empty refuses the removal.
enum class Outcome { Removed, Refused, Busy };
Outcome RemoveChecked(const std::string& path, bool folder, const Identity* expected) {
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    const HANDLE h = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? Outcome::Busy : Outcome::Refused;
    Identity id;
    DWORD attributes = 0;
    Outcome outcome = Outcome::Refused;
    if (IdentityOf(h, id, attributes) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder &&
        (!expected || (id.volume == expected->volume && id.high == expected->high && id.low == expected->low))) {
        FILE_DISPOSITION_INFO remove = {TRUE};
        if (SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove))
            outcome = Outcome::Removed;
        else if (!folder && GetLastError() == ERROR_ACCESS_DENIED)
            outcome = Outcome::Busy;  // the image still mapped
    }
    CloseHandle(h);
    return outcome;
}

}  // namespace

bool StartRemovalAfterEnd(const std::string& installFolder, int levels) {
    const std::string original = installFolder + "\\" + kUninstallerFileName;
    const HANDLE own = CreateFileA(original.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (own == INVALID_HANDLE_VALUE) return false;
    Identity id;
    DWORD attributes = 0;
    const bool known = IdentityOf(own, id, attributes);
    CloseHandle(own);
    char temp[MAX_PATH + 1] = {0}, program[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathA(MAX_PATH, temp), m = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (!known || n == 0 || n >= MAX_PATH || m == 0 || m >= MAX_PATH || installFolder.size() > MAX_PATH) return false;

    // A name no other run of this program takes (CopyFile refuses one that exists), held from the
    // moment it is opened below with no one else allowed to write it: what is started is what was copied.
    char copy[MAX_PATH + 40] = {0};
    bool copied = false;
    for (int i = 0; i < 10 && !copied; ++i) {
        wsprintfA(copy, "%sDesinstalar.%lu.%d.exe", temp, GetCurrentProcessId(), i);
        copied = CopyFileA(program, copy, TRUE);
    }
    if (!copied) return false;
    // The copy's file goes when the last handle on it closes: this one, inherited by the copy, closes
    // when the copy ends, so nothing of it stays in the temporary folder.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const HANDLE held = CreateFileA(copy, DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        DeleteFileA(copy);
        return false;
    }
    // The copy waits for this process through a handle, not a process id, which another process may
    // take as soon as this one ends.
    HANDLE self = nullptr;
    bool started = false;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0)) {
        // A handle's value has 32 significant bits in a process of either width.
        char line[2 * MAX_PATH + 100] = {0};
        wsprintfA(line, "\"%s\" %s %ld %d %lu %lu %lu \"%s\"", copy, kAfterOriginal,
                  static_cast<long>(reinterpret_cast<intptr_t>(self)), levels, id.volume, id.high, id.low,
                  installFolder.c_str());
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        // Started in the temporary folder: a copy working in the install folder would hold it open.
        started = CreateProcessA(copy, line, nullptr, nullptr, TRUE, 0, nullptr, temp, &startup, &process);
        if (started) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        CloseHandle(self);
    }
    CloseHandle(held);
    return started;
}

int RemoveAfterOriginal(const std::vector<std::string>& args) {
    if (args.size() != 7) return kBadArguments;
    const HANDLE original = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::strtol(args[1].c_str(), nullptr, 10)));
    const int levels = std::atoi(args[2].c_str());
    const Identity id = {static_cast<DWORD>(std::strtoul(args[3].c_str(), nullptr, 10)),
                         static_cast<DWORD>(std::strtoul(args[4].c_str(), nullptr, 10)),
                         static_cast<DWORD>(std::strtoul(args[5].c_str(), nullptr, 10))};
    const std::string& folder = args[6];
    // A command line names any folder: only one in the user's programs folder (where a user's install
    // goes), and only the process of that folder's uninstaller, is acted on; never above the programs
    // folder. This process itself (-1 names it) is not that one: it would wait for its own end.
    const int depth = DepthBelowUserPrograms(folder);
    if (depth == 0) return kBadArguments;
    const std::string file = folder + "\\" + kUninstallerFileName;
    char image[MAX_PATH + 1] = {0}, longImage[MAX_PATH + 1] = {0};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameA(original, 0, image, &size) || !GetLongPathNameA(image, longImage, MAX_PATH) ||
        !SameWindowsPath(longImage, file) || GetProcessId(original) == GetCurrentProcessId())
        return kBadArguments;
    WaitForSingleObject(original, INFINITE);
    CloseHandle(original);

    Outcome outcome = Outcome::Busy;
    for (int i = 0; i < kTries && outcome == Outcome::Busy; ++i) {
        if (i > 0) Sleep(kTryPause);
        outcome = RemoveChecked(file, false, &id);
    }
    if (outcome != Outcome::Removed) return 1;
    std::string at = folder;
    for (int level = 0; level < std::min(levels, depth); ++level) {
        if (RemoveChecked(at, true, nullptr) != Outcome::Removed) break;
        at = ParentOf(at);
    }
    return 0;
}
