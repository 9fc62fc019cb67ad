// Small component classes with one setting of every kind, for the window-resource tests and fuzzing.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "framework/Components.h"
#include "framework/ResourceStream.h"

// Gives the tests a component, a persistent object nested in it and a root with one handler, each
// described by a table of settings built when StaticClass is first called. A table starts as a
// list of names and kinds, which Bind joins to the code that reads and writes the members. Lines,
// Flags and the binary Blob are read and written by lambdas of their own. RegisterSampleClasses
// makes TSample known by name, so it belongs before the reading of a text that creates one, such
// as the sample at the end.
class TSampleStyle : public TPersistent {
public:
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        using P = Prop<TSampleStyle>;
        // Both tables are function-local statics: they are built once, in this order, and the
        // returned reference stays valid until the program ends. The names here and in the Bind
        // call below have to agree. Color also declares clRed as a name for 255.
        static const ClassInfo declared{"TSampleStyle", &TPersistent::StaticClass(), {
            Declare::Int32("Color", {{"clRed", 0xFF}}),
            Declare::Str("Name"),
        }};
        static const ClassInfo info = Bind(declared, TPersistent::StaticClass(), {
            P::IntField<&TSampleStyle::color, 0>("Color"),
            P::StrField<&TSampleStyle::name>("Name"),
        });
        return info;
    }
    int32_t color = 0;
    std::string name;
};

// The order is that of the names given to Declare::Enum in TSample, so smAuto is 2 in both; a new
// mode has to be added in both places.
enum class TSampleMode { smOff, smOn, smAuto };

class TSample : public TComponent {
public:
    explicit TSample(TComponent* owner) : TComponent(owner) {}
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        using P = Prop<TSample>;
        static const ClassInfo declared{"TSample", &TComponent::StaticClass(), {
            Declare::Int32("Count"),
            Declare::Bool("Active"),
            Declare::Str("Title"),
            Declare::Enum("Mode", {"smOff", "smOn", "smAuto"}),
            Declare::Object("Style", TSampleStyle::StaticClass),
            Declare::Event<void(TObject*)>("OnFire"),
            Declare::StringList("Lines"),
            Declare::Set("Flags", {"sfOne", "sfTwo"}),
        }};
        // The constants in the bindings, 0 for Count and smOff for Mode, equal the values the
        // members start with; change them together. The Style lambda hands out the address of a
        // member, so the nested object lives and dies with its sample.
        static const ClassInfo info = Bind(declared, TComponent::StaticClass(), {
            P::IntField<&TSample::count, 0>("Count"),
            P::BoolField<&TSample::active>("Active"),
            P::StrField<&TSample::title>("Title"),
            P::EnumField<&TSample::mode, TSampleMode::smOff>("Mode"),
            P::Object("Style", [](TSample& s) -> TPersistent* { return &s.style; }),
            P::Event<&TSample::OnFire>("OnFire"),
            LinesProp(),
            FlagsProp(),
        });
        return info;
    }
    // A list of texts, and a set whose members are the names of flags.
    static Binding LinesProp() {
        Binding info;
        info.name = "Lines";
        info.kind = PropInfo::Kind::StringList;
        info.read = [](const PropInfo&, TPersistent& p) { return Value::StrList(static_cast<TSample&>(p).lines); };
        // The kind is checked before the items are taken. The cast relies on p being a TSample,
        // which holds as long as this binding stays in TSample's table.
        info.write = [](const PropInfo&, TPersistent& p, const Value& v, TComponent*) {
            if (v.type != ValueType::vaList) InvalidPropertyValue("Lines");
            static_cast<TSample&>(p).lines = v.items;
        };
        info.stored = [](const PropInfo&, TPersistent& p) { return !static_cast<TSample&>(p).lines.empty(); };
        return info;
    }
    static Binding FlagsProp() {
        Binding info;
        info.name = "Flags";
        info.kind = PropInfo::Kind::Set;
        info.read = [](const PropInfo&, TPersistent& p) {
            Value v;
            v.type = ValueType::vaSet;
            v.items = static_cast<TSample&>(p).flags;
            return v;
        };
        // Takes the names as they come: nothing here sorts them, drops repeats or compares them
        // with the declared sfOne and sfTwo, so the items sfTwo, sfOne, sfTwo stay three entries
        // in that order.
        info.write = [](const PropInfo&, TPersistent& p, const Value& v, TComponent*) {
            if (v.type != ValueType::vaSet) InvalidPropertyValue("Flags");
            static_cast<TSample&>(p).flags = v.items;
        };
        info.stored = [](const PropInfo&, TPersistent& p) { return !static_cast<TSample&>(p).flags.empty(); };
        return info;
    }
    void DefineProperties(TFiler& filer) override {
        TComponent::DefineProperties(filer);
        // The string is resized before the read because ReadBuffer fills memory that must already
        // exist; {0001FF} gives three bytes, the first of them zero, which a std::string holds
        // like any other. The last argument tells the filer whether there is something to write.
        filer.DefineBinaryProperty(
            "Blob", [this](TStream& s) { blob.resize(static_cast<size_t>(s.Size())); s.ReadBuffer(blob.data(), s.Size()); },
            [this](TStream& s) { s.WriteBuffer(blob.data(), static_cast<int64_t>(blob.size())); }, !blob.empty());
    }
    void Loaded() override {
        TComponent::Loaded();
        // The counter is shared by the samples of the whole process and nothing here resets it, so
        // compare two orders with each other, not with fixed numbers. Zero means Loaded has not
        // run.
        loadedOrder = ++loadCounter;
    }

    int32_t count = 0;
    bool active = false;
    std::string title;
    TSampleMode mode = TSampleMode::smOff;
    TSampleStyle style;
    TNotifyEvent OnFire;
    std::string blob;
    std::vector<std::string> lines, flags;
    int loadedOrder = 0;
    static inline int loadCounter = 0;
};

// The root of a sample resource: publishes one handler, "SampleFire".
class TSampleRoot : public TComponent {
public:
    TSampleRoot() : TComponent(nullptr) {
        // The lambda is wrapped in a std::function first because std::any gives its content back
        // only under the exact type it was stored with. It captures this, so the root has to stay
        // where it was built.
        methods_["SampleFire"] = std::function<void(TObject*)>([this](TObject*) { ++fired; });
    }
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        using P = Prop<TSampleRoot>;
        static const ClassInfo declared{"TSampleRoot", &TComponent::StaticClass(), {Declare::Int32("Tag")}};
        static const ClassInfo info = Bind(declared, TComponent::StaticClass(), {P::IntField<&TSampleRoot::tag, 0>("Tag")});
        return info;
    }
    // The pointer leads into the map and stays good while the root lives; an unknown name gives
    // null.
    const std::any* FindMethod(const std::string& name) const override {
        auto it = methods_.find(name);
        return it == methods_.end() ? nullptr : &it->second;
    }
    // Children nest under the sample components as well as under the root.
    int32_t tag = 0;
    int fired = 0;

private:
    std::map<std::string, std::any> methods_;
};

// A resource of the sample classes with every kind of setting, nested components and a handler.
inline constexpr char kSampleResourceText[] = R"(object Root: TSampleRoot
  Tag = 7
  object One: TSample
    Count = 300
    Active = True
    Title = 'Instala'#231#227'o'
    Mode = smAuto
    Style.Color = clRed
    Style.Name = 'x'
    OnFire = SampleFire
    Lines = ('a' 'bc' '')
    Flags = [sfTwo, sfOne, sfTwo]
    Left = 48
    Top = 296
    Blob = {0001FF}
    object Two: TSample
      Count = -70000
    end
  end
end
)";

inline void RegisterSampleClasses() {
    RegisterComponentClass("TSample", Create<TSample>);
}
