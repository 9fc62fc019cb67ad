// Running with the administrator's rights: whether this process does, and starting a program so.
#include "Elevation.h"

#include <shellapi.h>

#include <vector>

bool RunsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

namespace {
// Starts program with the command line "program" arguments, in folder (null: ours); its process's
// handle, or null with the system's error in error.
HANDLE Start(const std::wstring& program, const std::wstring& arguments, const wchar_t* folder, DWORD& error) {
    std::wstring line = L"\"" + program + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                        &process)) {
        error = GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}
}  // namespace

HANDLE StartElevated(const std::wstring& program, const std::wstring& arguments, DWORD& error) {
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"runas";
    execute.lpFile = program.c_str();
    execute.lpParameters = arguments.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute) || !execute.hProcess) {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_CANCELLED;
        return nullptr;
    }
    return execute.hProcess;
}

bool StartAsThisUser(const std::wstring& program, const std::wstring& folder, DWORD& error) {
    // A program written a moment ago may still be held open by a scanner that reads every new file
    // (Wine has also been seen to refuse it once with an internal error, just after the copy that
    // wrote it ended). Such a refusal passes within a second or two: it is tried again for two
    // seconds before it counts.
    for (int attempt = 0;; ++attempt) {
        if (const HANDLE process = Start(program, L"", folder.c_str(), error)) {
            CloseHandle(process);
            return true;
        }
        const bool passing =
            error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_INTERNAL_ERROR;
        if (!passing || attempt == 20) return false;
        Sleep(100);
    }
}

namespace {
// The id of the process that started this one, as the system recorded it when it made this one (the
// basic information's sixth field; an elevation records the process that asked for it), or 0. The
// call is ntdll's, found by name: no import library of ntdll is linked, and the toolhelp snapshot that
// kernel32 offers instead costs more code (the 32-bit installer keeps to its page).
DWORD ParentId() {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    ULONG_PTR basic[6] = {};
    return query && query(GetCurrentProcess(), 0, basic, sizeof basic, nullptr) >= 0 ? static_cast<DWORD>(basic[5]) : 0;
}

// Whether process began after this one.
bool BeganAfterUs(HANDLE process) {
    FILETIME created[2], unused[3];
    return !GetProcessTimes(process, &created[0], &unused[0], &unused[1], &unused[2]) ||
           !GetProcessTimes(GetCurrentProcess(), &created[1], &unused[0], &unused[1], &unused[2]) ||
           CompareFileTime(&created[0], &created[1]) > 0;
}
}  // namespace

HANDLE HandleOfParent(unsigned long long value, DWORD access, DWORD& parent, DWORD& error) {
    error = ERROR_INVALID_HANDLE;
    parent = ParentId();
    const HANDLE process = parent ? OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent)
                                  : nullptr;
    if (!process) {
        if (parent) error = GetLastError();
        return nullptr;
    }
    HANDLE copy = nullptr;
    // A parent that began after us holds an id our own parent had: not the process that started us.
    if (!BeganAfterUs(process) && !DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)),
                                                   GetCurrentProcess(), &copy, access, FALSE, 0))
        error = GetLastError();
    CloseHandle(process);
    return copy;
}

std::wstring OwnProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);  // cut short: a long path
    }
}

std::wstring CommandLineTail() {
    const wchar_t* p = GetCommandLineW();
    // The program's name ends at its closing quote when it begins with one, else at the first blank:
    // the rule the C runtime uses for the first argument.
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}
