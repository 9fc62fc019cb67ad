// Registry accessor: opens a key below a root and reads text values (Win32, ANSI).
#pragma once
#include <windows.h>

#include <string>

#include "SysUtils.h"

class ERegistryException : public Exception { using Exception::Exception; };

class TRegistry {
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS) : access_(access) {}
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    void SetRootKey(HKEY root) { CloseKey(); root_ = root; }
    // A leading backslash makes the path absolute below the root. Returns whether the key is open.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    // The text value (REG_SZ or REG_EXPAND_SZ, not expanded); empty when absent. Another type
    // raises ERegistryException.
    std::string ReadString(const std::string& name);

private:
    REGSAM access_;
    HKEY root_ = HKEY_CURRENT_USER;
    HKEY key_ = nullptr;
};
