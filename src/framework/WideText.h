// Texts of the system's ANSI code page as the wide (UTF-16) texts Windows' wide calls take (Win32).
#pragma once
#include <string>

// text read in the system's ANSI code page; a byte the code page does not map becomes what Windows
// makes of it, never a cut: the result holds every character of text.
std::wstring AnsiToWide(const std::string& text);
