// The yardstick of the planted-DLL test: the least a program does that follows the rule (libraries from
// the system folder only, set before anything else) and still shows a window and writes a shell link.
//   planted_minimal LINK.lnk          ends by itself; exit code 0 when the link was written
//   planted_minimal --unsafe NAME     skips the rule and loads NAME as most programs would: the test's
//                                     proof that a planted DLL is seen when it is loaded
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace {
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

bool WriteLink(const wchar_t* link) {
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return false;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    shellLink->SetPath(self);
    IPersistFile* file = nullptr;
    bool saved = false;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        saved = SUCCEEDED(file->Save(link, TRUE));
        file->Release();
    }
    shellLink->Release();
    return saved;
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (std::strncmp(commandLine, "--unsafe ", 9) == 0)
        return LoadLibraryA(commandLine + 9) ? 0 : 1;
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) return 2;

    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"PlantedMinimal";
    RegisterClassW(&wc);
    const HWND window = CreateWindowExW(0, wc.lpszClassName, L"planted_minimal", WS_OVERLAPPEDWINDOW, 100, 100, 300,
                                        200, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool written = WriteLink(argv[1]);
    CoUninitialize();
    DestroyWindow(window);
    return written ? 0 : 1;
}
