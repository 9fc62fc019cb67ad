// e2e_probe: what the end-to-end tests cannot see from Linux: window styles, message box texts.
//   e2e_probe window TITLE      -> "pid style exstyle left top right bottom visible topmost"
//   e2e_probe dialogs           -> one line per visible message box: its title, then its texts
//   e2e_probe press TEXT        -> presses the button captioned TEXT in every visible message box
//   e2e_probe resources EXE     -> its version fields, icon and manifest, one per line
//   e2e_probe version           -> "platform major.minor", as the version query answers a program
//   e2e_probe share-read FILE   -> holds FILE open sharing reading only, as a running program holds its
//                                  own files: others may read it, none may delete it; prints "held"
//                                  and waits until it is ended
//   e2e_probe run PROGRAM ARGS  -> runs the rest of the command line as it was written and prints the
//                                  program's whole exit code (a Unix exit status keeps only 8 bits)
//   e2e_probe line            -> the same for the command line in the environment variable E2E_COMMAND_LINE,
//                                  passed on exactly as written (the wine launcher quotes an argument
//                                  that holds a blank, so a tool's line cannot come through it)
//   e2e_probe limited PROGRAM ARGS -> the same, with the rights a program of an administrator has when it
//                                  is started without "Run as administrator" (the split token's limited
//                                  half): what a user's double click gives the installer
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {
BOOL CALLBACK CollectText(HWND child, LPARAM out) {
    char text[1024] = {0}, cls[64] = {0};
    GetClassNameA(child, cls, sizeof cls);
    GetWindowTextA(child, text, sizeof text);
    if (std::strcmp(cls, "Static") == 0 && text[0]) *reinterpret_cast<std::string*>(out) += std::string("|") + text;
    return TRUE;
}

BOOL CALLBACK ListDialog(HWND window, LPARAM) {
    char cls[64] = {0}, title[256] = {0};
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    GetWindowTextA(window, title, sizeof title);
    std::string texts;
    EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    std::printf("%s%s\n", title, texts.c_str());
    return TRUE;
}

const char* wantedButton;
BOOL CALLBACK PressButton(HWND child, LPARAM) {
    char text[256] = {0}, cls[64] = {0};
    GetClassNameA(child, cls, sizeof cls);
    GetWindowTextA(child, text, sizeof text);
    if (std::strcmp(cls, "Button") == 0 && std::strcmp(text, wantedButton) == 0) SendMessageA(child, BM_CLICK, 0, 0);
    return TRUE;
}

BOOL CALLBACK PressInDialog(HWND window, LPARAM) {
    char cls[64] = {0};
    GetClassNameA(window, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(window)) EnumChildWindows(window, PressButton, 0);
    return TRUE;
}
void PrintResources(const char* exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    std::string info(size, '\0');
    if (size && GetFileVersionInfoA(exe, 0, size, info.data())) {
        struct Translation {
            WORD language, codePage;
        }* translation = nullptr;
        UINT length = 0;
        if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
            length >= sizeof *translation) {
            std::printf("Translation=%04x %u\n", translation->language, translation->codePage);
            char block[16];
            std::snprintf(block, sizeof block, "%04x%04x", translation->language, translation->codePage);
            for (const char* field : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                                      "OriginalFilename", "ProductName", "ProductVersion", "Comments"}) {
                char* value = nullptr;
                UINT n = 0;
                const std::string path = std::string("\\StringFileInfo\\") + block + "\\" + field;
                if (VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &n))
                    std::printf("%s=%.*s\n", field, static_cast<int>(n ? n - (value[n - 1] == 0) : 0), value);
            }
        }
    }
    const HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return;
    std::printf("MAINICON=%d\n", FindResourceA(module, "MAINICON", MAKEINTRESOURCEA(14)) != nullptr);  // RT_GROUP_ICON
    if (const HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        const std::string xml(text, SizeofResource(module, manifest));
        const size_t at = xml.find("level=\"");
        const size_t end = at == std::string::npos ? at : xml.find('"', at + 7);
        std::printf("level=%s\n", end == std::string::npos ? "" : xml.substr(at + 7, end - at - 7).c_str());
    }
    FreeLibrary(module);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "window") == 0) {
        const HWND w = FindWindowA(nullptr, argv[2]);
        if (!w) return 1;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        RECT r;
        GetWindowRect(w, &r);
        const LONG ex = GetWindowLongA(w, GWL_EXSTYLE);
        std::printf("%lu %08lx %08lx %ld %ld %ld %ld %d %d\n", pid, static_cast<unsigned long>(GetWindowLongA(w, GWL_STYLE)),
                    static_cast<unsigned long>(ex), r.left, r.top, r.right, r.bottom, IsWindowVisible(w) ? 1 : 0,
                    (ex & WS_EX_TOPMOST) ? 1 : 0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "dialogs") == 0) {
        EnumWindows(ListDialog, 0);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "press") == 0) {
        wantedButton = argv[2];
        EnumWindows(PressInDialog, 0);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "resources") == 0) {
        PrintResources(argv[2]);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof info;
        if (!GetVersionExA(&info)) return 1;
        std::printf("%lu %lu.%lu\n", static_cast<unsigned long>(info.dwPlatformId),
                    static_cast<unsigned long>(info.dwMajorVersion), static_cast<unsigned long>(info.dwMinorVersion));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "share-read") == 0) {
        const HANDLE held = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    const bool limited = argc >= 3 && std::strcmp(argv[1], "limited") == 0;
    const bool fromEnvironment = argc == 2 && std::strcmp(argv[1], "line") == 0;
    if (limited || fromEnvironment || (argc >= 3 && std::strcmp(argv[1], "run") == 0)) {
        std::wstring command;
        if (fromEnvironment) {
            wchar_t buffer[32768];
            const DWORD n = GetEnvironmentVariableW(L"E2E_COMMAND_LINE", buffer, 32768);
            if (n == 0 || n >= 32768) return 1;
            command.assign(buffer, n);
        } else {
            // The command line after the mode, untouched: the program sees its arguments quoted as given.
            const wchar_t* line = GetCommandLineW();
            const wchar_t* tail = std::wcsstr(line, limited ? L" limited " : L" run ");
            if (!tail) return 1;
            command = tail + (limited ? 9 : 5);
        }
        HANDLE token = nullptr;  // null: this process's own
        if (limited) {
            HANDLE own = nullptr;
            TOKEN_LINKED_TOKEN linked = {};
            DWORD size = 0;
            if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) ||
                !GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
                std::printf("no limited token: error %lu\n", static_cast<unsigned long>(GetLastError()));
                return 1;
            }
            CloseHandle(own);
            token = linked.LinkedToken;
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        // Wine has been seen to refuse a start now and then, just after another process ended, with an
        // error that passes (as a scanner's hold on a new program does on Windows): such a refusal is
        // tried again for two seconds, any other is printed for the test to show.
        for (int attempt = 0;
             !(token ? CreateProcessAsUserW(token, nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                            &startup, &process)
                     : CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                      &process));
             ++attempt) {
            const DWORD error = GetLastError();
            const bool passing =
                error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_INTERNAL_ERROR;
            if (!passing || attempt == 20) {
                std::printf("not started: error %lu\n", static_cast<unsigned long>(error));
                return 1;
            }
            Sleep(100);
        }
        if (token) CloseHandle(token);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        std::printf("%lu\n", static_cast<unsigned long>(code));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    std::fprintf(stderr, "usage: e2e_probe window TITLE | dialogs | press TEXT | resources EXE | version | run PROGRAM ARGS | line | limited PROGRAM ARGS\n");
    return 2;
}
