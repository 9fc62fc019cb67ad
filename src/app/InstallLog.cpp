// The log of a silent install: one line per step, appended to a file in the user's temporary folder.
#include "InstallLog.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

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

// The SID a token holds for what (its user, or the owner it gives new objects), or empty.
std::vector<BYTE> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetTokenInformation(token, what, data.data(), size, &size)) return {};
    const PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(data.data())->Owner;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

bool SameSid(PSID sid, const std::vector<BYTE>& other) { return !other.empty() && EqualSid(sid, PSID(other.data())); }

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
        ours = SameSid(owner, TokenSid(token, TokenUser)) || SameSid(owner, TokenSid(token, TokenOwner)) ||
               WellKnown(owner, WinBuiltinAdministratorsSid) || WellKnown(owner, WinLocalSystemSid);
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return ours;
}

HANDLE OpenForAppending(const std::wstring& path, DWORD disposition) {
    // Appending, and sharing the file: a second copy's lines (it ends at once) go below ours whole.
    // A link is opened as itself, never followed.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}
}  // namespace

InstallLog::InstallLog(const std::string& name, const std::wstring& path) : asked_(!path.empty()) {
    std::wstring base = TempFolderW() + L"\\" + std::wstring(name.begin(), name.end());
    path_ = base + L".log";
    if (!path.empty()) {
        path_ = path;
        const bool dotLog = path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".log") == 0;
        base = dotLog ? path.substr(0, path.size() - 4) : path;
    }
    HANDLE file = OpenForAppending(path_, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS && !OursToAppendTo(file)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        // The first file beside it that is ours under the same rule: made here, or by the other
        // process of this run (the user's process and its elevated copy both write the log).
        for (int n = 1; n < 100 && file == INVALID_HANDLE_VALUE; ++n) {
            // The digits widened by hand: std::to_wstring formats through the C library's wide
            // formatter, 28 KB of the installer for this one name.
            const std::string digits = std::to_string(n);
            path_ = base + L"." + std::wstring(digits.begin(), digits.end()) + L".log";
            file = OpenForAppending(path_, OPEN_ALWAYS);
            if (file == INVALID_HANDLE_VALUE) break;
            if (GetLastError() == ERROR_ALREADY_EXISTS && !OursToAppendTo(file)) {
                CloseHandle(file);
                file = INVALID_HANDLE_VALUE;
            }
        }
    }
    if (file != INVALID_HANDLE_VALUE) file_ = file;
    else failed_ = true;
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
    const std::string line = stamp + text + "\r\n";
    DWORD written = 0;
    // One write: whole lines. A full disk or a volume gone read-only makes it fall short.
    if (!WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size())
        failed_ = true;
}
