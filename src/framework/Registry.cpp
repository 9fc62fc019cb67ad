// Registry accessor: opens a key below a root, reads and writes its values, deletes keys (Win32, ANSI).
#include "Registry.h"

#include <vector>

namespace {
// Strips one backslash from each end, so "\Software\App\" becomes "Software\App"; the second
// emptiness test covers a path that was a lone backslash.
std::string Relative(std::string path) {
    if (!path.empty() && path[0] == '\\') path.erase(0, 1);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

std::string SystemText(LONG code) {
    // LastSystemError works from the thread's last error, so the code is stored there first,
    // replacing whatever it held.
    SetLastError(static_cast<DWORD>(code));
    return LastSystemError();
}
}  // namespace

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // The previous key goes first, so after a failed open no key is open, not even the earlier
    // one.
    CloseKey();
    const std::string path = Relative(key);
    HKEY opened = nullptr;
    LONG r;
    if (canCreate)
        r = RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_ | view_, nullptr, &opened, nullptr);
    else
        r = RegOpenKeyExA(root_, path.c_str(), 0, access_ | view_, &opened);
    if (r != ERROR_SUCCESS) {
        // The registry calls return their error rather than set the last error: a caller that names
        // the system's reason would otherwise read whatever failed before.
        SetLastError(static_cast<DWORD>(r));
        return false;
    }
    key_ = opened;
    return true;
}

void TRegistry::CloseKey() {
    // Clearing the handle lets the destructor, OpenKey and the setters call this whether or not a
    // key is open.
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

std::string TRegistry::ReadString(const std::string& name) {
    if (!key_) return "";
    DWORD type = 0, size = 0;
    // With no buffer the call only reports the type and the length in bytes, which size the read
    // below.
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("o valor '" + name + "' n\xe3o \xe9 um texto");
    // The registry may hold text without its terminating zero; the extra zeroed byte ends it all
    // the same.
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return "";
    return std::string(data.data());
}

void TRegistry::Write(const std::string& name, DWORD type, const void* data, DWORD size) {
    if (!key_) throw ERegistryException("o valor '" + name + "' n\xe3o p\xf4" "de ser gravado: nenhuma chave est\xe1 aberta");
    const LONG r = RegSetValueExA(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (r != ERROR_SUCCESS) throw ERegistryException("o valor '" + name + "' n\xe3o p\xf4" "de ser gravado: " + SystemText(r));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // The size counts the terminating zero: "abc" is stored as 4 bytes.
    Write(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void TRegistry::WriteInteger(const std::string& name, uint32_t value) {
    const DWORD data = value;
    Write(name, REG_DWORD, &data, sizeof data);
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!key_) return false;
    const LONG r = RegDeleteValueA(key_, name.c_str());
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::DeleteKey(const std::string& key) {
    // The path starts at the root, not the open key; RegDeleteKeyA takes no view, so it serves
    // when none is set.
    const LONG r = view_ ? RegDeleteKeyExA(root_, Relative(key).c_str(), view_, 0) : RegDeleteKeyA(root_, Relative(key).c_str());
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}
