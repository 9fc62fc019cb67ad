// The log of a silent install: one line per step, appended to a file in the user's temporary folder.
#include "InstallLog.h"

#include <windows.h>

#include <cstdio>

#include "payload/TempFiles.h"

InstallLog::InstallLog(const std::string& name) : path_(TempFolder() + "\\" + name + ".log") {
    // Appending, and sharing the file: a second copy's lines (it ends at once) go below ours whole.
    const HANDLE file = CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) file_ = file;
}

InstallLog::~InstallLog() {
    if (file_) CloseHandle(file_);
}

void InstallLog::Line(const std::string& text) {
    if (!file_) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    const std::string line = stamp + text + "\r\n";
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);  // one write: whole lines
}
