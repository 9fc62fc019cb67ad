// The temporary folder and the few file calls the embedded-file component makes (Win32 side).
#include <windows.h>

#include "TempFiles.h"
#include "framework/SysUtils.h"

std::string TempFolder() {
    char buffer[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    std::string folder = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".");
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

NewFile CreateNewFile(const std::string& path, std::string& why) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder of that name refuses with "access denied": it takes the name all the same.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return NewFile::Taken;
        SetLastError(error);
        why = LastSystemError();
        return NewFile::Failed;
    }
    CloseHandle(h);
    return NewFile::Created;
}

bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void DeleteFileQuietly(const std::string& path) { DeleteFileA(path.c_str()); }

int ClockSeconds() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t.wSecond % 60;
}
