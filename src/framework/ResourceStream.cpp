// The window resource's binary component stream ("TPF0"): values, reader and writer (portable).
#include "ResourceStream.h"

#include <cstring>
#include <new>
#include <set>

namespace {
// Turns a component tree into the TPF0 form and back. Reader goes depth first: class name,
// component name, settings up to a zero byte, then children up to another. ReadProperty follows a
// setting's dotted name and gives its value to a declared property through ReadSetting or to a
// self-defined one through ReadFiler. WriteComponent puts out the same order, so a change of
// layout must be made on both sides. All of the reading shares one stream position, so each value
// must be consumed to its last byte or the next name is read from the wrong place.
const char kSignature[4] = {'T', 'P', 'F', '0'};

uint8_t ReadByte(TStream& s) {
    uint8_t b;
    s.ReadBuffer(&b, 1);
    return b;
}

// Handles 1 to 8 bytes, lowest first in the stream, and returns them as a signed number.
int64_t ReadLE(TStream& s, int bytes) {
    uint8_t b[8] = {0};
    s.ReadBuffer(b, bytes);
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
    // Copies the sign bit into the unused high bytes: the single byte FF becomes -1, not 255.
    // Eight bytes leave nothing to fill, and a shift by 64 would be undefined.
    if (bytes < 8 && (b[bytes - 1] & 0x80)) v |= ~uint64_t(0) << (8 * bytes);  // sign-extend
    return static_cast<int64_t>(v);
}

void WriteLE(TStream& s, int64_t value, int bytes) {
    uint8_t b[8];
    // Keeps the low bytes only, so -2 in two bytes is FE FF. The shift is done unsigned to be the
    // same for negative numbers.
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    s.WriteBuffer(b, bytes);
}

// A length read from the stream must fit in what is left of it.
std::string ReadBytes(TStream& s, int64_t count) {
    if (count < 0 || count > s.Size() - s.Position())
        throw EReadResourceError("Invalid length " + IntToStr(count) + " at offset " + IntToStr(s.Position()));
    // Room is taken only once the length is known to fit the stream, so a damaged length cannot
    // ask for more than the stream holds.
    std::string bytes(MemorySize(count, "a value"), '\0');
    s.ReadBuffer(bytes.data(), count);
    return bytes;
}

void WriteType(TStream& s, ValueType t) {
    const uint8_t b = static_cast<uint8_t>(t);
    s.WriteBuffer(&b, 1);
}
}  // namespace

// A length byte of 0 gives the empty text, which is how the end of a set or of an item's settings
// is recognised.
std::string ReadShortString(TStream& s) { return ReadBytes(s, ReadByte(s)); }

void WriteShortString(TStream& s, const std::string& text) {
    // The length has a single byte: 300 would be stored as 44, and the rest of the text would be
    // read as something else.
    if (text.size() > 255) throw Exception("Name too long: " + text);
    const uint8_t n = static_cast<uint8_t>(text.size());
    s.WriteBuffer(&n, 1);
    s.WriteBuffer(text.data(), n);
}

Value ReadValue(TStream& s, int depth) {
    // Lists and collections call back into this function, so the limit keeps a crafted or damaged
    // stream from using up the call stack.
    if (depth > kMaxNesting) throw EReadResourceError("Values nested too deeply");
    Value v;
    const uint8_t code = ReadByte(s);
    // The code may be no declared type at all; such a code ends in the default case. So does
    // vaNull, which closes lists and is no value to be read.
    v.type = static_cast<ValueType>(code);
    switch (v.type) {
        case ValueType::vaInt8: v.integer = ReadLE(s, 1); break;
        case ValueType::vaInt16: v.integer = ReadLE(s, 2); break;
        case ValueType::vaInt32: v.integer = ReadLE(s, 4); break;
        case ValueType::vaInt64: v.integer = ReadLE(s, 8); break;
        // Real numbers stay as their raw bytes in text, and WriteValue puts the same bytes back.
        case ValueType::vaExtended: v.text = ReadBytes(s, 10); break;
        case ValueType::vaSingle: v.text = ReadBytes(s, 4); break;
        case ValueType::vaCurrency:
        case ValueType::vaDate: v.text = ReadBytes(s, 8); break;
        case ValueType::vaString:
        case ValueType::vaIdent: v.text = ReadShortString(s); break;
        case ValueType::vaLString:
        case ValueType::vaUTF8String:
        case ValueType::vaBinary: v.text = ReadBytes(s, ReadLE(s, 4)); break;
        // The stored count is in characters of two bytes: 3 means 6 bytes. A negative count stays
        // negative and is refused by ReadBytes.
        case ValueType::vaWString: v.text = ReadBytes(s, 2 * ReadLE(s, 4)); break;
        case ValueType::vaFalse:
        case ValueType::vaTrue: v.integer = v.type == ValueType::vaTrue; break;
        case ValueType::vaNil: break;
        case ValueType::vaSet:
            // No count is stored; the empty name ends the set.
            for (std::string member = ReadShortString(s); !member.empty(); member = ReadShortString(s))
                v.items.push_back(member);
            break;
        case ValueType::vaList:
            for (;;) {
                // The byte that shows whether an item follows is also that item's type, so the
                // position is put back for ReadValue to read it again.
                const int64_t at = s.Position();
                if (ReadByte(s) == 0) break;
                s.SetPosition(at);
                v.list.push_back(ReadValue(s, depth + 1));
                // Texts are held twice, in list and in items, so that comparing the two sizes
                // shows whether the list holds texts only.
                if (v.list.back().IsString()) v.items.push_back(v.list.back().text);
            }
            break;
        case ValueType::vaCollection:
            for (uint8_t b = ReadByte(s); b != 0; b = ReadByte(s)) {
                Value item;
                item.type = ValueType::vaList;
                // b is already read and is either the start of the item or the type of an order
                // number before it. The order is kept in integer, with -1 for none.
                item.integer = ReadCollectionItemStart(s, b, depth);
                for (std::string name = ReadShortString(s); !name.empty(); name = ReadShortString(s))
                    item.props.emplace_back(name, ReadValue(s, depth + 1));
                v.list.push_back(std::move(item));
            }
            break;
        default:
            // The position is already past the type byte, hence the 1 taken off.
            throw EReadResourceError("Unknown value type " + IntToStr(code) + " at offset " + IntToStr(s.Position() - 1));
    }
    return v;
}

int64_t ReadCollectionItemStart(TStream& s, uint8_t first, int depth) {
    if (first == static_cast<uint8_t>(ValueType::vaList)) return -1;
    // Steps back onto the type byte, since ReadValue wants to read it itself. For an item with
    // order 3 the stream holds the integer 3 and then vaList; both are consumed here, and the
    // item's first setting name comes next.
    s.Seek(-1, SeekOrigin::Current);
    const Value order = ReadValue(s, depth + 1);
    if (!order.IsInteger()) throw EReadResourceError("Invalid collection item order");
    if (ReadByte(s) != static_cast<uint8_t>(ValueType::vaList)) throw EReadResourceError("Invalid collection item");
    return order.integer;
}

void WriteValue(TStream& s, const Value& v) {
    switch (v.type) {
        // The width follows the type, not the number, so the type must be wide enough: 200 as
        // vaInt8 is written as C8 and comes back as -56.
        case ValueType::vaInt8: WriteType(s, v.type); WriteLE(s, v.integer, 1); break;
        case ValueType::vaInt16: WriteType(s, v.type); WriteLE(s, v.integer, 2); break;
        case ValueType::vaInt32: WriteType(s, v.type); WriteLE(s, v.integer, 4); break;
        case ValueType::vaInt64: WriteType(s, v.type); WriteLE(s, v.integer, 8); break;
        case ValueType::vaExtended:
        case ValueType::vaSingle:
        case ValueType::vaCurrency:
        // No length is stored, so text must hold exactly the number of bytes ReadValue takes for
        // the type: 10, 4 or 8.
        case ValueType::vaDate: WriteType(s, v.type); s.WriteBuffer(v.text.data(), static_cast<int64_t>(v.text.size())); break;
        case ValueType::vaString:
        case ValueType::vaIdent: WriteType(s, v.type); WriteShortString(s, v.text); break;
        case ValueType::vaLString:
        case ValueType::vaUTF8String:
        case ValueType::vaBinary:
            WriteType(s, v.type);
            WriteLE(s, static_cast<int64_t>(v.text.size()), 4);
            s.WriteBuffer(v.text.data(), static_cast<int64_t>(v.text.size()));
            break;
        case ValueType::vaWString:
            WriteType(s, v.type);
            // Counted in characters again: 6 bytes of text are stored as 3.
            WriteLE(s, static_cast<int64_t>(v.text.size() / 2), 4);
            s.WriteBuffer(v.text.data(), static_cast<int64_t>(v.text.size()));
            break;
        case ValueType::vaFalse:
        case ValueType::vaTrue:
        case ValueType::vaNil:
        case ValueType::vaNull: WriteType(s, v.type); break;
        case ValueType::vaSet:
            WriteType(s, v.type);
            for (const std::string& m : v.items) WriteShortString(s, m);
            // The end mark is an empty name, so an empty member among the items would end the set
            // early for the reader.
            WriteShortString(s, "");
            break;
        case ValueType::vaList:
            WriteType(s, v.type);
            // ReadSetting hands over a list of texts in items alone, while ReadValue fills both.
            // Items are written only when list is empty, or the texts would go out twice.
            if (v.list.empty())
                for (const std::string& item : v.items) WriteValue(s, Value::Str(item));
            for (const Value& item : v.list) WriteValue(s, item);
            WriteType(s, ValueType::vaNull);
            break;
        case ValueType::vaCollection:
            WriteType(s, v.type);
            for (const Value& item : v.list) {
                // The counterpart of ReadCollectionItemStart: a negative order means none and is
                // left out.
                if (item.integer >= 0) WriteValue(s, Value::Int(item.integer));
                WriteType(s, ValueType::vaList);
                for (const auto& p : item.props) {
                    WriteShortString(s, p.first);
                    WriteValue(s, p.second);
                }
                // Closes the settings of this item, where the reader sees an empty name; the one
                // after the loop closes the collection.
                WriteType(s, ValueType::vaNull);
            }
            WriteType(s, ValueType::vaNull);
            break;
    }
}

namespace {
// Wide texts are not among these, so ReadSetting refuses them inside a list of texts.
bool IsStringType(uint8_t t) {
    return t == uint8_t(ValueType::vaString) || t == uint8_t(ValueType::vaLString) || t == uint8_t(ValueType::vaUTF8String);
}

// Steps back after reading, so the stream must be able to seek.
uint8_t PeekByte(TStream& s) {
    const uint8_t b = ReadByte(s);
    s.Seek(-1, SeekOrigin::Current);
    return b;
}

// Reads the value of a setting from the settings table, checking each part against the setting's kind
// as it comes: a set keeps each member once and only members the setting names, a list of texts
// holds texts only (handed over in items alone). So what is held never outgrows what the setting can
// use: a set its few names, a list of texts its texts.
Value ReadSetting(TStream& s, const PropInfo& info) {
    const uint8_t t = PeekByte(s);
    // Relies on vaUTF8String being the highest code; a type added after it must move this bound.
    if (t > uint8_t(ValueType::vaUTF8String))
        throw EReadResourceError("Unknown value type " + IntToStr(t) + " at offset " + IntToStr(s.Position()));
    // Anything the setting cannot take is refused by its first byte, before it is read: a list is
    // never built for a setting that takes none.
    if (!info.Takes(static_cast<ValueType>(t))) InvalidPropertyValue(info.name);
    if (info.kind == PropInfo::Kind::Set) {
        ReadByte(s);
        Value v;
        v.type = ValueType::vaSet;
        std::set<std::string> seen;
        for (std::string member = ReadShortString(s); !member.empty(); member = ReadShortString(s)) {
            // The call is made for its exception on a name the setting does not have; the result
            // is not needed. A setting that lists no names lets every member through.
            if (!info.idents.empty()) EnumOrdinal(info.name, info.idents, Value::Ident(member));
            // The first spelling is kept: Left followed by LEFT leaves one member, Left.
            if (seen.insert(UpperAscii(member)).second) v.items.push_back(member);
        }
        return v;
    }
    if (info.kind == PropInfo::Kind::StringList) {
        ReadByte(s);
        // Counted and checked first, then read into room of the exact size: a list with one wrong
        // item costs no memory, and a long one no spare room.
        const int64_t start = s.Position();
        size_t count = 0;
        for (uint8_t item = ReadByte(s); item != 0; item = ReadByte(s), ++count) {
            if (!IsStringType(item)) InvalidPropertyValue(info.name);
            // ReadLE extends the sign, which a one-byte length must not have: 200 arrives as -56,
            // and the mask makes it 200 again. A four-byte length keeps its sign, so that a
            // negative one is refused below.
            const int64_t length = item == uint8_t(ValueType::vaString) ? ReadLE(s, 1) & 0xFF : ReadLE(s, 4);
            if (length < 0 || length > s.Size() - s.Position())
                throw EReadResourceError("Invalid length " + IntToStr(length) + " at offset " + IntToStr(s.Position()));
            // The first pass jumps over the texts without reading them.
            s.Seek(length, SeekOrigin::Current);
        }
        s.SetPosition(start);
        Value v;
        v.type = ValueType::vaList;
        v.items.reserve(count);
        // The second pass rereads from the first item. Only the text is kept, so list stays empty,
        // which WriteValue allows for.
        for (size_t i = 0; i < count; ++i) v.items.push_back(ReadValue(s).text);
        // Takes the zero byte that ends the list, so that the next setting name is read from the
        // right place.
        ReadByte(s);
        return v;
    }
    return ReadValue(s);
}

// Hands the value of one self-defined setting to the class that defined it.
class ReadFiler : public TFiler {
public:
    // The name is held by reference, so the caller's string must live as long as the filer.
    ReadFiler(TStream& s, const std::string& name) : s_(s), name_(name) {}
    // Tells ReadProperty whether any definition took the value. It also stops a second definition
    // of the same name from reading on into the next setting.
    bool handled = false;
    void DefineProperty(const std::string& name, const std::function<void(const Value&)>& read,
                        const std::function<Value()>&, bool) override {
        if (handled || !SameTextAscii(name, name_)) return;
        handled = true;
        // A self-defined setting holds one value: a list, a set or a collection is refused unread.
        const uint8_t t = PeekByte(s_);
        if (t == uint8_t(ValueType::vaList) || t == uint8_t(ValueType::vaSet) || t == uint8_t(ValueType::vaCollection))
            InvalidPropertyValue(name);
        read(ReadValue(s_));
    }
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& read,
                              const std::function<void(TStream&)>&, bool) override {
        if (handled || !SameTextAscii(name, name_)) return;
        handled = true;
        uint8_t type;
        s_.ReadBuffer(&type, 1);
        if (type != static_cast<uint8_t>(ValueType::vaBinary)) throw EReadResourceError("Invalid property value");
        const int64_t length = ReadLE(s_, 4);
        if (length < 0 || length > s_.Size() - s_.Position())
            throw EReadResourceError("Binary value of " + IntToStr(length) + " bytes runs past the end of the resource");
        // A resource read from memory hands the value over as a part of that memory: a payload of
        // hundreds of megabytes is then never copied, and the class may keep reading it after the call
        // (the memory outlives the components). Any other stream gives the class a copy of its own.
        if (auto* memory = dynamic_cast<TMemoryView*>(&s_)) {
            TMemoryView value = memory->Part(length);
            read(value);
            return;
        }
        TMemoryStream value;
        value.CopyFrom(s_, length);
        // Copying leaves the position at the end; the class is to read from the first byte.
        value.SetPosition(0);
        read(value);
    }

private:
    TStream& s_;
    const std::string& name_;
};

// Serves one resource. Components enter loaded_ as they are read, a parent before its children.
class Reader {
public:
    Reader(TStream& s, TComponent& root) : s_(s), root_(root) {}

    void ReadRoot() {
        char sig[4];
        if (s_.Read(sig, 4) != 4 || std::memcmp(sig, kSignature, 4) != 0)
            throw EReadResourceError("Invalid stream format: the resource does not begin with TPF0");
        ReadComponent(nullptr, 0);
        // Called only when the whole tree has been read, so a component can count on the later
        // ones being there too. An error on the way means that none of them is called.
        for (TComponent* c : loaded_) c->Loaded();
    }

private:
    void ReadComponent(TComponent* parent, int depth) {
        if (depth > kMaxNesting) throw EReadResourceError("Components nested too deeply");
        // This byte is normally the length of the class name, and a value from F0 up is taken as a
        // flags prefix instead. Class names of 240 characters or more are therefore ruled out as
        // well.
        if ((Peek() & 0xF0) == 0xF0) throw EReadResourceError("Unsupported component flags");
        const std::string className = ReadShortString(s_);
        const std::string name = ReadShortString(s_);
        TComponent* c;
        if (!parent) {
            // The root already exists and is filled in place, so the resource must be of its
            // class; the others are made by their factories.
            if (!SameTextAscii(className, root_.Class().name))
                throw EReadResourceError("Resource holds a " + className + ", not a " + root_.Class().name);
            c = &root_;
        } else {
            const ComponentFactory* factory = FindComponentClass(className);
            if (!factory) throw EReadResourceError("Class " + className + " not found (component " + name + ")");
            // Tested before the component is created, so a duplicate leaves no half-made object
            // behind.
            if (root_.FindComponent(name)) throw EReadResourceError("A component named " + name + " already exists");
            c = (*factory)(&root_);
            c->SetParentComponent(parent);
        }
        c->SetName(name);
        // Set before the first setting is written, so that the component can tell loading from a
        // later change.
        c->SetState(csLoading, true);
        loaded_.push_back(c);
        while (Peek() != 0) {
            const std::string prop = ReadShortString(s_);
            try {
                ReadProperty(*c, prop);
            } catch (const EReadResourceError&) {
                // Passed on unchanged; any other exception gets the component and setting named in
                // front of its message below.
                throw;
            } catch (const Exception& e) {
                throw EReadResourceError("Error reading " + name + "." + prop + ": " + e.Message());
            } catch (const std::bad_alloc&) {
                throw EReadResourceError("Error reading " + name + "." + prop + ": Out of memory");
            }
        }
        // Steps over the zero byte that ends the settings. The children follow directly, and their
        // own zero byte is skipped after the loop.
        Skip();
        while (Peek() != 0) ReadComponent(c, depth + 1);
        Skip();
    }

    void ReadProperty(TComponent& c, const std::string& dotted) {
        TPersistent* obj = &c;
        size_t start = 0, dot;
        while ((dot = dotted.find('.', start)) != std::string::npos) {
            const PropInfo* info = obj->Class().Find(dotted.substr(start, dot - start));
            // The last test also moves obj on to the nested object and fails if there is none. For
            // Font.Color, obj goes from the component to its font, and Color is then looked up in
            // the font's class.
            if (!info || info->kind != PropInfo::Kind::Object || !(obj = info->Nested(*obj)))
                throw EReadResourceError("Error reading " + c.Name() + "." + dotted + ": Property " + dotted + " does not exist");
            start = dot + 1;
        }
        const std::string last = dotted.substr(start);
        // A declared property goes before a self-defined one of the same name. An object property
        // has no value of its own, so its bare name falls through to the code below.
        if (const PropInfo* info = obj->Class().Find(last); info && info->kind != PropInfo::Kind::Object) {
            info->Write(*obj, ReadSetting(s_, *info), &root_);
            return;
        }
        // Only the component itself can define settings, so after a dotted name obj no longer
        // equals it and the filer is not tried.
        if (obj == &c) {
            ReadFiler filer(s_, last);
            c.DefineProperties(filer);
            if (filer.handled) return;
        }
        throw EReadResourceError("Error reading " + c.Name() + "." + dotted + ": Property " + dotted + " does not exist");
    }

    uint8_t Peek() { return PeekByte(s_); }
    void Skip() { ReadByte(s_); }

    TStream& s_;
    TComponent& root_;
    std::vector<TComponent*> loaded_;
};

// Writes the self-defined settings that have data.
class WriteFiler : public TFiler {
public:
    explicit WriteFiler(TStream& s) : s_(s) {}
    void DefineProperty(const std::string& name, const std::function<void(const Value&)>&,
                        const std::function<Value()>& write, bool hasData) override {
        if (!hasData) return;
        WriteShortString(s_, name);
        WriteValue(s_, write());
    }
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>&,
                              const std::function<void(TStream&)>& write, bool hasData) override {
        if (!hasData) return;
        TMemoryStream value;
        // Collected in memory first, because the length stands before the bytes in the stream.
        write(value);
        WriteShortString(s_, name);
        WriteType(s_, ValueType::vaBinary);
        WriteLE(s_, value.Size(), 4);
        s_.WriteBuffer(value.Memory(), value.Size());
    }

private:
    TStream& s_;
};

// Writes the settings under the names ReadProperty takes apart. A nested object adds its own name
// to the prefix, "" becoming "Font.", and puts out nothing for itself, only its stored settings
// such as Font.Color.
void WriteProps(TStream& s, TPersistent& obj, const std::string& prefix) {
    obj.Class().ForEach([&](const PropInfo& info) {
        if (info.kind == PropInfo::Kind::Object) {
            if (TPersistent* sub = info.Nested(obj)) WriteProps(s, *sub, prefix + info.name + ".");
            return;
        }
        // A setting left out here is not touched on reading, so the component keeps the value it
        // was created with.
        if (!info.IsStored(obj)) return;
        WriteShortString(s, prefix + info.name);
        WriteValue(s, info.Read(obj));
    });
}

void WriteComponent(TStream& s, TComponent& c) {
    WriteShortString(s, c.Class().name);
    WriteShortString(s, c.Name());
    WriteProps(s, c, "");
    WriteFiler filer(s);
    c.DefineProperties(filer);
    // This zero byte is where the reader expects the length of the next name, so it ends the
    // settings. The one after the children ends those in the same way, and is written even when
    // there are none.
    WriteType(s, ValueType::vaNull);
    for (TComponent* child : c.GetChildren()) WriteComponent(s, *child);
    WriteType(s, ValueType::vaNull);
}
}  // namespace

void ReadComponentResource(TStream& stream, TComponent& root) {
    try {
        // A failure does not undo anything: the root keeps the settings and components read before
        // it.
        Reader(stream, root).ReadRoot();
    } catch (const EReadError&) {
        throw EReadResourceError("The window resource ends too early (offset " + IntToStr(stream.Position()) + ")");
    } catch (const std::bad_alloc&) {
        throw EReadResourceError("Out of memory reading the window resource (offset " + IntToStr(stream.Position()) + ")");
    }
}

void WriteComponentResource(TStream& stream, TComponent& root) {
    stream.WriteBuffer(kSignature, 4);
    WriteComponent(stream, root);
}
