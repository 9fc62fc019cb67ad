// The text form of window resources: binary stream to text and back, byte for byte (portable).
#pragma once
#include <string>

#include "Streams.h"

// Turns a binary resource ("TPF0" ...) into its text description.
std::string ResourceToText(TStream& binary);
// Turns a text description into the binary resource. Integers take the smallest type that holds
// them; texts up to 255 bytes are short strings. A binary value may name a file instead of listing
// its bytes, {file 'logo.png'}, relative to baseDir. Throws Exception with the line number on an error.
void TextToResource(const std::string& text, TStream& binary, const std::string& baseDir = "");
