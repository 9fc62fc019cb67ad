// The window resource's binary component stream ("TPF0"): its values, the reader that builds
// components from it and the writer that stores them (portable).
#pragma once
#include <string>
#include <vector>

#include "Components.h"

// Limits on what a stream may ask of the reader; a resource beyond them is malformed.
constexpr int kMaxNesting = 64;

// Raised for a malformed or unsupported resource; the message names the component, the setting
// or the value type at fault.
class EReadResourceError : public Exception { using Exception::Exception; };

// Low-level values.
std::string ReadShortString(TStream& s);
void WriteShortString(TStream& s, const std::string& text);
// Reads the value that follows its type byte (the byte included); depth guards nested lists.
Value ReadValue(TStream& s, int depth = 0);
// Starts a collection item whose first byte `first` (not 0) has been read: reads its order value, if
// it has one, and the list marker of its settings. Returns the order, or -1 when there is none.
int64_t ReadCollectionItemStart(TStream& s, uint8_t first, int depth);
void WriteValue(TStream& s, const Value& v);

// Reads a whole resource into root: root's own settings, then every entry in stream order
// (created by class name, placed under its enclosing entry), then every component's after-load
// step in creation order. Throws EReadResourceError naming what was wrong; components made
// before the failure stay owned by root. From a TMemoryView, binary values are handed to their
// classes as parts of the view's memory, not copied: that memory must then outlive the components.
void ReadComponentResource(TStream& stream, TComponent& root);

// Writes root and the components below it, with each class's storing rules.
void WriteComponentResource(TStream& stream, TComponent& root);
