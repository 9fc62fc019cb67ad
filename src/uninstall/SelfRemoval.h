// Removing the uninstaller of a user's install, and the folders it leaves, once it has ended (Win32).
#pragma once
#include <string>
#include <vector>

// The argument that makes this program the copy that finishes a user's removal.
extern const char kAfterOriginal[];

// Starts a copy of this program from the user's temporary folder that waits for this process to end,
// then removes installFolder\Desinstalar.exe and up to levels folders from installFolder upwards, each
// only when empty. The copy's own file goes when the copy ends. For a user's install alone: the
// machine's leaves its uninstaller for the restart. False when no copy could be started (the file and
// its folder then stay).
bool StartRemovalAfterEnd(const std::string& installFolder, int levels);

// The copy's part; args are the program's arguments, kAfterOriginal first. Its exit code: 0 when the
// original's file went, 1 when it stays, 1639 when the arguments are not what the original passes.
int RemoveAfterOriginal(const std::vector<std::string>& args);
