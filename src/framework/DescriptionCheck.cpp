// Checks a window description against declared classes as the text is read (portable).
#include "DescriptionCheck.h"

namespace {
// Holds a description, fed entry by entry, against the class tables, and ends at the first fault
// with an Exception. BeginObject pushes the entry's class on a stack, Setting judges one setting
// against the class on top, and EndObject pops it, so the calls must nest as the entries of the
// text do. The first class in the list does double duty: it is the class the root must have, and
// the one in which the handlers of events are looked up.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// What a setting of this kind takes, in words.
const char* KindWords(PropInfo::Kind kind) {
    switch (kind) {
        case PropInfo::Kind::Integer: return "an integer";
        case PropInfo::Kind::Boolean: return "True or False";
        case PropInfo::Kind::String: return "a text";
        case PropInfo::Kind::Enum: return "one of its names";
        case PropInfo::Kind::Set: return "a set [...]";
        case PropInfo::Kind::Event: return "a handler's name";
        case PropInfo::Kind::StringList: return "a list of texts";
        case PropInfo::Kind::Object: return "no value of its own, only its settings with dots";
        case PropInfo::Kind::Binary: return "binary data {...}";
    }
    // Reached by a kind that has no case above; the message then simply lacks the words.
    return "";
}

std::string ValueWords(const Value& v) {
    switch (v.type) {
        case ValueType::vaInt8:
        case ValueType::vaInt16:
        case ValueType::vaInt32:
        case ValueType::vaInt64: return "the integer " + IntToStr(v.integer);
        case ValueType::vaString:
        case ValueType::vaLString:
        case ValueType::vaUTF8String:
        case ValueType::vaWString: return "a text";
        case ValueType::vaIdent: return "the name " + v.text;
        case ValueType::vaFalse:
        // The integer decides here, not the type; ReadValue sets it to 1 for vaTrue and 0 for
        // vaFalse.
        case ValueType::vaTrue: return v.integer ? "True" : "False";
        case ValueType::vaBinary: return "binary data";
        case ValueType::vaSet: return "a set";
        case ValueType::vaList: return "a list";
        case ValueType::vaCollection: return "a collection";
        case ValueType::vaNil: return "nil";
        case ValueType::vaNull: return "nothing";
        case ValueType::vaExtended:
        case ValueType::vaSingle:
        case ValueType::vaCurrency:
        case ValueType::vaDate: return "a real number";
    }
    return "a value";
}

bool Among(const std::vector<std::string>& names, const std::string& name) {
    // An empty list matches nothing, so an Enum or Set that declares no names refuses every name.
    for (const std::string& n : names)
        if (SameTextAscii(n, name)) return true;
    return false;
}
}  // namespace

// Only the pointers are kept, so the class tables must outlive the check. The list needs at least
// the window's class, as front() is taken from it unchecked.
DescriptionCheck::DescriptionCheck(std::vector<const ClassInfo*> classes) : classes_(std::move(classes)) {}

void DescriptionCheck::BeginObject(const std::string& name, const std::string& className) {
    if (open_.empty()) {
        if (!SameTextAscii(className, classes_.front()->name))
            throw Exception("the window is a " + std::string(classes_.front()->name) + ", not a " + className);
        open_.push_back(classes_.front());
        return;
    }
    const ClassInfo* found = nullptr;
    // Starts at 1, past the window's own class, which is meant for the root alone.
    for (size_t i = 1; i < classes_.size() && !found; ++i)
        if (SameTextAscii(className, classes_[i]->name)) found = classes_[i];
    if (!found) throw Exception("unknown class " + Quoted(className) + " (component " + name + ")");
    // insert both tests and records the name. Names stay after EndObject, so they are unique over
    // the whole window and not just among siblings; in upper case, Ok1 and OK1 collide.
    if (!names_.insert(UpperAscii(name)).second) throw Exception("a component named " + Quoted(name) + " already exists");
    open_.push_back(found);
}

void DescriptionCheck::EndObject() { open_.pop_back(); }

void DescriptionCheck::Setting(const std::string& dotted, const Value& v) {
    // Needs an open entry: a setting is given between BeginObject and EndObject.
    const ClassInfo& component = *open_.back();
    const std::string where = std::string(component.name) + "." + dotted;
    const auto unknown = [&] { return Exception(std::string(component.name) + " has no property " + Quoted(dotted)); };

    const ClassInfo* cls = &component;
    size_t start = 0, dot;
    // Each part before a dot must be a nested object, whose class is searched next. For Font.Color
    // the dot is at 4, Font gives the next class, start becomes 5 and Color is left as the last
    // part.
    while ((dot = dotted.find('.', start)) != std::string::npos) {
        const PropInfo* nested = cls->Find(dotted.substr(start, dot - start));
        if (!nested || nested->kind != PropInfo::Kind::Object || !nested->objectClass) throw unknown();
        cls = nested->objectClass;
        start = dot + 1;
    }
    const std::string last = dotted.substr(start);
    const PropInfo* info = cls->Find(last);
    // start is still 0 only when the name has no dot. Self-defined settings belong to the
    // component itself, just as ReadProperty offers them to no nested object.
    if (!info && start == 0) info = cls->FindDefined(last);
    if (!info) throw unknown();
    if (!info->Takes(v.type)) throw Exception(where + " takes " + KindWords(info->kind) + ", not " + ValueWords(v));

    switch (info->kind) {
        case PropInfo::Kind::Integer:
            // A named number is accepted by its name alone; the range below is for plain numbers.
            if (v.type == ValueType::vaIdent) {
                for (const auto& named : info->namedInts)
                    if (SameTextAscii(named.first, v.text)) return;
                throw Exception(Quoted(v.text) + " is not a value of " + where +
                                (info->namedInts.empty() ? " (it takes a number)" : " (a number, or one of the colour names)"));
            }
            // Both ends belong to the range: with 0 to 255, 255 passes and 256 is refused.
            if (v.integer < info->min || v.integer > info->max)
                throw Exception(where + " takes " + IntToStr(info->min) + " to " + IntToStr(info->max) + ", not " + IntToStr(v.integer));
            return;
        case PropInfo::Kind::Enum:
            if (!Among(info->idents, v.text))
                throw Exception(Quoted(v.text) + " is not a value of " + where + " (" + Listed(info->idents) + ")");
            return;
        case PropInfo::Kind::Set:
            for (const std::string& member : v.items)
                if (!Among(info->idents, member))
                    throw Exception(Quoted(member) + " is not a member of " + where + " (" + Listed(info->idents) + ")");
            return;
        case PropInfo::Kind::StringList:
            // ReadValue puts each item in list and the texts among them in items too, so the sizes
            // agree only when all are texts: two texts and an integer give 2 against 3.
            if (v.items.size() != v.list.size()) throw Exception(where + " takes a list of texts only");
            return;
        case PropInfo::Kind::Event: {
            const HandlerInfo* handler = classes_.front()->FindHandler(v.text);
            if (!handler) throw Exception(std::string(classes_.front()->name) + " has no handler " + Quoted(v.text) + " (" + where + ")");
            // The types are compared through the pointers, not by address. An event without a
            // handler type accepts no handler.
            if (!info->handlerType || *handler->type != *info->handlerType)
                throw Exception("the handler " + v.text + " does not fit the event " + where);
            return;
        }
        // For these kinds Takes was the whole check.
        case PropInfo::Kind::Boolean:
        case PropInfo::Kind::String:
        case PropInfo::Kind::Binary:
        case PropInfo::Kind::Object: return;
    }
}
