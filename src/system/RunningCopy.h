// Ending a running copy of the product, found by the title of its main window.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Ends process pid, which owned a window when it was seen, if it still does: the process is opened
// first, and only while its handle is held (its id cannot pass to another process then) does
// stillOwned() check that the window is still there, still titled so and still that process's. The
// process ends with exit code 0xFFFFFFFF and is waited for. True when it was ended.
bool EndWindowProcess(uint32_t pid, const std::function<bool()>& stillOwned);

// For a program without a polling monitor (the uninstaller): takes the list of top-level windows now
// and ends the process of each window titled title (whole text, case ignored), one after the other.
// True when no such window is left.
bool EndRunningCopies(const std::string& title);
