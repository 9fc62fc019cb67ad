// The component model: settings tables, owners and owned components, the after-load step and the
// binary-property hook (portable).
#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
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

// How a class reads and writes one of its settings. Every class lists its settings once, in a table.
// A setting's declaration is the part without accessors (name, kind, values, range): portable, so that
// wres can check a description against the settings of classes whose code is Win32.
struct PropInfo {
    // Binary: data a class reads and writes itself (DefineBinaryProperty), never in a settings table.
    enum class Kind { Integer, Boolean, String, Enum, Set, Event, StringList, Object, Binary };
    std::string name;
    Kind kind = Kind::Integer;
    std::vector<std::string> idents;  // Enum and Set: names by ordinal. Integer: optional named values (below)
    std::vector<std::pair<std::string, int64_t>> namedInts;  // Integer: identifiers standing for values (clWhite)
    int64_t min = INT64_MIN, max = INT64_MAX;     // Integer: the values the setting can hold
    const ClassInfo* objectClass = nullptr;       // Object: the nested object's declared class
    const std::type_info* handlerType = nullptr;  // Event: the std::function a handler must be
    std::function<Value(TPersistent&)> read;             // the value as the stream stores it
    // Applies a stored value; root is the window, for binding event handlers. Throws Exception on a
    // value of the wrong kind.
    std::function<void(TPersistent&, const Value&, TComponent* root)> write;
    std::function<bool(TPersistent&)> stored;             // whether the writer stores it
    std::function<TPersistent*(TPersistent&)> object;     // Object: the nested object (Font, CreateIn)

    // Whether a value of type t can be stored in this setting: its type alone, not yet its value.
    bool Takes(ValueType t) const;
};

// A handler a window class publishes for event settings: its name and the std::function it is.
struct HandlerInfo {
    std::string name;
    const std::type_info* type;
};

// A class's settings: its own table after those of its base class.
struct ClassInfo {
    const char* name;
    const ClassInfo* base;
    std::vector<PropInfo> props;
    std::vector<PropInfo> defined = {};       // declared settings the class reads itself (DefineProperties)
    std::vector<HandlerInfo> handlers = {};   // a window class: the handlers FindMethod gives
    const PropInfo* Find(const std::string& propName) const;  // own table, then the base's; ASCII case-insensitive
    const PropInfo* FindDefined(const std::string& propName) const;  // likewise, in defined
    const HandlerInfo* FindHandler(const std::string& name) const;   // own, then the base's; exact case
    void ForEach(const std::function<void(const PropInfo&)>& visit) const;  // base's first
    // The class's own declared setting of that name; throws std::logic_error when there is none.
    const PropInfo& Setting(const std::string& propName) const;
};

// Declarations of settings, for a class's portable table (see PropInfo).
namespace Declare {
PropInfo Int(const char* name, int64_t min, int64_t max, std::vector<std::pair<std::string, int64_t>> named = {});
// An integer held in 32 bits.
inline PropInfo Int32(const char* name, std::vector<std::pair<std::string, int64_t>> named = {}) {
    return Int(name, INT32_MIN, INT32_MAX, std::move(named));
}
PropInfo Bool(const char* name);
PropInfo Str(const char* name);
PropInfo Enum(const char* name, std::vector<std::string> idents);
PropInfo Set(const char* name, std::vector<std::string> idents);
PropInfo StringList(const char* name);
PropInfo Object(const char* name, const ClassInfo& cls);
PropInfo Binary(const char* name);
template <class Sig>
PropInfo Event(const char* name) {
    PropInfo info;
    info.name = name;
    info.kind = PropInfo::Kind::Event;
    info.handlerType = &typeid(std::function<Sig>);
    return info;
}
template <class Sig>
HandlerInfo Handler(const char* name) { return HandlerInfo{name, &typeid(std::function<Sig>)}; }
}  // namespace Declare

// Whether two settings are declared alike (accessors aside).
bool SameDeclaration(const PropInfo& a, const PropInfo& b);
// A class's run-time table, bound to its portable declaration: props must be the declared settings in
// their order, each declared alike, and base the class the declaration names. Throws std::logic_error
// naming the first difference, so that a table cannot drift from what wres checks against.
ClassInfo Bind(const ClassInfo& declared, const ClassInfo& base, std::vector<PropInfo> props);

// An event bound to a method of the window: the handler's name (as stored) and the call.
template <class Sig>
struct TEvent {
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
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;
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

// Declares the settings of class C in its table, e.g.
//   Prop<C>::Bool("Store", [](C& c) { return c.Store(); }, [](C& c, bool v) { c.SetStore(v); }, nullptr)
// or binds a declared setting to C's accessors: Prop<C>::Bool(declared.Setting("Store"), ...).
// A null storing rule means "always stored".
template <class C>
struct Prop {
    template <class T> using Get = std::function<T(C&)>;
    template <class T> using Set = std::function<void(C&, T)>;
    using Stored = std::function<bool(C&)>;

    static std::function<bool(TPersistent&)> Rule(Stored stored) {
        if (!stored) return [](TPersistent&) { return true; };
        return [stored](TPersistent& p) { return stored(static_cast<C&>(p)); };
    }
    static PropInfo Base(PropInfo info, PropInfo::Kind kind, Stored stored) {
        if (info.kind != kind) throw std::logic_error(info.name + " is bound to accessors of another kind");
        info.stored = Rule(std::move(stored));
        return info;
    }

    static PropInfo Int(PropInfo declared, Get<int64_t> get, Set<int64_t> set, Stored stored) {
        PropInfo info = Base(std::move(declared), PropInfo::Kind::Integer, std::move(stored));
        info.read = [get, named = info.namedInts](TPersistent& p) {
            const int64_t v = get(static_cast<C&>(p));
            for (const auto& n : named)
                if (n.second == v) return Value::Ident(n.first);
            return Value::Int(v);
        };
        info.write = [set, info](TPersistent& p, const Value& v, TComponent*) { set(static_cast<C&>(p), IntegerOf(info, v)); };
        return info;
    }
    static PropInfo Int(const char* name, Get<int64_t> get, Set<int64_t> set, Stored stored,
                        std::vector<std::pair<std::string, int64_t>> named = {}) {
        return Int(Declare::Int(name, INT64_MIN, INT64_MAX, std::move(named)), std::move(get), std::move(set), std::move(stored));
    }
    // An integer field of type T: its declared range must fit T.
    template <class T>
    static PropInfo IntField(PropInfo declared, T C::*field, T def) {
        if (declared.min < int64_t(std::numeric_limits<T>::min()) || declared.max > int64_t(std::numeric_limits<T>::max()))
            throw std::logic_error(declared.name + " is declared with a range its field cannot hold");
        return Int(std::move(declared), [field](C& c) { return static_cast<int64_t>(c.*field); },
                   [field](C& c, int64_t v) { c.*field = static_cast<T>(v); }, [field, def](C& c) { return c.*field != def; });
    }
    template <class T>
    static PropInfo IntField(const char* name, T C::*field, T def, std::vector<std::pair<std::string, int64_t>> named = {}) {
        return IntField(Declare::Int(name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), std::move(named)),
                        field, def);
    }

    static PropInfo Bool(PropInfo declared, Get<bool> get, Set<bool> set, Stored stored) {
        PropInfo info = Base(std::move(declared), PropInfo::Kind::Boolean, std::move(stored));
        info.read = [get](TPersistent& p) { return Value::Bool(get(static_cast<C&>(p))); };
        info.write = [set, n = info.name](TPersistent& p, const Value& v, TComponent*) { set(static_cast<C&>(p), BoolOf(n, v)); };
        return info;
    }
    static PropInfo Bool(const char* name, Get<bool> get, Set<bool> set, Stored stored) {
        return Bool(Declare::Bool(name), std::move(get), std::move(set), std::move(stored));
    }
    // A Boolean field stored when it differs from def; pass no def to store it always.
    static PropInfo BoolField(PropInfo declared, bool C::*field, int def = -1) {
        Stored stored;
        if (def >= 0) stored = [field, def](C& c) { return c.*field != (def != 0); };
        return Bool(std::move(declared), [field](C& c) { return c.*field; }, [field](C& c, bool v) { c.*field = v; }, stored);
    }
    static PropInfo BoolField(const char* name, bool C::*field, int def = -1) { return BoolField(Declare::Bool(name), field, def); }

    static PropInfo Str(PropInfo declared, Get<std::string> get, Set<const std::string&> set, Stored stored) {
        PropInfo info = Base(std::move(declared), PropInfo::Kind::String, std::move(stored));
        info.read = [get](TPersistent& p) { return Value::Str(get(static_cast<C&>(p))); };
        info.write = [set, n = info.name](TPersistent& p, const Value& v, TComponent*) { set(static_cast<C&>(p), StringOf(n, v)); };
        return info;
    }
    static PropInfo Str(const char* name, Get<std::string> get, Set<const std::string&> set, Stored stored) {
        return Str(Declare::Str(name), std::move(get), std::move(set), std::move(stored));
    }
    // A text field stored when not empty.
    static PropInfo StrField(PropInfo declared, std::string C::*field) {
        return Str(std::move(declared), [field](C& c) { return c.*field; }, [field](C& c, const std::string& v) { c.*field = v; },
                   [field](C& c) { return !(c.*field).empty(); });
    }
    static PropInfo StrField(const char* name, std::string C::*field) { return StrField(Declare::Str(name), field); }

    // An enumeration held in field of type E (its ordinals are the declared names'), stored when it differs from def.
    template <class E>
    static PropInfo EnumField(PropInfo declared, E C::*field, E def) {
        PropInfo info = Base(std::move(declared), PropInfo::Kind::Enum, [field, def](C& c) { return c.*field != def; });
        info.read = [field, ids = info.idents](TPersistent& p) {
            return Value::Ident(ids.at(static_cast<size_t>(static_cast<C&>(p).*field)));
        };
        info.write = [field, n = info.name, ids = info.idents](TPersistent& p, const Value& v, TComponent*) {
            static_cast<C&>(p).*field = static_cast<E>(EnumOrdinal(n, ids, v));
        };
        return info;
    }
    template <class E>
    static PropInfo EnumField(const char* name, E C::*field, std::vector<std::string> idents, E def) {
        return EnumField(Declare::Enum(name, std::move(idents)), field, def);
    }

    // An event: stored as the name of the window's handler, bound when read.
    template <class Sig>
    static PropInfo Event(PropInfo declared, TEvent<Sig> C::*field) {
        if (!declared.handlerType || *declared.handlerType != typeid(std::function<Sig>))
            throw std::logic_error(declared.name + " is bound to an event of another signature");
        PropInfo info = Base(std::move(declared), PropInfo::Kind::Event, [field](C& c) { return !(c.*field).handler.empty(); });
        info.read = [field](TPersistent& p) { return Value::Ident((static_cast<C&>(p).*field).handler); };
        info.write = [field, n = info.name](TPersistent& p, const Value& v, TComponent* root) {
            const std::any* method = ResolveHandler(root, n, v);
            const auto* fn = std::any_cast<std::function<Sig>>(method);
            if (!fn) throw Exception("Handler " + v.text + " does not fit the event " + n);
            (static_cast<C&>(p).*field) = TEvent<Sig>{v.text, *fn};
        };
        return info;
    }
    template <class Sig>
    static PropInfo Event(const char* name, TEvent<Sig> C::*field) { return Event(Declare::Event<Sig>(name), field); }

    // A nested object whose own settings are written with dots (Font.Color).
    static PropInfo Object(PropInfo declared, std::function<TPersistent*(C&)> get) {
        PropInfo info = Base(std::move(declared), PropInfo::Kind::Object, nullptr);
        info.object = [get](TPersistent& p) { return get(static_cast<C&>(p)); };
        return info;
    }
    static PropInfo Object(const char* name, std::function<TPersistent*(C&)> get) {
        PropInfo declared;
        declared.name = name;
        declared.kind = PropInfo::Kind::Object;
        return Object(std::move(declared), std::move(get));
    }
};
