// A DLL planted beside a program under a system DLL's name: when anything loads it, it appends its own
// file name and the loading program's to the file that PLANTED_MARKER names, one line per load.
#include <windows.h>

namespace {
const wchar_t* BaseName(const wchar_t* path) {
    const wchar_t* base = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') base = p + 1;
    return base;
}

void NoteLoad(HINSTANCE self) {
    wchar_t marker[MAX_PATH], dll[MAX_PATH], exe[MAX_PATH], line[2 * MAX_PATH + 4];
    const DWORD n = GetEnvironmentVariableW(L"PLANTED_MARKER", marker, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    if (!GetModuleFileNameW(self, dll, MAX_PATH) || !GetModuleFileNameW(nullptr, exe, MAX_PATH)) return;
    lstrcpyW(line, BaseName(dll));
    lstrcatW(line, L" ");
    lstrcatW(line, BaseName(exe));
    lstrcatW(line, L"\r\n");
    char utf8[4 * (2 * MAX_PATH + 4)];
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, nullptr, nullptr) - 1;
    // One write of one line in append mode: loads in several processes at once keep their lines whole.
    const HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (size > 0) WriteFile(file, utf8, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) NoteLoad(self);
    return TRUE;
}
