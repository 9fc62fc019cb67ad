// The target a shortcut (.lnk) names, read from the file's bytes (portable): the uninstaller removes a
// recorded shortcut only when it still leads into the install folder.
#pragma once
#include <string>

// The local path a shell link's LinkInfo names: its local base path followed by its common path
// suffix, in the code page the link was written in (the system's ANSI code page). Empty when the bytes
// are no shell link, are cut short or point outside themselves, or when the link names no local path
// (a network share, or only a shell item list). Never reads beyond bytes.
std::string ShortcutLocalTarget(const std::string& bytes);

// Whether path lies below folder (both Windows paths; compared as Windows compares names): folder,
// a backslash, then names none of which is "." or "..".
bool PathInsideFolder(const std::string& path, const std::string& folder);

class FileSystem;
// What stands at path, read as a shortcut, for the installer and the uninstaller alike: nothing; no
// shortcut (a folder, a link, a file larger than any shortcut); a file that cannot be read; or a file
// read whole, with the local path it names (empty when its bytes are no shell link or name none).
struct ShortcutFile {
    enum class State { None, NotAShortcut, Unreadable, Read };
    State state = State::None;
    std::string target;
};
ShortcutFile ReadShortcutFile(FileSystem& fs, const std::string& path);
