// Limits where libraries loaded by name come from: the system folder only (see DllSearch.h).
#include "framework/DllSearch.h"

#include <windows.h>

bool LoadLibrariesFromSystemOnly() {
    // Looked up by name: a program that imported it would not start at all on Windows 7 without
    // KB2533623. kernel32 is loaded in every process, so no search happens here.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(
                                         GetProcAddress(kernel, "SetDefaultDllDirectories")))
                                   : nullptr;
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    SetDllDirectoryW(L"");
    return false;
}
