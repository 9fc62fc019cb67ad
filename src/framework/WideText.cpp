// Code page texts as wide texts and back.
#include "framework/WideText.h"

#include <windows.h>

std::wstring FromCodePage(unsigned codePage, const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error.
    if (text.empty()) return std::wstring();
    // No code page makes more UTF-16 units of a text than it has bytes.
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                      static_cast<int>(wide.size()));
    // Cuts the unused units: a two-byte UTF-8 "é" shrinks from 2 to 1. A failed call gives an
    // empty text.
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
}

std::wstring AnsiToWide(const std::string& text) { return FromCodePage(CP_ACP, text); }

std::string ToCodePage(unsigned codePage, const std::wstring& text, bool* lossy) {
    // For CP_UTF8 Windows refuses both this flag and a used-default pointer, so lossy is always
    // false there.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = codePage == CP_UTF8 ? nullptr : &usedDefault;
    // This first call only measures; an empty text or a failure gives 0 and so an empty result.
    const int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, used);
    std::string narrow(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &narrow[0], n, nullptr, used);
    if (lossy) *lossy = usedDefault != FALSE;
    return narrow;
}
