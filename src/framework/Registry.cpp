// Registry accessor: opens a key below a root and reads text values (Win32, ANSI).
#include "Registry.h"

#include <vector>

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    CloseKey();
    std::string path = key;
    if (!path.empty() && path[0] == '\\') path.erase(0, 1);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    HKEY opened = nullptr;
    LONG r;
    if (canCreate)
        r = RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_, nullptr, &opened, nullptr);
    else
        r = RegOpenKeyExA(root_, path.c_str(), 0, access_, &opened);
    if (r != ERROR_SUCCESS) return false;
    key_ = opened;
    return true;
}

void TRegistry::CloseKey() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

std::string TRegistry::ReadString(const std::string& name) {
    if (!key_) return "";
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "";
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for '" + name + "'");
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return "";
    return std::string(data.data());
}
