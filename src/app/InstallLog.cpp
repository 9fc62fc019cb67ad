// The log of a silent install: one line per step, appended to a file in the user's temporary folder
// or to the one /LOG= names, opened with the rights of whoever named it.
#include "InstallLog.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "framework/SysUtils.h"
#include "framework/WideText.h"
#include "install/InstallArguments.h"
#include "system/Elevation.h"

namespace {
std::wstring TempFolderW() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    std::wstring folder = n > 0 && n < buffer.size() ? std::wstring(buffer.data(), n) : std::wstring(L".");
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// Whether sid is the one a token holds for what (its user, or the owner it gives new objects). Both
// answers begin with a pointer to that SID, which follows it in the buffer: at most the largest SID.
bool TokensSid(HANDLE token, TOKEN_INFORMATION_CLASS what, PSID sid) {
    union {
        PSID first;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } answer;
    DWORD size = 0;
    return GetTokenInformation(token, what, &answer, sizeof answer, &size) && EqualSid(sid, answer.first);
}

bool WellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Whether an existing log is one we may append to: a plain file with one name, owned by this
// process's account, the administrators or the system, none of whom would plant it for us.
bool OursToAppendTo(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        ours = TokensSid(token, TokenUser, owner) || TokensSid(token, TokenOwner, owner) ||
               WellKnown(owner, WinBuiltinAdministratorsSid) || WellKnown(owner, WinLocalSystemSid);
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return ours;
}

const char kAskedNotOpened[] = "O log pedido n\xe3o p\xf4" "de ser aberto: ";
const char kParentsLog[] = "Log aberto pelo processo que iniciou o instalador, com os direitos dele: processo ";
const char kParentsLogMissing[] = "O log pedido n\xe3o veio do processo que iniciou o instalador, o processo ";

// Appending, and sharing the file: a second copy's lines (it ends at once) go below ours whole. A
// link is opened as itself, never followed. A pipe's server may act as its client, with the client's
// rights, as it writes: the open asks the system to let it only identify its writer.
HANDLE OpenForAppending(const std::wstring& path, DWORD disposition) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | SECURITY_SQOS_PRESENT |
                           SECURITY_IDENTIFICATION,
                       nullptr);
}

// The log at path, or the first file beside it that is ours (see the header); null with the last
// error set when none could be opened. opened: the name of the one opened.
HANDLE OpenOurs(const std::wstring& path, const std::wstring& base, std::wstring& opened) {
    opened = path;
    HANDLE file = OpenForAppending(path, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS && !OursToAppendTo(file)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        // The first file beside it that is ours under the same rule: made here, or by the other
        // process of this run (the user's process and its elevated copy both write the default log).
        for (int n = 1; n < 100 && file == INVALID_HANDLE_VALUE; ++n) {
            // The digits widened by hand: std::to_wstring formats through the C library's wide
            // formatter, 28 KB of the installer for this one name.
            const std::string digits = std::to_string(n);
            opened = base + L"." + std::wstring(digits.begin(), digits.end()) + L".log";
            file = OpenForAppending(opened, OPEN_ALWAYS);
            if (file == INVALID_HANDLE_VALUE) break;
            if (GetLastError() == ERROR_ALREADY_EXISTS && !OursToAppendTo(file)) {
                CloseHandle(file);
                file = INVALID_HANDLE_VALUE;
            }
        }
    }
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
}  // namespace

InstallLog::InstallLog(const std::string& name, const std::wstring& path) : asked_(!path.empty()) {
    if (!asked_) {
        OpenDefault(name, std::string());
        return;
    }
    const bool dotLog = path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".log") == 0;
    const HANDLE file = OpenOurs(path, dotLog ? path.substr(0, path.size() - 4) : path, path_);
    const DWORD error = GetLastError();
    Keep(file, error, name, kAskedNotOpened + ToCodePage(CP_ACP, path));
}

InstallLog::InstallLog(const std::string& name, unsigned long long parentHandle, bool asked) : asked_(asked) {
    if (!asked_) {
        OpenDefault(name, std::string());
        return;
    }
    DWORD parent = 0, error = 0;
    // No handle passed (the starter could not open the log, and its own log says why) is none to take.
    const HANDLE file = HandleOfParent(parentHandle, FILE_APPEND_DATA, parent, error);
    const std::string process = std::to_string(static_cast<unsigned>(parent));
    Keep(file, error, name, kParentsLogMissing + process);
    if (!askedFailed_) Line(kParentsLog + process);
}

void InstallLog::Keep(void* file, unsigned long error, const std::string& name, const std::string& why) {
    if (file && GetFileType(file) == FILE_TYPE_DISK) {
        file_ = file;
        return;
    }
    if (file) {
        // A pipe, a console or a device: its other end is someone else's, and a pipe's server could act
        // with the rights of whoever writes into it.
        CloseHandle(file);
        error = ERROR_NOT_SUPPORTED;
    }
    askedFailed_ = true;
    SetLastError(error);
    OpenDefault(name, why + ": " + LastSystemError());
}

void InstallLog::OpenDefault(const std::string& name, const std::string& why) {
    const std::wstring base = TempFolderW() + L"\\" + std::wstring(name.begin(), name.end());
    file_ = OpenOurs(base + L".log", base, path_);
    if (!file_) failed_ = true;
    else if (!why.empty()) Line(why);
}

InstallLog::~InstallLog() {
    if (file_) CloseHandle(file_);
}

void InstallLog::Line(const std::string& text) {
    if (!file_) {
        failed_ = true;
        return;
    }
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[64];
    // The system's formatter (at most 1024 characters): the C one would add 28 KB to the installer.
    wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
              static_cast<unsigned long>(GetCurrentProcessId()));
    const std::string line = stamp + EscapeForLog(text) + "\r\n";
    DWORD written = 0;
    // One write: whole lines. A full disk or a volume gone read-only makes it fall short.
    if (!WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size())
        failed_ = true;
}
