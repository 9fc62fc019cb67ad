// The installer's command line as deployment tools write it: the switches it takes, and the check of
// an install folder given on it (portable: no Windows header, tested natively).
#pragma once
#include <string>
#include <vector>

#include "install/InstallScope.h"

// What the command line asks for. Switches are matched without regard to case and begin with '/' or
// '-'. Silent: /S (NSIS), /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES (Inno Setup), /quiet, /qn, /passive
// (msiexec). The folder: /D=path (NSIS: the last argument, unquoted, everything after "=" to the line's
// end, blanks included; a quoted "/D=path" or /D="path" is that argument alone) or /DIR=path (Inno
// Setup, quoted when it holds blanks). The log: /LOG=path (Inno Setup; /LOG alone keeps the default
// one), /log path and /L with msiexec's flag letters (/l*v path). /RUN starts the product at the end;
// /? and /HELP ask for the usage. The other switches those families document are taken, each with
// a line for the log saying what it changes here (most: nothing).
struct InstallArguments {
    bool elevatedCopy = false;  // the first argument is the elevated copy's internal mark
    // With the mark as "mark:N": the value of the log's handle in the process that started the copy
    // (0: none was passed). Only a handle of that process is ever taken by it, never one of a process
    // the command line names.
    unsigned long long parentLog = 0;
    // With the mark as "mark:INSTALAR": the window's choice of the machine, made in the user's
    // process, handed over; the copy's window begins the install as soon as it shows.
    bool installAtOnce = false;
    bool silent = false;
    bool run = false;
    std::string folder;  // the install folder asked for, as given; empty: the default one
    std::string log;     // the log file asked for, as given; empty: the default one
    std::string unknown; // the first argument not understood (a switch with a value it does not take too)
    bool help = false;   // /? or /HELP: the usage, and nothing installed
    bool noShortcut = false;        // /NOICONS
    bool closeRunningCopy = true;   // false with /NOCLOSEAPPLICATIONS
    ScopeSwitch scope = ScopeSwitch::None;  // /ALLUSERS or /CURRENTUSER, the last of them given
    // Each switch taken that changes nothing here or changes what the log should say: the switch as
    // given, and what it does here in the log's words (code page 1252).
    struct Note {
        std::string argument;
        std::string effect;
    };
    std::vector<Note> notes;
};

// The arguments of a command line's tail (the part after the program's name), split as the C runtime
// splits it: blanks separate arguments outside double quotes, 2n backslashes before a quote give n and
// the quote opens or closes, 2n+1 give n and a literal quote. elevatedMark is the internal first
// argument of the installer's elevated copy, alone or followed by ":" and the decimal value of the
// log's handle in the starting process, or by ":INSTALAR" ("mark:" with anything else is not understood).
InstallArguments ParseInstallArguments(const std::string& tail, const std::string& elevatedMark);

// The arguments of a command line's tail, split as above.
std::vector<std::string> SplitCommandLine(const std::string& tail);

// Why path (code page 1252) is no install folder, in the words of the installer's log (Portuguese),
// or empty when it is one: it must be a full path on a drive letter ("C:\Maker\Product"), below the
// drive's root, with no name Windows would take for a device or change (trailing dots or blanks, "." or
// ".."), no character Windows forbids, and short enough that its longest file (longestFile characters
// below the folder, or the uninstaller and its record, which every install writes) fits in maxPath
// on its way through the staging area.
// A network path (\\server\share) is refused: the elevated copy does not have the user's network
// connections, and the uninstaller's limits are drawn from a drive's root.
std::string InstallFolderFault(const std::string& path, size_t longestFile, size_t maxPath);

// text cut to at most max bytes for a log line: its beginning, "..." and its length, so that a huge
// argument is named without filling the log.
std::string ShortenForLog(const std::string& text, size_t max);

// text as one log line carries it: every control character (below 0x20, 0x7F, and the five bytes code
// page 1252 leaves undefined, which readers take for C1 controls) as \xHH, so that a value nobody
// checked (a folder, an argument, a system message) can neither end the line nor begin another: no
// log can be made into a script or forge a line of its own. Everything else is kept as it is.
std::string EscapeForLog(const std::string& text);
