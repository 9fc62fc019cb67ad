// The product's entry in the system's list of installed programs ("Apps", "Programs and Features").
#pragma once
#include <cstdint>
#include <string>

// Below HKEY_LOCAL_MACHINE for the machine's programs, below HKEY_CURRENT_USER for the user's own. A
// 64-bit Windows keeps the machine's key twice: a 32-bit program reaches it in the registry's 32-bit
// view (Software\WOW6432Node\...), a 64-bit one in the 64-bit view, and the list shows both; the
// user's key is one for both widths.
constexpr char kUninstallListKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The list an entry is in: the machine's in the view of this program's width, the machine's in the
// other width's view (none on a 32-bit Windows), or the current user's.
enum class ListPlace { Machine, MachineOtherWidth, User };
// Whether place is a list of its own on this system: the other width's view exists on a 64-bit
// Windows only; elsewhere the system would take that view for this program's own.
bool ListPlaceExists(ListPlace place);

struct UninstallEntry {
    std::string key;              // the product's id, e.g. "Belmo_Sistemas.Vardo_Scan"
    std::string displayName;      // "Vardo Scan"
    std::string displayVersion;   // "1.0.0.0"
    std::string publisher;        // "Belmo Sistemas"
    std::string installLocation;  // the install folder
    std::string displayIcon;      // the product's program, full path
    uint32_t estimatedSizeKiB = 0;
    std::string uninstaller;      // the uninstaller's full path
    std::string urlInfoAbout;     // the product's page (the Apps list links it); empty: not written
    std::string helpLink;         // its help page; empty: not written
};

// Bytes as the list counts a program's size: KiB, rounded up, at most what a DWORD holds.
uint32_t EstimatedSizeKiB(uint64_t bytes);
// The first two numbers of a version ("2.3.1.0": 2 and 3), as VersionMajor and VersionMinor give
// them; a part that is no number counts 0.
void VersionMajorMinor(const std::string& version, uint32_t& major, uint32_t& minor);

// Writes <kUninstallListKey>\<key> in place's list with DisplayName, DisplayVersion, Publisher, InstallLocation,
// DisplayIcon (REG_SZ), EstimatedSize (REG_DWORD, KiB), VersionMajor and VersionMinor (REG_DWORD, from
// DisplayVersion), InstallDate (REG_SZ, today's local date as YYYYMMDD), NoModify and NoRepair (REG_DWORD 1),
// UninstallString (the uninstaller's path in quotes, and " /CURRENTUSER" in the user's list) and
// QuietUninstallString (the same and " /S"), and URLInfoAbout and HelpLink (REG_SZ) when they are
// given (an earlier version's are removed when not).
// Raises ERegistryException naming what failed and why; then no part of the entry stays.
void WriteUninstallEntry(const UninstallEntry& entry, ListPlace place = ListPlace::Machine);
// Reads the entry's InstallLocation: false when there is no entry of that key (or the key is empty or
// holds a backslash), or its InstallLocation is no text.
// A place that does not exist holds none.
bool ReadUninstallLocation(const std::string& key, std::string& installLocation, ListPlace place = ListPlace::Machine);
// Deletes the entry; true when it is gone, also when there was none (or the place does not exist). An
// empty key or one with a backslash deletes nothing and is false.
bool DeleteUninstallEntry(const std::string& key, ListPlace place = ListPlace::Machine);
