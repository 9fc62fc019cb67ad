// Exceptions shared by every layer, and small text helpers (portable).
#include "SysUtils.h"

#include <cctype>

size_t MemorySize(int64_t bytes, const std::string& what) {
    // Tested in 64 bits before narrowing: with a 32-bit size_t, 4294967297 would otherwise become
    // 1.
    if (bytes < 0 || static_cast<uint64_t>(bytes) > static_cast<uint64_t>(PTRDIFF_MAX))
        throw EOutOfMemory("Out of memory: " + what + " of " + std::to_string(bytes) +
                           " bytes does not fit in memory");
    return static_cast<size_t>(bytes);
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    // Differing lengths settle it without making the two upper-cased copies; upper-casing never
    // changes a length.
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

EStreamError::EStreamError(const std::string& message, const std::string& reason) : Exception(message), reason_(reason) {}

std::string ReasonOf(const Exception& e) {
    // The cast gives null for an exception that is no EStreamError; that, like an empty reason,
    // falls back to the whole message.
    const auto* stream = dynamic_cast<const EStreamError*>(&e);
    return stream && !stream->Reason().empty() ? stream->Reason() : e.Message();
}
