// Texts of a code page (the system's ANSI code page, UTF-8) as the wide (UTF-16) texts Windows' wide
// calls take, and back (Win32).
#pragma once
#include <string>

// text read in codePage (CP_ACP, CP_UTF8, ...); a byte the code page does not map becomes what Windows
// makes of it, never a cut: the result holds every character of text.
std::wstring FromCodePage(unsigned codePage, const std::string& text);
// text in the system's ANSI code page.
std::wstring AnsiToWide(const std::string& text);
// text in codePage; lossy tells whether a character had no place in it (and became '?'). No best-fit
// stand-ins: a character the code page lacks never turns into a look-alike that names another file.
std::string ToCodePage(unsigned codePage, const std::wstring& text, bool* lossy = nullptr);
