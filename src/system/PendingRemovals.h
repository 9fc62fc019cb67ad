// The removals Windows will make at the next start (PendingFileRenameOperations), and withdrawing the
// ones that would take a fresh install's files.
#pragma once
#include <string>

// Withdraws every pending removal of folder or of anything below it (a rename elsewhere is left as
// it is): an uninstaller removed earlier left its own file and the empty folder for the restart, and
// a reinstall before that restart would otherwise lose its uninstaller and the folder it is in.
// False when the list cannot be read or written back; true also when nothing was pending.
bool WithdrawPendingRemovals(const std::string& folder);
