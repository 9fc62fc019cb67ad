// Ending a running copy of the product, found by the title of its main window: asked to close first,
// ended only when it does not.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// How long a running copy is given to close when asked, in milliseconds: enough for a program to
// save what it keeps and end, short enough that an unattended install does not stall on one that
// waits on its user.
constexpr unsigned kCloseWaitMs = 5000;

// What became of a running copy.
enum class CopyEnd {
    Asked,      // told first: its windows were sent WM_CLOSE (the result follows)
    Closed,     // it ended by itself when asked
    Ended,      // it did not close in time and was ended (exit code 0xFFFFFFFF)
    NotEnded,   // it could not be opened or ended (another account's, higher rights): the last error says
                // why; or its window was no longer its (the last error 0)
};

// Asks process pid, which owned a window when it was seen, to close, and ends it if it is still there
// after waitMs. The process is opened first, and only while its handle is held (its id cannot pass to
// another process then) does stillOwned() check that the window is still there, still titled so and
// still that process's; then each of its visible top-level windows is sent WM_CLOSE (posted: a copy
// that does not answer cannot hold the installer), and the process is waited for. told, when given,
// hears Asked before the windows are sent the message, then the end.
CopyEnd CloseWindowProcess(uint32_t pid, const std::function<bool()>& stillOwned, unsigned waitMs,
                           const std::function<void(uint32_t, CopyEnd)>& told = nullptr);

// For a program without a polling monitor (the silent run, the uninstaller): takes the list of
// top-level windows now and closes the process of each window titled title (whole text, case
// ignored), one after the other, as above. True when no such window is left.
bool EndRunningCopies(const std::string& title, const std::function<void(uint32_t, CopyEnd)>& told = nullptr,
                      unsigned waitMs = kCloseWaitMs);
