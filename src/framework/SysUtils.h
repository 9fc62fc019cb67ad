// Exceptions shared by every layer, and small text helpers (portable).
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// Base of every error the program raises on purpose; Message() is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A file or stream that could not be used.
class EStreamError : public Exception {
public:
    using Exception::Exception;
    // reason: why, apart from what failed (the system's own words when a system call failed), so that a
    // program that speaks another language than the message can put its own words around it.
    EStreamError(const std::string& message, const std::string& reason);
    // Empty when the error was raised with its message alone.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EOutOfMemory : public Exception { using Exception::Exception; };

// A size read from a file or a stream, as the size of one block of memory: throws EOutOfMemory
// naming `what` and the size when it is negative or larger than any block this build can address
// (PTRDIFF_MAX: just under 2 GiB where size_t is 32-bit), so that it is never cut down silently.
size_t MemorySize(int64_t bytes, const std::string& what);

// Why e was raised, as a message in another language than the stream's puts it: the system's own words
// where a stream's system call failed, else e's whole message.
std::string ReasonOf(const Exception& e);

// The system's own words for why the last system call of this thread failed (strerror, FormatMessage).
std::string LastSystemError();

// Text of an integer in decimal.
std::string IntToStr(int64_t value);
// Upper-cases ASCII letters only (names of classes and properties are ASCII).
std::string UpperAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
