// Helpers for the system components' Windows tests (folders, windows, child program, registry, dialogs).
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/Threads.h"

namespace testing_support {

std::string ModuleFolder();            // folder of the test program, with a trailing backslash
std::string ChildProgram();            // full path of system_testchild.exe
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
std::string UniqueName(const std::string& stem);  // stem plus process id and a counter

// A fresh empty folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }  // no trailing backslash
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// A top-level window of the test's own class.
class TestWindow {
public:
    TestWindow(const std::string& title, DWORD style, HWND owner = nullptr, DWORD exStyle = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND handle() const { return hwnd_; }

private:
    HWND hwnd_;
};

// A started process, ended (if still running) and closed on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::string& commandLine, const std::string& program = ChildProgram());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool started() const { return info_.hProcess != nullptr; }
    DWORD id() const { return info_.dwProcessId; }
    HANDLE handle() const { return info_.hProcess; }
    // Exit code after waiting up to timeoutMs; STILL_ACTIVE if it did not end.
    DWORD Wait(DWORD timeoutMs = 20000);

private:
    PROCESS_INFORMATION info_ = {};
};

// Lets pending messages be handled until done() holds or deadlineMs passes; returns done().
template <class Pred>
bool PumpUntil(Pred done, DWORD deadlineMs = 10000) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > deadlineMs) return done();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
    return true;
}

// Points one predefined registry root of this process at a scratch key, for the test's lifetime.
class RegistryRedirect {
public:
    explicit RegistryRedirect(HKEY root);
    ~RegistryRedirect();
    HKEY key() const { return key_; }
    void SetString(const std::string& subkey, const std::string& name, const std::string& value, DWORD type = REG_SZ);
    void SetDword(const std::string& subkey, const std::string& name, DWORD value);

private:
    HKEY root_;
    HKEY key_ = nullptr;
    std::string keyName_;
};

// Answers the message boxes this process shows with the given caption by pressing OK, and keeps
// what each one said.
class DialogAnswerer {
public:
    struct Seen {
        std::string text;
        HICON icon;
    };
    explicit DialogAnswerer(std::string caption);
    ~DialogAnswerer();
    std::vector<Seen> seen();

private:
    void Watch();
    std::string caption_;
    std::atomic<bool> stop_{false};
    Mutex mutex_;
    std::vector<Seen> seen_;
    std::vector<HWND> answered_;
    Thread thread_;
};

}  // namespace testing_support
