// The component model: settings tables, owners and owned components (portable).
#include "Components.h"

#include <algorithm>
#include <map>

// Turns class declarations into settings tables, converts stored values against them and keeps the
// tree of owned components. A declaration list becomes PropInfo entries in a ClassInfo, and Bind
// lays a class's accessors over a copy of that table. Writing a setting then goes through its
// PropInfo to converters such as IntegerOf and EnumOrdinal, which throw on a value that does not
// fit. Tables are chained by base pointers, so a table must outlive those built on it. Components
// enter their owner's list on construction and leave it on destruction, while factories sit in one
// map under upper-case class names.
Value Value::Int(int64_t v) {
    Value r;
    r.integer = v;
    if (v >= INT8_MIN && v <= INT8_MAX) r.type = ValueType::vaInt8;
    else if (v >= INT16_MIN && v <= INT16_MAX) r.type = ValueType::vaInt16;
    else if (v >= INT32_MIN && v <= INT32_MAX) r.type = ValueType::vaInt32;
    else r.type = ValueType::vaInt64;
    return r;
}

Value Value::Str(std::string s) {
    Value r;
    // The size is taken before the move below empties s: 255 bytes still make a vaString, 256 a
    // vaLString.
    r.type = s.size() <= 255 ? ValueType::vaString : ValueType::vaLString;
    r.text = std::move(s);
    return r;
}

bool Value::IsInteger() const {
    return type == ValueType::vaInt8 || type == ValueType::vaInt16 || type == ValueType::vaInt32 || type == ValueType::vaInt64;
}

bool Value::IsString() const {
    return type == ValueType::vaString || type == ValueType::vaLString || type == ValueType::vaUTF8String;
}

// The class's own table is searched first, so a setting declared again hides the base's. The
// result points into props and lasts only while that table stands unchanged.
const PropInfo* ClassInfo::Find(const std::string& propName) const {
    for (const ClassInfo* c = this; c; c = c->base)
        for (const PropInfo& p : c->props)
            if (SameTextAscii(p.name, propName)) return &p;
    return nullptr;
}

const PropInfo* ClassInfo::FindDefined(const std::string& propName) const {
    for (const ClassInfo* c = this; c; c = c->base)
        for (const PropInfo& p : c->defined)
            if (SameTextAscii(p.name, propName)) return &p;
    return nullptr;
}

const HandlerInfo* ClassInfo::FindHandler(const std::string& handlerName) const {
    for (const ClassInfo* c = this; c; c = c->base)
        for (const HandlerInfo& h : c->handlers)
            if (h.name == handlerName) return &h;
    return nullptr;
}

// The recursion reaches the root class before anything is visited. Unlike with Find, a setting
// declared again in a derived class is visited once for each declaration.
void ClassInfo::ForEach(const std::function<void(const PropInfo&)>& visit) const {
    if (base) base->ForEach(visit);
    for (const PropInfo& p : props) visit(p);
}

bool PropInfo::Takes(ValueType t) const {
    switch (kind) {
        case Kind::Integer:
            // An identifier passes on its type alone; IntegerOf later rejects one that namedInts
            // does not list.
            return t == ValueType::vaInt8 || t == ValueType::vaInt16 || t == ValueType::vaInt32 || t == ValueType::vaInt64 ||
                   t == ValueType::vaIdent;
        case Kind::Boolean: return t == ValueType::vaFalse || t == ValueType::vaTrue;
        case Kind::String: return t == ValueType::vaString || t == ValueType::vaLString || t == ValueType::vaUTF8String;
        case Kind::Enum:
        case Kind::Event: return t == ValueType::vaIdent;
        case Kind::Set: return t == ValueType::vaSet;
        case Kind::StringList: return t == ValueType::vaList;
        case Kind::Object: return false;
        case Kind::Binary: return t == ValueType::vaBinary;
    }
    return false;
}

namespace {
PropInfo Declared(const Declaration& d) {
    PropInfo info;
    info.name = d.name;
    info.kind = d.kind;
    info.idents.assign(d.idents.begin(), d.idents.end());
    for (const NamedInt& n : d.namedInts) info.namedInts.emplace_back(n.name, n.value);
    info.min = d.min;
    info.max = d.max;
    // This builds the nested class's table now, in the middle of building this one. Nested objects
    // must not lead back to the class under construction, whose static would still be
    // initialising.
    info.objectClass = d.objectClass ? &d.objectClass() : nullptr;
    info.handlerType = d.handlerType;
    return info;
}
std::vector<PropInfo> Declared(std::initializer_list<Declaration> list) {
    std::vector<PropInfo> props;
    props.reserve(list.size());
    for (const Declaration& d : list) props.push_back(Declared(d));
    return props;
}
}  // namespace

ClassInfo::ClassInfo(const char* name, const ClassInfo* base, std::initializer_list<Declaration> props,
                     std::initializer_list<Declaration> defined, std::initializer_list<HandlerInfo> handlers)
    : name(name), base(base), props(Declared(props)), defined(Declared(defined)), handlers(handlers) {}

bool SameDeclaration(const PropInfo& a, const PropInfo& b) {
    // One type can have several type_info objects, so differing pointers are compared by value; a
    // null matches only another null.
    const bool sameHandler = a.handlerType == b.handlerType || (a.handlerType && b.handlerType && *a.handlerType == *b.handlerType);
    return a.name == b.name && a.kind == b.kind && a.idents == b.idents && a.namedInts == b.namedInts && a.min == b.min &&
           a.max == b.max && a.objectClass == b.objectClass && sameHandler;
}

// Works on a copy, so the portable declaration stays without accessors. The copy keeps the address
// of base, which must therefore outlive the result; defined and handlers carry over unchanged.
ClassInfo Bind(const ClassInfo& declared, const ClassInfo& base, std::initializer_list<Binding> bindings) {
    const std::string cls = declared.name;
    // Compared by name, because base may be a bound table while declared.base is the portable one
    // of the same class.
    if (!declared.base || std::string(declared.base->name) != base.name)
        throw EClassBindingError(cls + " is bound on " + base.name + ", not on the class it is declared on");
    ClassInfo bound = declared;
    bound.base = &base;
    const Binding* b = bindings.begin();
    // Runs until both lists are used up. The first two checks throw as soon as one ends before the
    // other, so neither is read past its end.
    for (size_t i = 0; i < bound.props.size() || b != bindings.end(); ++i, ++b) {
        if (b == bindings.end()) throw EClassBindingError(cls + "." + bound.props[i].name + " is declared but not bound");
        if (i >= bound.props.size()) throw EClassBindingError(cls + "." + b->name + " is bound but not declared");
        PropInfo& p = bound.props[i];
        if (p.name != b->name) throw EClassBindingError(cls + "." + b->name + " is bound where " + p.name + " is declared");
        if (p.kind != b->kind) throw EClassBindingError(cls + "." + p.name + " is bound to accessors of another kind");
        // A setting declared 0 to 100000 on a 16-bit signed field fails here, as the field's
        // maximum is 32767. A binding made without a field keeps the full 64-bit range and passes.
        if (p.kind == PropInfo::Kind::Integer && (p.min < b->min || p.max > b->max))
            throw EClassBindingError(cls + "." + p.name + " is declared with a range its field cannot hold");
        if (p.kind == PropInfo::Kind::Event && b->handlerType && !(p.handlerType && *p.handlerType == *b->handlerType))
            throw EClassBindingError(cls + "." + p.name + " is bound to an event of another signature");
        // Assigns only the Accessors part of the entry; its name, identifiers and declared range
        // stay as they were.
        static_cast<Accessors&>(p) = *b;
    }
    return bound;
}

void InvalidPropertyValue(const std::string& prop) { throw Exception("Invalid property value for " + prop); }

// The ordinal is the identifier's place in the list, counted from 0, so reordering a declaration's
// names changes what each one sets.
int64_t EnumOrdinal(const std::string& prop, const std::vector<std::string>& idents, const Value& v) {
    if (v.type == ValueType::vaIdent)
        for (size_t i = 0; i < idents.size(); ++i)
            if (SameTextAscii(idents[i], v.text)) return static_cast<int64_t>(i);
    throw Exception("Invalid property value for " + prop + ": " + (v.type == ValueType::vaIdent ? v.text : "not an identifier"));
}

int64_t IntegerOf(const PropInfo& info, const Value& v) {
    if (v.IsInteger()) {
        // Both ends belong to the range: with 0 to 10, 10 is accepted and 11 throws.
        if (v.integer < info.min || v.integer > info.max)
            throw Exception("Value " + IntToStr(v.integer) + " out of range for " + info.name + " (" + IntToStr(info.min) + " to " +
                            IntToStr(info.max) + ")");
        return v.integer;
    }
    if (v.type == ValueType::vaIdent)
        for (const auto& n : info.namedInts)
            if (SameTextAscii(n.first, v.text)) return n.second;
    InvalidPropertyValue(info.name);
}

int64_t IntOf(const std::string& prop, const Value& v) {
    if (!v.IsInteger()) InvalidPropertyValue(prop);
    return v.integer;
}

std::string StringOf(const std::string& prop, const Value& v) {
    if (!v.IsString()) InvalidPropertyValue(prop);
    return v.text;
}

bool BoolOf(const std::string& prop, const Value& v) {
    if (v.type == ValueType::vaTrue) return true;
    if (v.type == ValueType::vaFalse) return false;
    InvalidPropertyValue(prop);
}

// Finds the handler by name only. The caller must still cast the std::any to the event's exact
// std::function type and call HandlerDoesNotFit if that fails. A null root gives the same
// exception as an unknown name.
const std::any* ResolveHandler(TComponent* root, const std::string& prop, const Value& v) {
    if (v.type != ValueType::vaIdent) InvalidPropertyValue(prop);
    const std::any* method = root ? root->FindMethod(v.text) : nullptr;
    if (!method) throw Exception("Unknown handler " + v.text + " for the event " + prop);
    return method;
}

void HandlerDoesNotFit(const std::string& prop, const Value& v) {
    throw Exception("Handler " + v.text + " does not fit the event " + prop);
}

const ClassInfo& TPersistent::StaticClass() {
    // Built on the first call, so tables that refer to each other do not depend on the order in
    // which source files are initialised.
    static const ClassInfo info{"TPersistent", nullptr, {}};
    return info;
}
const ClassInfo& TPersistent::Class() const { return StaticClass(); }

const ClassInfo& TComponent::StaticClass() {
    // A non-visual component's design position (DefineProperties).
    static const ClassInfo info{"TComponent", &TPersistent::StaticClass(), {}, {Declare::Int32("Left"), Declare::Int32("Top")}};
    return info;
}
const ClassInfo& TComponent::Class() const { return StaticClass(); }

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->Insert(this);
}

// Each child's destructor calls Remove on this object, which shortens components_ and so ends the
// loop. Children must therefore come from new. Derived parts of this object are already gone while
// they are destroyed.
TComponent::~TComponent() {
    state_ |= csDestroying;
    while (!components_.empty()) delete components_.back();  // each removes itself
    if (owner_) owner_->Remove(this);
}

void TComponent::Remove(TComponent* child) {
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end()) components_.erase(it);
}

// Looks only at directly owned components, not at theirs, and gives the first match in creation
// order.
TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : components_)
        if (SameTextAscii(c->Name(), name)) return c;
    return nullptr;
}

void TComponent::DefineProperties(TFiler& filer) {
    // A non-visual component remembers where it sat on the design surface; it plays no part at run time.
    filer.DefineProperty("Left", [this](const Value& v) { designLeft_ = static_cast<int32_t>(IntOf("Left", v)); },
                         [this] { return Value::Int(designLeft_); }, designLeft_ != 0 || designTop_ != 0);
    // Both coordinates are offered under one condition, so they are written or left out together:
    // Left 0 with Top 40 marks both as having data.
    filer.DefineProperty("Top", [this](const Value& v) { designTop_ = static_cast<int32_t>(IntOf("Top", v)); },
                         [this] { return Value::Int(designTop_); }, designLeft_ != 0 || designTop_ != 0);
}

// Owning and nesting can differ: a component whose GetParentComponent is overridden to name
// another parent stays in components_ but is left out here.
std::vector<TComponent*> TComponent::GetChildren() const {
    std::vector<TComponent*> children;
    for (TComponent* c : components_)
        if (c->GetParentComponent() == this) children.push_back(c);
    return children;
}

namespace {
std::map<std::string, ComponentFactory>& Factories() {
    // Created on first use, so classes can be registered from static initialisers in other files.
    static std::map<std::string, ComponentFactory> factories;
    return factories;
}
}  // namespace

void RegisterComponentClass(const std::string& className, ComponentFactory factory) {
    // Registering a name again, in whatever case, replaces the earlier factory.
    Factories()[UpperAscii(className)] = factory;
}

const ComponentFactory* FindComponentClass(const std::string& className) {
    auto it = Factories().find(UpperAscii(className));
    // The pointer leads into the map and stays valid when further classes are registered, since
    // std::map does not move its entries.
    return it == Factories().end() ? nullptr : &it->second;
}

std::vector<std::string> RegisteredComponentClasses() {
    std::vector<std::string> names;
    // The map's order makes the list sorted by name.
    for (const auto& entry : Factories()) names.push_back(entry.first);
    return names;
}
