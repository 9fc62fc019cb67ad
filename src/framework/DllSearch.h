// Keeps the libraries a program loads at run time out of the folder it was started from.
#pragma once

// An installer runs elevated from a folder anyone can write to (Downloads); Windows looks for a
// library loaded by name in the program's folder first, so a DLL planted there under a system
// DLL's name would run with administrator rights. Call this first in the program's entry: from then
// on libraries loaded by name come from the system folder only. Windows 7 without KB2533623 lacks
// that setting; there it only takes the current folder out of the search (the program's own folder
// stays searched). Returns whether the search is limited to the system folder.
// Before the entry runs, nothing of the C runtime's start or of the static constructors loads a
// library by name (Wine's relay trace shows none), and the programs import KnownDLLs only, which
// Windows never looks for in the program's folder.
bool LoadLibrariesFromSystemOnly();
