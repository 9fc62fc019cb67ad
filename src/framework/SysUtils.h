// Exceptions shared by every layer, and small text helpers (portable).
#pragma once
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

class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EOutOfMemory : public Exception { using Exception::Exception; };

// The system's own words for why the last system call of this thread failed (strerror, FormatMessage).
std::string LastSystemError();

// Text of an integer in decimal.
std::string IntToStr(int64_t value);
// Upper-cases ASCII letters only (names of classes and properties are ASCII).
std::string UpperAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
