// The product's entry in the system's list of installed programs ("Apps", "Programs and Features").
#include "system/UninstallEntry.h"

#include "framework/Registry.h"

namespace {
bool SoundKey(const std::string& key) { return !key.empty() && key.find('\\') == std::string::npos; }

std::string EntryPath(const std::string& key) { return std::string(kUninstallListKey) + "\\" + key; }
}  // namespace

uint32_t EstimatedSizeKiB(uint64_t bytes) {
    const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0);
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

void WriteUninstallEntry(const UninstallEntry& entry) {
    if (!SoundKey(entry.key)) throw ERegistryException("No entry can be named '" + entry.key + "'");
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(EntryPath(entry.key), true))
        throw ERegistryException("Failed to create key HKEY_LOCAL_MACHINE\\" + EntryPath(entry.key) + ". " +
                                 LastSystemError());
    try {
        const std::string quoted = "\"" + entry.uninstaller + "\"";
        registry.WriteString("DisplayName", entry.displayName);
        registry.WriteString("DisplayVersion", entry.displayVersion);
        registry.WriteString("Publisher", entry.publisher);
        registry.WriteString("InstallLocation", entry.installLocation);
        registry.WriteString("DisplayIcon", entry.displayIcon);
        registry.WriteInteger("EstimatedSize", entry.estimatedSizeKiB);
        registry.WriteInteger("NoModify", 1);
        registry.WriteInteger("NoRepair", 1);
        registry.WriteString("UninstallString", quoted);
        registry.WriteString("QuietUninstallString", quoted + " /S");
    } catch (const ERegistryException&) {
        // Half an entry would list a program that cannot be removed from the list.
        registry.CloseKey();
        registry.DeleteKey(EntryPath(entry.key));
        throw;
    }
}

bool ReadUninstallLocation(const std::string& key, std::string& installLocation) {
    if (!SoundKey(key)) return false;
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(EntryPath(key), false)) return false;
    try {
        installLocation = registry.ReadString("InstallLocation");
    } catch (const ERegistryException&) {
        return false;
    }
    return true;
}

bool DeleteUninstallEntry(const std::string& key) {
    if (!SoundKey(key)) return false;
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    return registry.DeleteKey(EntryPath(key));
}
