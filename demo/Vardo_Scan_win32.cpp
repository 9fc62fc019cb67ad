// Vardo Scan (demo product): a visible window titled "vardo_scan" that logs every start, so the
// installer's tests can see that, where and how it was started.
//   Vardo_Scan.exe [--hold FILE] [--title TITLE] [--refuse-close]
// --hold keeps FILE (relative to the program's folder unless absolute) open with no sharing, and
// --title names the window otherwise; tests use them to lock an installed file under another title.
// --refuse-close: the window ignores being asked to close, as a program waiting on its user does.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/DllSearch.h"

namespace {
bool refuseClose = false;

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n < sizeof path ? n : 0);
    const size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

void AppendStartLine() {
    char temp[MAX_PATH + 1];
    const DWORD t = GetTempPathA(sizeof temp, temp);
    if (t == 0 || t > MAX_PATH) return;
    char cwd[MAX_PATH + 1];
    const DWORD c = GetCurrentDirectoryA(sizeof cwd, cwd);
    const std::string line = "cwd=" + std::string(cwd, c <= MAX_PATH ? c : 0) + "|cmd=" + GetCommandLineA() + "\r\n";
    // Appending as one write keeps lines whole when several copies start at once.
    HANDLE log = CreateFileA((std::string(temp, t) + "vardo_scan.log").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT r;
            GetClientRect(window, &r);
            DrawTextA(dc, "Vardo Scan", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_CLOSE:
            if (refuseClose) return 0;
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    LoadLibrariesFromSystemOnly();
    AppendStartLine();

    std::string title = "vardo_scan", hold;
    for (int i = 1; i < __argc; ++i) {
        if (std::strcmp(__argv[i], "--refuse-close") == 0) refuseClose = true;
        else if (i + 1 == __argc) break;
        else if (std::strcmp(__argv[i], "--hold") == 0) hold = __argv[++i];
        else if (std::strcmp(__argv[i], "--title") == 0) title = __argv[++i];
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!hold.empty()) {
        const bool absolute = hold.size() > 1 && (hold[1] == ':' || hold[0] == '\\' || hold[0] == '/');
        const std::string path = absolute ? hold : ProgramFolder() + hold;
        held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (held == INVALID_HANDLE_VALUE) return 3;  // nothing to hold: the test must not think it is locked
    }

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "VardoScanDemo";
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowExA(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  420, 220, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
    UpdateWindow(window);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return static_cast<int>(msg.wParam);
}
