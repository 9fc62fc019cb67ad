// Names in the archive's code page (Windows 1252) and in UTF-8, the encoding of names on POSIX hosts.
#pragma once
#include <string>

namespace sbk {

// Every byte has a character: the five bytes 1252 leaves undefined stand for U+0081, U+008D, U+008F,
// U+0090 and U+009D, as Windows itself converts them, so that any name survives the round trip.
std::string Cp1252ToUtf8(const std::string& text);
// False when text is no valid UTF-8 or holds a character code page 1252 has no byte for.
bool Utf8ToCp1252(const std::string& text, std::string& out);
// Whether text is valid UTF-8 (without overlong forms or surrogates).
bool IsUtf8(const std::string& text);

}  // namespace sbk
