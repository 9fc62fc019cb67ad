// Ending a running copy of the product, found by the title of its main window.
#pragma once
#include <string>

class TWinList;

// Ends the process that owns the window at position index of list's WindowList, if it still does:
// the list may be stale (it is rebuilt only while the monitor polls), so the process is opened
// first, and only while its handle is held (its id cannot pass to another process then) is the
// window checked to be still there, still titled title and still that process's. The process ends
// with exit code 0xFFFFFFFF and is waited for. True when it was ended.
bool TerminateWindowProcess(const TWinList& list, int index, const std::string& title);

// For a program without a polling monitor (the uninstaller): takes the list of top-level windows now
// and ends the process of each window titled title (whole text, case ignored), one after the other.
// True when no such window is left.
bool EndRunningCopies(const std::string& title);
