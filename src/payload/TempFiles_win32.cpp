// The temporary folder and the few file calls the embedded-file component makes (Win32 side).
#include <windows.h>

#include "TempFiles.h"

std::string TempFolder() {
    char buffer[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    std::string folder = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".");
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

bool CreateNewFile(const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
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
