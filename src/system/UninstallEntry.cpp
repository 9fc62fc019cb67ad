// The product's entry in the system's list of installed programs ("Apps", "Programs and Features").
#include "system/UninstallEntry.h"

#include <windows.h>

#include <utility>

#include "framework/Registry.h"

namespace {
// Writes, reads, searches and deletes entries below the list's key in HKEY_LOCAL_MACHINE, one
// subkey per program. Writing, reading and deleting first check the key's name: an empty one would
// point at the list itself, and one with a backslash at a key nested deeper. FolderIsListed walks
// the subkeys and reads each one's folder through ReadUninstallLocation.
bool SoundKey(const std::string& key) { return !key.empty() && key.find('\\') == std::string::npos; }

std::string EntryPath(const std::string& key) { return std::string(kUninstallListKey) + "\\" + key; }

// The registry opened at place's list.
void OpenPlace(TRegistry& registry, ListPlace place) {
    registry.SetRootKey(place == ListPlace::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (place == ListPlace::MachineOtherWidth) registry.SetView(sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

const char* RootName(ListPlace place) {
    switch (place) {
    case ListPlace::User: return "HKEY_CURRENT_USER\\";
    case ListPlace::MachineOtherWidth: return sizeof(void*) == 8 ? "HKEY_LOCAL_MACHINE (32 bits)\\" : "HKEY_LOCAL_MACHINE (64 bits)\\";
    default: return "HKEY_LOCAL_MACHINE\\";
    }
}
}  // namespace

bool ListPlaceExists(ListPlace place) {
    if (place != ListPlace::MachineOtherWidth || sizeof(void*) == 8) return true;
    // A 32-bit program sees a 64-bit view only under the 64-bit system's emulation of 32-bit Windows.
    BOOL emulated = FALSE;
    return IsWow64Process(GetCurrentProcess(), &emulated) && emulated;
}

uint32_t EstimatedSizeKiB(uint64_t bytes) {
    // Rounds up without adding to bytes first, which could overflow: 2048 gives 2, 2049 gives 3
    // and 0 stays 0.
    const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0);
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

void VersionMajorMinor(const std::string& version, uint32_t& major, uint32_t& minor) {
    uint32_t parts[2] = {0, 0};
    size_t at = 0;
    for (uint32_t& part : parts) {
        // At most nine digits: a longer part would overflow a DWORD, and no version has one.
        for (int digits = 0; at < version.size() && version[at] >= '0' && version[at] <= '9'; ++at)
            if (++digits <= 9) part = part * 10 + static_cast<uint32_t>(version[at] - '0');
        at = version.find('.', at);
        if (at == std::string::npos) break;
        ++at;
    }
    major = parts[0];
    minor = parts[1];
}

void WriteUninstallEntry(const UninstallEntry& entry, ListPlace place) {
    if (!SoundKey(entry.key)) throw ERegistryException("nenhuma entrada pode se chamar '" + entry.key + "'");
    if (!ListPlaceExists(place))
        throw ERegistryException(std::string("este sistema n\xe3o tem a lista ") + RootName(place) + kUninstallListKey);
    TRegistry registry(KEY_ALL_ACCESS);
    OpenPlace(registry, place);
    if (!registry.OpenKey(EntryPath(entry.key), true))
        throw ERegistryException("a chave " + std::string(RootName(place)) + EntryPath(entry.key) + " n\xe3o p\xf4" "de ser criada: " +
                                 LastSystemError());
    try {
        // A user's install is removed by its user, with no prompt for rights: its uninstaller is told
        // so, and looks for its entry in that user's list alone.
        const std::string quoted = "\"" + entry.uninstaller + "\"" + (place == ListPlace::User ? " /CURRENTUSER" : "");
        registry.WriteString("DisplayName", entry.displayName);
        registry.WriteString("DisplayVersion", entry.displayVersion);
        registry.WriteString("Publisher", entry.publisher);
        registry.WriteString("InstallLocation", entry.installLocation);
        registry.WriteString("DisplayIcon", entry.displayIcon);
        registry.WriteInteger("EstimatedSize", entry.estimatedSizeKiB);
        uint32_t major = 0, minor = 0;
        VersionMajorMinor(entry.displayVersion, major, minor);
        registry.WriteInteger("VersionMajor", major);
        registry.WriteInteger("VersionMinor", minor);
        // The day of this install, as the list shows it: an upgrade's day is the new version's.
        SYSTEMTIME today;
        GetLocalTime(&today);
        char date[16];
        wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
        registry.WriteString("InstallDate", date);
        registry.WriteInteger("NoModify", 1);
        registry.WriteInteger("NoRepair", 1);
        registry.WriteString("UninstallString", quoted);
        registry.WriteString("QuietUninstallString", quoted + " /S");
        // A page the product no longer gives goes: an earlier version's would be linked as this one's.
        for (const auto& [name, link] : {std::pair<const char*, const std::string&>{"URLInfoAbout", entry.urlInfoAbout},
                                         {"HelpLink", entry.helpLink}}) {
            if (!link.empty()) registry.WriteString(name, link);
            else if (!registry.DeleteValue(name)) throw ERegistryException(std::string("o valor '") + name + "' n\xe3o p\xf4" "de ser removido");
        }
    } catch (const ERegistryException&) {
        // Half an entry would list a program that cannot be removed from the list.
        registry.CloseKey();
        registry.DeleteKey(EntryPath(entry.key));
        throw;
    }
}

bool ReadUninstallLocation(const std::string& key, std::string& installLocation, ListPlace place) {
    if (!SoundKey(key) || !ListPlaceExists(place)) return false;
    TRegistry registry(KEY_READ);
    OpenPlace(registry, place);
    if (!registry.OpenKey(EntryPath(key), false)) return false;
    try {
        installLocation = registry.ReadString("InstallLocation");
    } catch (const ERegistryException&) {
        return false;
    }
    return true;
}

bool DeleteUninstallEntry(const std::string& key, ListPlace place) {
    if (!SoundKey(key)) return false;
    if (!ListPlaceExists(place)) return true;
    TRegistry registry(KEY_ALL_ACCESS);
    OpenPlace(registry, place);
    return registry.DeleteKey(EntryPath(key));
}
