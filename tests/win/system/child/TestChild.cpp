// Helper program for the system components' tests: records how it started, waits, shows a window, guards,
// tells the speaker's platform family.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/Application.h"
#include "system/OneInstance.h"
#include "system/PCSpk.h"

namespace {
// Writes the command line, the start-up show-window state and the priority class to path.
int Record(const std::string& path) {
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    GetStartupInfoA(&si);
    char cwd[MAX_PATH] = {0};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 2;
    std::fprintf(out, "cmd=%s\nshow=%u\nflags=%lu\npriority=%lu\n", GetCommandLineA(), si.wShowWindow,
                 static_cast<unsigned long>(si.dwFlags), static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess())));
    std::fclose(out);
    return 0;
}

int ShowWindowFor(const std::string& title, DWORD ms) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SystemTestChildWindow";
    RegisterClassA(&wc);
    const HWND window = CreateWindowExA(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                                        200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 2;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && IsWindow(window)) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
    return 0;
}

// Runs the guard as a loaded window would. Exit code 3: it asked this copy to end; 0: it let it run.
int Guard(DWORD holdMs) {
    TComponent window(nullptr);
    window.SetName("GuardWindow");
    auto* guard = new TOneInstance(&window);
    guard->Loaded();
    MSG msg;
    if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return 3;
    Sleep(holdMs);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string mode = argv[1];
    if (mode == "record" && argc >= 3) return Record(argv[2]);
    if (mode == "sleep" && argc >= 3) return (Sleep(std::strtoul(argv[2], nullptr, 10)), 0);
    if (mode == "window" && argc >= 4) return ShowWindowFor(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (mode == "guard" && argc >= 3) return Guard(std::strtoul(argv[2], nullptr, 10));
    if (mode == "family") {
        // Exit code: 10 times the platform the version query reports, plus 1 if the speaker decided
        // on the NT family (it did at start-up, before main).
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof(info);
        GetVersionExA(&info);
        return static_cast<int>(10 * info.dwPlatformId + (IsNTFamily ? 1 : 0));
    }
    // Started through a document association: the document comes first; the report goes beside it.
    if (mode.size() > 10 && mode.compare(mode.size() - 10, 10, ".vardotest") == 0)
        return Record(mode.substr(0, mode.find_last_of('\\') + 1) + "association.out");
    return 1;
}
