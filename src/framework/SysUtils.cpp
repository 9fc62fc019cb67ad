// Exceptions shared by every layer, and small text helpers (portable).
#include "SysUtils.h"

#include <cctype>

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}
