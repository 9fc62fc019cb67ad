// The component model: settings tables, owners and owned components (portable).
#include "Components.h"

#include <algorithm>
#include <map>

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

const PropInfo* ClassInfo::Find(const std::string& propName) const {
    for (const ClassInfo* c = this; c; c = c->base)
        for (const PropInfo& p : c->props)
            if (SameTextAscii(p.name, propName)) return &p;
    return nullptr;
}

void ClassInfo::ForEach(const std::function<void(const PropInfo&)>& visit) const {
    if (base) base->ForEach(visit);
    for (const PropInfo& p : props) visit(p);
}

void InvalidPropertyValue(const std::string& prop) { throw Exception("Invalid property value for " + prop); }

int64_t EnumOrdinal(const std::string& prop, const std::vector<std::string>& idents, const Value& v) {
    if (v.type == ValueType::vaIdent)
        for (size_t i = 0; i < idents.size(); ++i)
            if (SameTextAscii(idents[i], v.text)) return static_cast<int64_t>(i);
    throw Exception("Invalid property value for " + prop + ": " + (v.type == ValueType::vaIdent ? v.text : "not an identifier"));
}

int64_t IntegerOf(const PropInfo& info, const Value& v) {
    if (v.IsInteger()) return v.integer;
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

const std::any* ResolveHandler(TComponent* root, const std::string& prop, const Value& v) {
    if (v.type != ValueType::vaIdent) InvalidPropertyValue(prop);
    const std::any* method = root ? root->FindMethod(v.text) : nullptr;
    if (!method) throw Exception("Unknown handler " + v.text + " for the event " + prop);
    return method;
}

const ClassInfo& TPersistent::StaticClass() {
    static const ClassInfo info{"TPersistent", nullptr, {}};
    return info;
}
const ClassInfo& TPersistent::Class() const { return StaticClass(); }

const ClassInfo& TComponent::StaticClass() {
    static const ClassInfo info{"TComponent", &TPersistent::StaticClass(), {}};
    return info;
}
const ClassInfo& TComponent::Class() const { return StaticClass(); }

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->Insert(this);
}

TComponent::~TComponent() {
    state_ |= csDestroying;
    while (!components_.empty()) delete components_.back();  // each removes itself
    if (owner_) owner_->Remove(this);
}

void TComponent::Remove(TComponent* child) {
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end()) components_.erase(it);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : components_)
        if (SameTextAscii(c->Name(), name)) return c;
    return nullptr;
}

void TComponent::DefineProperties(TFiler& filer) {
    // A non-visual component remembers where it sat on the design surface; it plays no part at run time.
    filer.DefineProperty("Left", [this](const Value& v) { designLeft_ = static_cast<int32_t>(IntOf("Left", v)); },
                         [this] { return Value::Int(designLeft_); }, designLeft_ != 0 || designTop_ != 0);
    filer.DefineProperty("Top", [this](const Value& v) { designTop_ = static_cast<int32_t>(IntOf("Top", v)); },
                         [this] { return Value::Int(designTop_); }, designLeft_ != 0 || designTop_ != 0);
}

std::vector<TComponent*> TComponent::GetChildren() const {
    std::vector<TComponent*> children;
    for (TComponent* c : components_)
        if (c->GetParentComponent() == this) children.push_back(c);
    return children;
}

namespace {
std::map<std::string, ComponentFactory>& Factories() {
    static std::map<std::string, ComponentFactory> factories;
    return factories;
}
}  // namespace

void RegisterComponentClass(const std::string& className, ComponentFactory factory) {
    Factories()[UpperAscii(className)] = std::move(factory);
}

const ComponentFactory* FindComponentClass(const std::string& className) {
    auto it = Factories().find(UpperAscii(className));
    return it == Factories().end() ? nullptr : &it->second;
}
