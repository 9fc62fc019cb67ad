// The text form of window resources: binary stream to text and back, byte for byte (portable).
#pragma once
#include <string>

#include "Streams.h"

class DescriptionCheck;

// A fault in a text description: its line (from 1) and what is wrong. The message says both.
class EDescriptionError : public Exception {
public:
    EDescriptionError(size_t line, const std::string& fault)
        : Exception("line " + std::to_string(line) + ": " + fault), line_(line), fault_(fault) {}
    size_t Line() const { return line_; }
    const std::string& Fault() const { return fault_; }

private:
    size_t line_;
    std::string fault_;
};

// Turns a binary resource ("TPF0" ...) into its text description.
std::string ResourceToText(TStream& binary);
// Turns a text description into the binary resource. Integers take the smallest type that holds
// them; texts up to 255 bytes are short strings. A binary value may name a file instead of listing
// its bytes, {file 'logo.png'}, relative to baseDir. With check, every entry and setting is checked
// against the classes it knows as it is read. Throws EDescriptionError on an error.
void TextToResource(const std::string& text, TStream& binary, const std::string& baseDir = "",
                    DescriptionCheck* check = nullptr);
