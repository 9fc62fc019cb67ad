// The removals Windows will make at the next start, and withdrawing the ones below a folder.
#include "PendingRemovals.h"

#include <windows.h>

#include <vector>

#include "framework/WideText.h"

namespace {
// Reads the restart list as pairs of strings, drops the pairs that remove the target folder or
// something below it, and writes the rest back in their old order. The value is rewritten only
// when a pair was dropped, and deleted when none is left.
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPending[] = L"PendingFileRenameOperations";

std::wstring Lower(std::wstring text) {
    if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// The list names files as the kernel does: "\??\C:\folder\file".
bool Below(const std::wstring& source, const std::wstring& folder) {
    std::wstring path = Lower(source);
    if (path.compare(0, 4, L"\\??\\") == 0) path = path.substr(4);
    // The character after the folder's name must be a backslash: for c:\app, c:\app\x.exe matches
    // but c:\apple\x.exe does not. The folder must come in lower case, as only the path is lowered
    // here.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == L'\\');
}
}  // namespace

bool WithdrawPendingRemovals(const std::string& folder) {
    const std::wstring target = Lower(AnsiToWide(folder));

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExW(key, kPending, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        RegCloseKey(key);
        return true;
    }
    // The size is in bytes. Two extra zero characters end the last string even if the stored data
    // lacks its terminator, so the walk below cannot read past the buffer.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (status != ERROR_SUCCESS || type != REG_MULTI_SZ ||
        RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }
    // Pairs of strings: what, then where to (empty: a removal).
    std::vector<std::wstring> items;
    for (const wchar_t* p = data.data(); p < data.data() + size / sizeof(wchar_t);) {
        const std::wstring item = p;
        items.push_back(item);
        p += item.size() + 1;
    }
    while (!items.empty() && items.back().empty() && items.size() % 2 == 1) items.pop_back();  // the list's end
    std::wstring kept;
    bool withdrawn = false;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i + 1].empty() && Below(items[i], target)) {
            withdrawn = true;
            continue;
        }
        // The nulls are added one by one because they are part of the data: a removal, with its
        // empty second string, ends in two.
        kept += items[i] + L'\0' + items[i + 1] + L'\0';
    }
    bool ok = true;
    if (withdrawn) {
        if (kept.empty()) {
            ok = RegDeleteValueW(key, kPending) == ERROR_SUCCESS;
        } else {
            kept += L'\0';
            ok = RegSetValueExW(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                                static_cast<DWORD>(kept.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
        }
    }
    RegCloseKey(key);
    return ok;
}
