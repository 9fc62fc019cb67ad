// Registry accessor: opens a key below a root, reads and writes its values, deletes keys (Win32, ANSI).
#pragma once
#include <windows.h>

#include <cstdint>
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
    // The registry view the keys are opened, made and deleted in (KEY_WOW64_32KEY or KEY_WOW64_64KEY;
    // 0: the one of this program's width).
    void SetView(REGSAM view) { CloseKey(); view_ = view; }
    // A leading backslash makes the path absolute below the root. Returns whether the key is open.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    // The text value (REG_SZ or REG_EXPAND_SZ, not expanded); empty when absent. Another type
    // raises ERegistryException.
    std::string ReadString(const std::string& name);
    // Write a REG_SZ or a REG_DWORD value in the open key; raise ERegistryException naming the value
    // and the system's reason when there is no open key or the system refuses.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, uint32_t value);
    // Deletes a value of the open key; true when it is gone, also when it was never there.
    bool DeleteValue(const std::string& name);
    // Deletes a key that has no subkeys (path as for OpenKey); true when it is gone, also when it was
    // never there.
    bool DeleteKey(const std::string& key);

private:
    void Write(const std::string& name, DWORD type, const void* data, DWORD size);
    REGSAM access_;
    REGSAM view_ = 0;
    HKEY root_ = HKEY_CURRENT_USER;
    HKEY key_ = nullptr;
};
