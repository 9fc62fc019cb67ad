// Running with the administrator's rights: whether this process does, and starting a program so.
#pragma once
#include <windows.h>

#include <string>

// Whether this process holds the administrator's full rights (an elevated token, or an administrator
// on a system that does not split tokens).
bool RunsElevated();

// Starts program with arguments (a command line's tail, passed as it is) with the administrator's
// rights, through the system's elevation prompt.
// Returns the new process's handle (waitable, its exit code readable), or null with the system's
// error in error: ERROR_CANCELLED when the user declined the prompt.
HANDLE StartElevated(const std::wstring& program, const std::wstring& arguments, DWORD& error);

// Starts program, quoted, in folder as its current directory, with this process's own rights; the
// new process is left to run. False with the system's error in error when it cannot be started (a
// refusal that passes, such as a file still held by a scanner, is tried again for two seconds).
bool StartAsThisUser(const std::wstring& program, const std::wstring& folder, DWORD& error);

// A copy, with access, of the handle that the process which started this one holds under value:
// how the elevated copy writes into a file that the user's process opened with the user's rights, so
// that the copy never opens a path the user chose. The process is the one the system names as this
// process's parent (on an elevation, the process that asked for it), never one a command line names,
// and it must have begun before this one (a parent that ended and whose id came to a later process is
// refused). Null with the system's error in error when there is no such process or handle; parent: its
// id, 0 when none was found.
HANDLE HandleOfParent(unsigned long long value, DWORD access, DWORD& parent, DWORD& error);

// This program's own full path, whatever code page its folder's name needs.
std::wstring OwnProgramPath();
// The tail of this process's command line after the program's name, exactly as it was given.
std::wstring CommandLineTail();
