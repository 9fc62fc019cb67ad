// The product's entry in the system's list of installed programs ("Apps", "Programs and Features").
#pragma once
#include <cstdint>
#include <string>

// Below HKEY_LOCAL_MACHINE. A 32-bit program on 64-bit Windows reaches it in the registry's 32-bit
// view (Software\WOW6432Node\...), which is where the list looks for 32-bit programs; the uninstaller
// that deletes the entry must be built for the same width as the installer that wrote it.
constexpr char kUninstallListKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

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

// Writes HKLM\<kUninstallListKey>\<key> with DisplayName, DisplayVersion, Publisher, InstallLocation,
// DisplayIcon (REG_SZ), EstimatedSize (REG_DWORD, KiB), VersionMajor and VersionMinor (REG_DWORD, from
// DisplayVersion), InstallDate (REG_SZ, today's local date as YYYYMMDD), NoModify and NoRepair (REG_DWORD 1),
// UninstallString (the uninstaller's path in quotes) and QuietUninstallString (the same and " /S"),
// and URLInfoAbout and HelpLink (REG_SZ) when they are given (an earlier version's are removed when not).
// Raises ERegistryException naming what failed and why; then no part of the entry stays.
void WriteUninstallEntry(const UninstallEntry& entry);
// Reads the entry's InstallLocation: false when there is no entry of that key (or the key is empty or
// holds a backslash), or its InstallLocation is no text.
bool ReadUninstallLocation(const std::string& key, std::string& installLocation);
// Deletes the entry; true when it is gone, also when there was none. An empty key or one with a
// backslash deletes nothing and is false.
bool DeleteUninstallEntry(const std::string& key);
