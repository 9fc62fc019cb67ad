// The Windows path rules, in one place: which names Windows keeps as they are, how long a path of an
// install grows through its staging area, how Windows compares two paths and the parent of a path
// (portable: the installer, the uninstaller, sbk check and scripts/package all apply this one copy,
// so that what packaging accepts every install of it takes).
#pragma once
#include <cstddef>
#include <string>

// The longest path the installer's ANSI calls take: MAX_PATH less its terminating zero.
constexpr size_t kWindowsMaxPath = 259;

// The staging area an install restores into, beside its folder F: F<suffix>\<new part>\... holds the
// new files, F<suffix>\<old part>\... what the switch moves out of F.
constexpr char kStagingAreaSuffix[] = ".~inst";
constexpr char kStagedNewPart[] = "novo";
constexpr char kStagedOldPart[] = "antigo";

// The staging area beside installFolder.
std::string StagingFolderOf(const std::string& installFolder);
// The longest path an install into installFolder writes for a file whose name below the folder has
// fileLength characters: the file passes through the longer of the staging area's two parts.
size_t StagedPathLength(const std::string& installFolder, size_t fileLength);

// Why name (code page 1252) cannot be one file or folder name that Windows keeps as it is, or empty
// when it can: it is not empty, holds no separator, no character Windows forbids and no colon, is no
// device's name ("con", "COM1.txt", "nul .log") and does not end in a dot or a blank (Windows drops
// them, so "trail." would name "trail"). The reason quotes the name.
std::string WindowsNameFault(const std::string& name);
// The same for every name of a relative path, '\' or '/' between them ("bin\acme.exe").
std::string WindowsPathFault(const std::string& path);

// The longest web link the list of installed programs is given (URLInfoAbout, HelpLink).
constexpr size_t kMaxWebLink = 2048;
// Why link (code page 1252) cannot be a product's page in the list of installed programs, or empty
// when it can: the Apps list opens it with the user's browser on a click, so it must be an http:// or
// https:// address naming a host, of at most kMaxWebLink printable characters (no blank, no control,
// none the code page leaves unassigned: what the list shows is what opens).
std::string WebLinkFault(const std::string& link);

// The path as Windows compares it: letters of code page 1252 in upper case, '/' as '\'.
std::string WindowsKey(const std::string& path);
// Whether two paths name the same file on Windows: equal once both are WindowsKey'd.
bool SameWindowsPath(const std::string& a, const std::string& b);
// The folder path leads into ("a\b" for "a\b\c.txt"), empty for a name without a folder.
std::string ParentOf(const std::string& path);
