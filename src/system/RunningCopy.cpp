// Ending a running copy of the product, found by the title of its main window: asked to close first,
// ended only when it does not.
#include "system/RunningCopy.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "system/WindowFilter.h"

namespace {
struct ProcessWindows {
    DWORD pid;
    int sent = 0;
};

BOOL CALLBACK AskToClose(HWND window, LPARAM search) {
    auto& s = *reinterpret_cast<ProcessWindows*>(search);
    DWORD owner = 0;
    if (GetWindowThreadProcessId(window, &owner) && owner == s.pid && IsWindowVisible(window) &&
        PostMessageA(window, WM_CLOSE, 0, 0))
        ++s.sent;
    return TRUE;
}
}  // namespace

// A window seen earlier may have gone and its id passed to another process, which cannot happen
// while we hold the handle: the window is checked once the handle is held, and every later step acts
// on that handle.
CopyEnd CloseWindowProcess(uint32_t pid, const std::function<bool()>& stillOwned, unsigned waitMs,
                           const std::function<void(uint32_t, CopyEnd)>& told) {
    const auto tell = [&](CopyEnd end) {
        if (told) told(pid, end);
        return end;
    };
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return tell(CopyEnd::NotEnded);  // the last error says why
    CopyEnd end = CopyEnd::NotEnded;
    DWORD error = 0;  // the window was no longer that process's: no call failed
    if (stillOwned()) {
        tell(CopyEnd::Asked);
        ProcessWindows windows{pid};
        EnumWindows(AskToClose, reinterpret_cast<LPARAM>(&windows));
        if (windows.sent > 0 && WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0)
            end = CopyEnd::Closed;
        else if (TerminateProcess(process, 0xFFFFFFFF) && WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0)
            end = CopyEnd::Ended;
        else
            error = GetLastError();
    }
    CloseHandle(process);
    SetLastError(error);  // what told hears with NotEnded
    return tell(end);
}

namespace {
// The windows a TWinList set as by default (visible, titled, of the taskbar's kind) would list under
// title, in list order.
struct TitledWindows {
    const std::string& title;
    std::vector<HWND> found;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM search) {
    auto& s = *reinterpret_cast<TitledWindows*>(search);
    if (WindowPassesFilter(window, id_VisOnly, false, true) && WindowHasTitle(window, s.title))
        s.found.push_back(window);
    return TRUE;
}
}  // namespace

bool EndRunningCopies(const std::string& title, const std::function<void(uint32_t, CopyEnd)>& told,
                      unsigned waitMs) {
    // Each process is asked once: a copy that cannot be ended (another account's) must not hold us in
    // a loop, nor make us wait on it again. The rounds are few all the same.
    std::vector<DWORD> tried;
    for (int round = 0; round < 16; ++round) {
        TitledWindows search{title, {}};
        EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
        HWND window = nullptr;
        DWORD pid = 0;
        bool left = false;
        for (const HWND found : search.found) {
            DWORD owner = 0;
            if (!GetWindowThreadProcessId(found, &owner)) continue;
            left = true;
            if (std::find(tried.begin(), tried.end(), owner) == tried.end()) {
                window = found, pid = owner;
                break;
            }
        }
        if (!window) return !left;
        tried.push_back(pid);
        CloseWindowProcess(pid, [&] {
            DWORD now = 0;
            return IsWindow(window) && GetWindowThreadProcessId(window, &now) && now == pid &&
                   WindowHasTitle(window, title);
        }, waitMs, told);
    }
    return false;
}
