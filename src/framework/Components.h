// The component model: settings tables, owners and owned components, the after-load step and the
// binary-property hook (portable).
#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// How a class reads and writes one of its settings. Every class lists its settings once, in a table.
struct PropInfo {
    enum class Kind { Integer, Boolean, String, Enum, Set, Event, StringList, Object };
    std::string name;
    Kind kind = Kind::Integer;
    std::vector<std::string> idents;  // Enum and Set: names by ordinal. Integer: optional named values (below)
    std::vector<std::pair<std::string, int64_t>> namedInts;  // Integer: identifiers standing for values (clWhite)
    std::function<Value(TPersistent&)> read;             // the value as the stream stores it
    // Applies a stored value; root is the window, for binding event handlers. Throws Exception on a
    // value of the wrong kind.
    std::function<void(TPersistent&, const Value&, TComponent* root)> write;
    std::function<bool(TPersistent&)> stored;             // whether the writer stores it
    std::function<TPersistent*(TPersistent&)> object;     // Object: the nested object (Font, CreateIn)
};

// A class's settings: its own table after those of its base class.
struct ClassInfo {
    const char* name;
    const ClassInfo* base;
    std::vector<PropInfo> props;
    const PropInfo* Find(const std::string& propName) const;  // own table, then the base's; ASCII case-insensitive
    void ForEach(const std::function<void(const PropInfo&)>& visit) const;  // base's first
};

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
    static PropInfo Base(const char* name, PropInfo::Kind kind, Stored stored) {
        PropInfo info;
        info.name = name;
        info.kind = kind;
        info.stored = Rule(std::move(stored));
        return info;
    }

    static PropInfo Int(const char* name, Get<int64_t> get, Set<int64_t> set, Stored stored,
                        std::vector<std::pair<std::string, int64_t>> named = {}) {
        PropInfo info = Base(name, PropInfo::Kind::Integer, std::move(stored));
        info.namedInts = std::move(named);
        info.read = [get, named = info.namedInts](TPersistent& p) {
            const int64_t v = get(static_cast<C&>(p));
            for (const auto& n : named)
                if (n.second == v) return Value::Ident(n.first);
            return Value::Int(v);
        };
        info.write = [set, info](TPersistent& p, const Value& v, TComponent*) { set(static_cast<C&>(p), IntegerOf(info, v)); };
        return info;
    }
    template <class T>
    static PropInfo IntField(const char* name, T C::*field, T def, std::vector<std::pair<std::string, int64_t>> named = {}) {
        return Int(name, [field](C& c) { return static_cast<int64_t>(c.*field); },
                   [field](C& c, int64_t v) { c.*field = static_cast<T>(v); },
                   [field, def](C& c) { return c.*field != def; }, std::move(named));
    }

    static PropInfo Bool(const char* name, Get<bool> get, Set<bool> set, Stored stored) {
        PropInfo info = Base(name, PropInfo::Kind::Boolean, std::move(stored));
        info.read = [get](TPersistent& p) { return Value::Bool(get(static_cast<C&>(p))); };
        info.write = [set, n = info.name](TPersistent& p, const Value& v, TComponent*) { set(static_cast<C&>(p), BoolOf(n, v)); };
        return info;
    }
    // A Boolean field stored when it differs from def; pass no def to store it always.
    static PropInfo BoolField(const char* name, bool C::*field, int def = -1) {
        Stored stored;
        if (def >= 0) stored = [field, def](C& c) { return c.*field != (def != 0); };
        return Bool(name, [field](C& c) { return c.*field; }, [field](C& c, bool v) { c.*field = v; }, stored);
    }

    static PropInfo Str(const char* name, Get<std::string> get, Set<const std::string&> set, Stored stored) {
        PropInfo info = Base(name, PropInfo::Kind::String, std::move(stored));
        info.read = [get](TPersistent& p) { return Value::Str(get(static_cast<C&>(p))); };
        info.write = [set, n = info.name](TPersistent& p, const Value& v, TComponent*) { set(static_cast<C&>(p), StringOf(n, v)); };
        return info;
    }
    // A text field stored when not empty.
    static PropInfo StrField(const char* name, std::string C::*field) {
        return Str(name, [field](C& c) { return c.*field; }, [field](C& c, const std::string& v) { c.*field = v; },
                   [field](C& c) { return !(c.*field).empty(); });
    }

    // An enumeration held in field of type E, stored when it differs from def.
    template <class E>
    static PropInfo EnumField(const char* name, E C::*field, std::vector<std::string> idents, E def) {
        PropInfo info = Base(name, PropInfo::Kind::Enum, [field, def](C& c) { return c.*field != def; });
        info.idents = std::move(idents);
        info.read = [field, ids = info.idents](TPersistent& p) {
            return Value::Ident(ids.at(static_cast<size_t>(static_cast<C&>(p).*field)));
        };
        info.write = [field, n = info.name, ids = info.idents](TPersistent& p, const Value& v, TComponent*) {
            static_cast<C&>(p).*field = static_cast<E>(EnumOrdinal(n, ids, v));
        };
        return info;
    }

    // An event: stored as the name of the window's handler, bound when read.
    template <class Sig>
    static PropInfo Event(const char* name, TEvent<Sig> C::*field) {
        PropInfo info = Base(name, PropInfo::Kind::Event, [field](C& c) { return !(c.*field).handler.empty(); });
        info.read = [field](TPersistent& p) { return Value::Ident((static_cast<C&>(p).*field).handler); };
        info.write = [field, n = info.name](TPersistent& p, const Value& v, TComponent* root) {
            const std::any* method = ResolveHandler(root, n, v);
            const auto* fn = std::any_cast<std::function<Sig>>(method);
            if (!fn) throw Exception("Handler " + v.text + " does not fit the event " + n);
            (static_cast<C&>(p).*field) = TEvent<Sig>{v.text, *fn};
        };
        return info;
    }

    // A nested object whose own settings are written with dots (Font.Color).
    static PropInfo Object(const char* name, std::function<TPersistent*(C&)> get) {
        PropInfo info = Base(name, PropInfo::Kind::Object, nullptr);
        info.object = [get](TPersistent& p) { return get(static_cast<C&>(p)); };
        return info;
    }
};
