// Ending a running copy of the product, found by the title of its main window.
#include "system/RunningCopy.h"

#include <windows.h>

#include "system/FindWin.h"

bool TerminateWindowProcess(const TWinList& list, int index, const std::string& title) {
    const DWORD pid = list.ProcessIdOf(index);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    // The list may be stale: while we hold the handle the id cannot pass to another process, so check
    // now that the window is still there, still titled so and still that process's.
    const bool ended = list.StillOwnedBy(index, title) && TerminateProcess(process, 0xFFFFFFFF) &&
                       WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

bool EndRunningCopies(const std::string& title) {
    TWinList list(nullptr);
    // A copy that cannot be ended (another account's) must not hold us in a loop: the rounds are few.
    for (int round = 0; round < 16; ++round) {
        list.Refresh();
        const int i = list.WindowList().IndexOf(title);
        if (i < 0) return true;
        TerminateWindowProcess(list, i, title);
    }
    return false;
}
