// The few shell32 calls, looked up when first needed: shell32 is large, and an installer that does
// not import it opens its window noticeably sooner.
#pragma once
#include <windows.h>

template <class Function>
Function ShellFunction(const char* name) {
    static const HMODULE shell = LoadLibraryA("shell32.dll");
    return shell ? reinterpret_cast<Function>(GetProcAddress(shell, name)) : nullptr;
}
