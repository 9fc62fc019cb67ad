// Helpers for the system components' Windows tests (folders, windows, child program, registry, dialogs).
#include "Support.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {
// Sets up what a Windows test needs and takes it down again in destructors: a folder, a window, a
// child program, a redirected registry root, a thread that answers message boxes. The folder,
// window and registry constructors throw when setup fails, while ChildProcess leaves the check to
// started(). UniqueName supplies the folder and registry names, so test programs running side by
// side do not collide.
const char kWindowClass[] = "SystemTestWindow";

// Empties the folder depth first, because RemoveDirectoryA takes only an empty one.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following these two would recurse into the same folder or its parent. In a do-while,
            // continue still runs FindNextFileA, so the scan moves on.
            if (name == "." || name == "..") continue;
            const std::string full = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
            else DeleteFileA(full.c_str());
        } while (FindNextFileA(find, &found));
        // Closed before the removal below, since an open search handle can keep the folder from
        // going away.
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}

ATOM WindowClass() {
    // The static local registers the class once per process; a second registration of the same
    // name would fail.
    static const ATOM atom = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassA(&wc);
    }();
    return atom;
}
}  // namespace

std::string ModuleFolder() {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // For C:\t\a.exe the last backslash is at index 4, so the five characters "C:\t\" stay.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string ChildProgram() { return ModuleFolder() + "system_testchild.exe"; }

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// All stems share the counter: in process 1234 the first call with "systest" gives systest_1234_1,
// and the next call ends in 2 whatever its stem.
std::string UniqueName(const std::string& stem) {
    static int counter = 0;
    return stem + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
}

TempDir::TempDir() {
    char temp[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the name follows directly.
    path_ = std::string(temp) + UniqueName("systest");
    if (!CreateDirectoryA(path_.c_str(), nullptr)) throw std::runtime_error("cannot create " + path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

TestWindow::TestWindow(const std::string& title, DWORD style, HWND owner, DWORD exStyle) {
    WindowClass();
    hwnd_ = CreateWindowExA(exStyle, kWindowClass, title.c_str(), style, 10, 10, 200, 100, owner, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    if (!hwnd_) throw std::runtime_error("CreateWindowExA failed for " + title + ", error " + std::to_string(GetLastError()));
}

// DestroyWindow works only on the thread that created the window, so a TestWindow must live and
// die on one thread.
TestWindow::~TestWindow() { DestroyWindow(hwnd_); }

ChildProcess::ChildProcess(const std::string& commandLine, const std::string& program) {
    // The quoted program becomes the child's argv[0], so the first word of commandLine arrives as
    // argv[1].
    std::string command = "\"" + program + "\" " + commandLine;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_))
        info_ = {};
}

ChildProcess::~ChildProcess() {
    if (!info_.hProcess) return;
    // A zero timeout only asks whether the process still runs. TerminateProcess returns before the
    // process is gone, hence the second, bounded wait.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

// Also returns STILL_ACTIVE when the process never started.
DWORD ChildProcess::Wait(DWORD timeoutMs) {
    if (!info_.hProcess) return STILL_ACTIVE;
    WaitForSingleObject(info_.hProcess, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

RegistryRedirect::RegistryRedirect(HKEY root) : root_(root) {
    keyName_ = "Software\\VardoSystemTests\\" + UniqueName("root");
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + keyName_);
    if (RegOverridePredefKey(root_, key_) != ERROR_SUCCESS) throw std::runtime_error("RegOverridePredefKey failed");
}

RegistryRedirect::~RegistryRedirect() {
    // Undone first: with HKEY_CURRENT_USER as root, the deletion below would otherwise look for
    // keyName_ inside the scratch key.
    RegOverridePredefKey(root_, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeA(HKEY_CURRENT_USER, keyName_.c_str());
}

void RegistryRedirect::SetString(const std::string& subkey, const std::string& name, const std::string& value,
                                 DWORD type) {
    // An empty name writes the key's default value. The size counts the terminating null, so "abc"
    // is stored as 4 bytes.
    RegSetKeyValueA(key_, subkey.c_str(), name.empty() ? nullptr : name.c_str(), type, value.c_str(),
                    static_cast<DWORD>(value.size() + 1));
}

void RegistryRedirect::SetDword(const std::string& subkey, const std::string& name, DWORD value) {
    RegSetKeyValueA(key_, subkey.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value));
}

// The thread uses the other members at once, so thread_ must stay the last one declared in the
// class.
DialogAnswerer::DialogAnswerer(std::string caption) : caption_(std::move(caption)), thread_([this] { Watch(); }) {}

DialogAnswerer::~DialogAnswerer() {
    stop_ = true;
    thread_.join();
}

std::vector<DialogAnswerer::Seen> DialogAnswerer::seen() {
    MutexLock lock(mutex_);
    return seen_;
}

void DialogAnswerer::Watch() {
    while (!stop_) {
        HWND box = nullptr;
        // Passing the previous box resumes the search after it, so several boxes with one caption
        // are all reached.
        while ((box = FindWindowExA(nullptr, box, "#32770", caption_.c_str())) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(box, &pid);
            if (pid != GetCurrentProcessId() || !IsWindowVisible(box)) continue;
            MutexLock lock(mutex_);
            bool known = false;
            // The OK press is only posted, so a box can still be open on a later pass; this keeps
            // it from being recorded twice.
            for (HWND h : answered_) known = known || h == box;
            if (known) continue;
            char text[1024] = {0};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));  // the message box's text control
            const HICON icon = reinterpret_cast<HICON>(SendMessageA(GetDlgItem(box, 0x440), STM_GETICON, 0, 0));
            seen_.push_back(Seen{text, icon});
            answered_.push_back(box);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        }
        Sleep(20);
    }
}

}  // namespace testing_support
