// Checks a window description against declared classes as the text is read, so that a fault is
// found when the resource is built and not when the program loads it (portable).
#pragma once
#include <set>
#include <string>
#include <vector>

#include "Components.h"

// The root entry must be of the window's class and every other of a component class, each with a name
// no other has. A setting must be one its class declares (nested ones with dots, Font.Color), with a
// value of its kind: in its range, one of its names, or a handler of the window's class that fits the
// event. Names of classes, settings and values are ASCII case-insensitive, handler names exact, as
// the reader takes them. Each call throws Exception naming the fault.
class DescriptionCheck {
public:
    // classes[0] is the window's class, the rest the classes a component may be.
    explicit DescriptionCheck(std::vector<const ClassInfo*> classes);
    void BeginObject(const std::string& name, const std::string& className);
    void Setting(const std::string& dotted, const Value& value);
    void EndObject();

private:
    std::vector<const ClassInfo*> classes_;
    std::vector<const ClassInfo*> open_;  // the class of each entry being read, the window's first
    std::set<std::string> names_;         // the components' names so far, upper case
};
