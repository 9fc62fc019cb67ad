// Ending a running copy of the product, found by the title of its main window.
#include "system/RunningCopy.h"

#include <windows.h>

#include "system/WindowFilter.h"

// A window seen earlier may have gone and its id passed to another process, which cannot happen
// while we hold the handle.
bool EndWindowProcess(uint32_t pid, const std::function<bool()>& stillOwned) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    const bool ended = stillOwned() && TerminateProcess(process, 0xFFFFFFFF) &&
                       WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

namespace {
// The search for the first window a TWinList set as by default (visible, titled, of the taskbar's
// kind) would list under title; found stays null when there is none.
struct TitledWindow {
    const std::string& title;
    HWND found = nullptr;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM search) {
    auto& s = *reinterpret_cast<TitledWindow*>(search);
    if (!WindowPassesFilter(window, id_VisOnly, false, true) || !WindowHasTitle(window, s.title)) return TRUE;
    s.found = window;
    return FALSE;
}
}  // namespace

bool EndRunningCopies(const std::string& title) {
    // A copy that cannot be ended (another account's) must not hold us in a loop: the rounds are few.
    for (int round = 0; round < 16; ++round) {
        TitledWindow search{title};
        EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
        if (!search.found) return true;
        DWORD pid = 0;
        GetWindowThreadProcessId(search.found, &pid);
        EndWindowProcess(pid, [&] {
            DWORD now = 0;
            return IsWindow(search.found) && GetWindowThreadProcessId(search.found, &now) && now == pid &&
                   WindowHasTitle(search.found, title);
        });
    }
    return false;
}
