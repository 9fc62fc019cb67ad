// The component model: settings tables, owners and owned components, the after-load step and the
// binary-property hook (portable).
#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <limits>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Streams.h"

// Value types of the window resource's binary component stream, by their one-byte codes.
enum class ValueType : uint8_t {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6, vaIdent = 7,
    vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13, vaCollection = 14,
    vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19, vaUTF8String = 20,
};

// One setting's value as the stream holds it.
struct Value {
    ValueType type = ValueType::vaNull;
    int64_t integer = 0;              // integers; 0/1 for booleans
    std::string text;                 // strings, identifiers, binary bytes, raw bytes of real numbers
    std::vector<std::string> items;   // members of a set; strings of a list (a string-list setting
                                      // read from a resource gets them here alone, with list empty)
    std::vector<Value> list;          // a list's values; a collection's items (each a vaList of props)
    std::vector<std::pair<std::string, Value>> props;  // a collection item's settings

    static Value Int(int64_t v);      // in the smallest integer type that holds it
    static Value Bool(bool v) { Value r; r.type = v ? ValueType::vaTrue : ValueType::vaFalse; r.integer = v; return r; }
    static Value Str(std::string s);  // short string up to 255 bytes, long string beyond
    static Value Ident(std::string s) { Value r; r.type = ValueType::vaIdent; r.text = std::move(s); return r; }
    static Value StrList(std::vector<std::string> items) { Value r; r.type = ValueType::vaList; r.items = std::move(items); return r; }
    bool IsInteger() const;
    bool IsString() const;
};

class TObject;
class TPersistent;
class TComponent;
class EReadSettingError;
struct ClassInfo;

struct PropInfo;

// How a class reads and writes one of its settings at run time: plain functions given the setting
// itself, which keeps the class's own accessors they call.
struct Accessors {
    Value (*read)(const PropInfo&, TPersistent&) = nullptr;  // the value as the stream stores it
    // Applies a stored value; root is the window, for binding event handlers. Throws Exception on a
    // value of the wrong kind.
    void (*write)(const PropInfo&, TPersistent&, const Value&, TComponent* root) = nullptr;
    bool (*stored)(const PropInfo&, TPersistent&) = nullptr;          // whether the writer stores it
    TPersistent* (*object)(const PropInfo&, TPersistent&) = nullptr;  // Object: the nested object (Font, CreateIn)
    // The class's getter, setter and storing rule that Prop<C> binds, kept without their types, which
    // only the functions above know.
    using Function = void (*)();
    Function get = nullptr, set = nullptr, rule = nullptr;
};

// One of a class's settings: its declaration and its accessors. Every class lists its settings once,
// in a table. A setting's declaration is the part without accessors (name, kind, values, range):
// portable, so that wres can check a description against the settings of classes whose code is Win32.
struct PropInfo : Accessors {
    // Binary: data a class reads and writes itself (DefineBinaryProperty), never in a settings table.
    enum class Kind { Integer, Boolean, String, Enum, Set, Event, StringList, Object, Binary };
    std::string name;
    Kind kind = Kind::Integer;
    std::vector<std::string> idents;  // Enum and Set: names by ordinal. Integer: optional named values (below)
    std::vector<std::pair<std::string, int64_t>> namedInts;  // Integer: identifiers standing for values (clWhite)
    int64_t min = INT64_MIN, max = INT64_MAX;     // Integer: the values the setting can hold
    const ClassInfo* objectClass = nullptr;       // Object: the nested object's declared class
    const std::type_info* handlerType = nullptr;  // Event: the std::function a handler must be

    Value Read(TPersistent& p) const { return read(*this, p); }
    void Write(TPersistent& p, const Value& v, TComponent* root) const { write(*this, p, v, root); }
    bool IsStored(TPersistent& p) const { return stored(*this, p); }
    TPersistent* Nested(TPersistent& p) const { return object(*this, p); }

    // Whether a value of type t can be stored in this setting: its type alone, not yet its value.
    bool Takes(ValueType t) const;
};

// A setting's accessors as a class binds them to its declaration (Bind, Prop<C>), with what they can
// hold: the setting's name and kind, an integer field's range, an event field's handler type.
struct Binding : Accessors {
    const char* name = "";
    PropInfo::Kind kind = PropInfo::Kind::Integer;
    int64_t min = INT64_MIN, max = INT64_MAX;
    const std::type_info* handlerType = nullptr;
};

// A handler a window class publishes for event settings: its name and the std::function it is.
struct HandlerInfo {
    const char* name;
    const std::type_info* type;
};

// An integer setting's identifier for one of its values (clWhite).
struct NamedInt {
    const char* name;
    int64_t value;
};

// A setting's declaration as a class's table lists it (Declare's functions make them): constant data,
// which the table's making turns into the setting's PropInfo. The compiler lays a list of these out as
// data; a list of PropInfo would take code to build and free each one's strings and lists in place.
struct Declaration {
    const char* name;
    PropInfo::Kind kind;
    std::initializer_list<const char*> idents = {};
    std::initializer_list<NamedInt> namedInts = {};
    int64_t min = INT64_MIN, max = INT64_MAX;
    const ClassInfo& (*objectClass)() = nullptr;
    const std::type_info* handlerType = nullptr;
};

// A class's settings: its own table after those of its base class.
struct ClassInfo {
    // The table a class declares: its settings, those it reads itself and, for a window class, its handlers.
    ClassInfo(const char* name, const ClassInfo* base, std::initializer_list<Declaration> props,
              std::initializer_list<Declaration> defined = {}, std::initializer_list<HandlerInfo> handlers = {});

    const char* name;
    const ClassInfo* base;
    std::vector<PropInfo> props;
    std::vector<PropInfo> defined;       // declared settings the class reads itself (DefineProperties)
    std::vector<HandlerInfo> handlers;   // a window class: the handlers FindMethod gives
    const PropInfo* Find(const std::string& propName) const;  // own table, then the base's; ASCII case-insensitive
    const PropInfo* FindDefined(const std::string& propName) const;  // likewise, in defined
    const HandlerInfo* FindHandler(const std::string& name) const;   // own, then the base's; exact case
    void ForEach(const std::function<void(const PropInfo&)>& visit) const;  // base's first
};

// Declarations of settings, for a class's portable table (see PropInfo).
namespace Declare {
constexpr Declaration Int(const char* name, int64_t min, int64_t max, std::initializer_list<NamedInt> named = {}) {
    return Declaration{name, PropInfo::Kind::Integer, {}, named, min, max};
}
// An integer held in 32 bits.
constexpr Declaration Int32(const char* name, std::initializer_list<NamedInt> named = {}) {
    return Int(name, INT32_MIN, INT32_MAX, named);
}
constexpr Declaration Bool(const char* name) { return Declaration{name, PropInfo::Kind::Boolean}; }
constexpr Declaration Str(const char* name) { return Declaration{name, PropInfo::Kind::String}; }
constexpr Declaration Enum(const char* name, std::initializer_list<const char*> idents) {
    return Declaration{name, PropInfo::Kind::Enum, idents};
}
constexpr Declaration Set(const char* name, std::initializer_list<const char*> idents) {
    return Declaration{name, PropInfo::Kind::Set, idents};
}
constexpr Declaration StringList(const char* name) { return Declaration{name, PropInfo::Kind::StringList}; }
// The nested object's class is named by the function that gives its table.
constexpr Declaration Object(const char* name, const ClassInfo& (*cls)()) {
    Declaration d{name, PropInfo::Kind::Object};
    d.objectClass = cls;
    return d;
}
constexpr Declaration Binary(const char* name) { return Declaration{name, PropInfo::Kind::Binary}; }
template <class Sig>
constexpr Declaration Event(const char* name) {
    Declaration d{name, PropInfo::Kind::Event};
    d.handlerType = &typeid(std::function<Sig>);
    return d;
}
template <class Sig>
constexpr HandlerInfo Handler(const char* name) { return HandlerInfo{name, &typeid(std::function<Sig>)}; }
}  // namespace Declare

// Whether two settings are declared alike (accessors aside).
bool SameDeclaration(const PropInfo& a, const PropInfo& b);
// A class's run-time table: its portable declaration with each setting's accessors. The bindings must
// be the declared settings' in their order, each of the declared kind, an integer field holding the
// declared range and an event field the declared handler type, and base the class the declaration
// names. Throws EClassBindingError naming the first difference, so that a table cannot drift from what
// wres checks against.
class EClassBindingError : public Exception { using Exception::Exception; };
ClassInfo Bind(const ClassInfo& declared, const ClassInfo& base, std::initializer_list<Binding> bindings);

// An event bound to a method of the window: the handler's name (as stored) and the call.
template <class Sig>
struct TEvent {
    using Signature = Sig;
    std::string handler;
    std::function<Sig> call;
    explicit operator bool() const { return static_cast<bool>(call); }
    template <class... A>
    void operator()(A&&... args) const { if (call) call(std::forward<A>(args)...); }
};
using TNotifyEvent = TEvent<void(TObject*)>;

// Read and write hooks for settings a class defines for itself (binary data, design positions).
class TFiler {
public:
    virtual ~TFiler() = default;
    virtual void DefineProperty(const std::string& name, const std::function<void(const Value&)>& read,
                                const std::function<Value()>& write, bool hasData) = 0;
    virtual void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& read,
                                      const std::function<void(TStream&)>& write, bool hasData) = 0;
};

class TObject {
public:
    virtual ~TObject() = default;
};

// Anything with a settings table.
class TPersistent : public TObject {
public:
    virtual const ClassInfo& Class() const;
    static const ClassInfo& StaticClass();
};

enum ComponentState : uint32_t { csLoading = 1, csDesigning = 2, csDestroying = 4 };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;  // destroys the owned components, last created first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;
    uint32_t ComponentState() const { return state_; }
    void SetState(uint32_t flags, bool on) { state_ = on ? (state_ | flags) : (state_ & ~flags); }

    // After-load step: runs once the whole stream has been read, in creation order.
    virtual void Loaded() { SetState(csLoading, false); }
    // Settings the class defines for itself. TComponent's own: a non-visual component's design position.
    virtual void DefineProperties(TFiler& filer);

    // Stream nesting: where a child entry of this component is placed, and whose child this one is.
    virtual void SetParentComponent(TComponent* parent) { (void)parent; }
    virtual TComponent* GetParentComponent() const { return owner_; }
    // The entries written inside this one, in order.
    virtual std::vector<TComponent*> GetChildren() const;

    // Handlers a window publishes by name, for event settings (a std::function of the event's signature).
    virtual const std::any* FindMethod(const std::string& name) const { (void)name; return nullptr; }

    int32_t DesignLeft() const { return designLeft_; }
    int32_t DesignTop() const { return designTop_; }

private:
    void Insert(TComponent* child) { components_.push_back(child); }
    void Remove(TComponent* child);

    std::string name_;
    TComponent* owner_;
    std::vector<TComponent*> components_;
    uint32_t state_ = 0;
    int32_t designLeft_ = 0, designTop_ = 0;
};

// Factories by class name, for the reader.
using ComponentFactory = TComponent* (*)(TComponent* owner);
template <class T>
TComponent* Create(TComponent* owner) { return new T(owner); }  // the factory of class T
void RegisterComponentClass(const std::string& className, ComponentFactory factory);
const ComponentFactory* FindComponentClass(const std::string& className);
// The names of every registered class, upper case.
std::vector<std::string> RegisteredComponentClasses();

// Raised for a stored value that does not fit its setting.
[[noreturn]] void InvalidPropertyValue(const std::string& prop);
int64_t EnumOrdinal(const std::string& prop, const std::vector<std::string>& idents, const Value& v);
int64_t IntegerOf(const PropInfo& info, const Value& v);
int64_t IntOf(const std::string& prop, const Value& v);
std::string StringOf(const std::string& prop, const Value& v);
bool BoolOf(const std::string& prop, const Value& v);
const std::any* ResolveHandler(TComponent* root, const std::string& prop, const Value& v);
[[noreturn]] void HandlerDoesNotFit(const std::string& prop, const Value& v);

// Binds the settings of class C to its accessors, e.g.
//   Bind(declared, base, {Prop<C>::Bool("Store", [](C& c) { return c.Store(); }, [](C& c, bool v) { c.SetStore(v); }, nullptr)})
// The accessors are captureless functions; a null storing rule means "always stored". A field is named
// by its member pointer and default, as template arguments: Prop<C>::IntField<&C::size, 0>("Size").
template <class C>
struct Prop {
    template <class T> using Get = T (*)(C&);
    template <class T> using Set = void (*)(C&, T);
    using Stored = bool (*)(C&);
    // The type of the field Field names.
    template <auto Field> using FieldType = std::remove_reference_t<decltype(std::declval<C&>().*Field)>;

    template <class F> static Accessors::Function Untyped(F f) { return reinterpret_cast<Accessors::Function>(f); }
    template <class F> static F Typed(Accessors::Function a) { return reinterpret_cast<F>(a); }
    static C& Of(TPersistent& p) { return static_cast<C&>(p); }

    static Binding Base(const char* name, PropInfo::Kind kind, Accessors::Function get, Accessors::Function set, Stored stored) {
        Binding b;
        b.name = name;
        b.kind = kind;
        b.get = get;
        b.set = set;
        b.rule = Untyped(stored);
        if (stored) b.stored = [](const PropInfo& i, TPersistent& p) { return Typed<Stored>(i.rule)(Of(p)); };
        else b.stored = [](const PropInfo&, TPersistent&) { return true; };
        return b;
    }

    static Binding Int(const char* name, Get<int64_t> get, Set<int64_t> set, Stored stored) {
        Binding b = Base(name, PropInfo::Kind::Integer, Untyped(get), Untyped(set), stored);
        b.read = [](const PropInfo& i, TPersistent& p) {
            const int64_t v = Typed<Get<int64_t>>(i.get)(Of(p));
            for (const auto& n : i.namedInts)
                if (n.second == v) return Value::Ident(n.first);
            return Value::Int(v);
        };
        b.write = [](const PropInfo& i, TPersistent& p, const Value& v, TComponent*) {
            Typed<Set<int64_t>>(i.set)(Of(p), IntegerOf(i, v));
        };
        return b;
    }
    // An integer field, stored when it differs from Def.
    template <auto Field, auto Def>
    static Binding IntField(const char* name) {
        using T = FieldType<Field>;
        Binding b = Int(name, [](C& c) { return static_cast<int64_t>(c.*Field); }, [](C& c, int64_t v) { c.*Field = static_cast<T>(v); },
                        [](C& c) { return c.*Field != Def; });
        b.min = std::numeric_limits<T>::min();
        b.max = std::numeric_limits<T>::max();
        return b;
    }

    static Binding Bool(const char* name, Get<bool> get, Set<bool> set, Stored stored) {
        Binding b = Base(name, PropInfo::Kind::Boolean, Untyped(get), Untyped(set), stored);
        b.read = [](const PropInfo& i, TPersistent& p) { return Value::Bool(Typed<Get<bool>>(i.get)(Of(p))); };
        b.write = [](const PropInfo& i, TPersistent& p, const Value& v, TComponent*) { Typed<Set<bool>>(i.set)(Of(p), BoolOf(i.name, v)); };
        return b;
    }
    // A Boolean field stored when it differs from Def (0 or 1); with no Def, stored always.
    template <auto Field, int Def = -1>
    static Binding BoolField(const char* name) {
        Stored stored = nullptr;
        if constexpr (Def >= 0) stored = [](C& c) { return c.*Field != (Def != 0); };
        return Bool(name, [](C& c) { return c.*Field; }, [](C& c, bool v) { c.*Field = v; }, stored);
    }

    static Binding Str(const char* name, Get<std::string> get, Set<const std::string&> set, Stored stored) {
        Binding b = Base(name, PropInfo::Kind::String, Untyped(get), Untyped(set), stored);
        b.read = [](const PropInfo& i, TPersistent& p) { return Value::Str(Typed<Get<std::string>>(i.get)(Of(p))); };
        b.write = [](const PropInfo& i, TPersistent& p, const Value& v, TComponent*) {
            Typed<Set<const std::string&>>(i.set)(Of(p), StringOf(i.name, v));
        };
        return b;
    }
    // A text field stored when not empty.
    template <auto Field>
    static Binding StrField(const char* name) {
        return Str(name, [](C& c) { return c.*Field; }, [](C& c, const std::string& v) { c.*Field = v; },
                   [](C& c) { return !(c.*Field).empty(); });
    }

    // An enumeration by its ordinal, which is the declared names'.
    static Binding Enum(const char* name, Get<int64_t> get, Set<int64_t> set, Stored stored) {
        Binding b = Base(name, PropInfo::Kind::Enum, Untyped(get), Untyped(set), stored);
        b.read = [](const PropInfo& i, TPersistent& p) {
            return Value::Ident(i.idents.at(static_cast<size_t>(Typed<Get<int64_t>>(i.get)(Of(p)))));
        };
        b.write = [](const PropInfo& i, TPersistent& p, const Value& v, TComponent*) {
            Typed<Set<int64_t>>(i.set)(Of(p), EnumOrdinal(i.name, i.idents, v));
        };
        return b;
    }
    // An enumeration field, stored when it differs from Def.
    template <auto Field, auto Def>
    static Binding EnumField(const char* name) {
        return Enum(name, [](C& c) { return static_cast<int64_t>(c.*Field); },
                    [](C& c, int64_t v) { c.*Field = static_cast<FieldType<Field>>(v); }, [](C& c) { return c.*Field != Def; });
    }

    // An event field: stored as the name of the window's handler, bound when read.
    template <auto Field>
    static Binding Event(const char* name) {
        using Event = FieldType<Field>;
        using Call = std::function<typename Event::Signature>;
        Binding b = Base(name, PropInfo::Kind::Event, nullptr, nullptr, [](C& c) { return !(c.*Field).handler.empty(); });
        b.handlerType = &typeid(Call);
        b.read = [](const PropInfo&, TPersistent& p) { return Value::Ident((Of(p).*Field).handler); };
        b.write = [](const PropInfo& i, TPersistent& p, const Value& v, TComponent* root) {
            const auto* fn = std::any_cast<Call>(ResolveHandler(root, i.name, v));
            if (!fn) HandlerDoesNotFit(i.name, v);
            Of(p).*Field = Event{v.text, *fn};
        };
        return b;
    }

    // A nested object whose own settings are written with dots (Font.Color).
    static Binding Object(const char* name, Get<TPersistent*> get) {
        Binding b = Base(name, PropInfo::Kind::Object, Untyped(get), nullptr, nullptr);
        b.object = [](const PropInfo& i, TPersistent& p) { return Typed<Get<TPersistent*>>(i.get)(Of(p)); };
        return b;
    }
};
