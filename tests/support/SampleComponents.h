// Small component classes with one setting of every kind, for the window-resource tests and fuzzing.
#pragma once
#include <map>
#include <string>

#include "framework/Components.h"
#include "framework/ResourceStream.h"

class TSampleStyle : public TPersistent {
public:
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        using P = Prop<TSampleStyle>;
        static const ClassInfo info{"TSampleStyle", &TPersistent::StaticClass(), {
            P::IntField("Color", &TSampleStyle::color, 0, {{"clRed", 0xFF}}),
            P::StrField("Name", &TSampleStyle::name),
        }};
        return info;
    }
    int32_t color = 0;
    std::string name;
};

enum class TSampleMode { smOff, smOn, smAuto };

class TSample : public TComponent {
public:
    explicit TSample(TComponent* owner) : TComponent(owner) {}
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        using P = Prop<TSample>;
        static const ClassInfo info{"TSample", &TComponent::StaticClass(), {
            P::IntField("Count", &TSample::count, 0),
            P::BoolField("Active", &TSample::active),
            P::StrField("Title", &TSample::title),
            P::EnumField("Mode", &TSample::mode, {"smOff", "smOn", "smAuto"}, TSampleMode::smOff),
            P::Object("Style", [](TSample& s) { return &s.style; }),
            P::Event("OnFire", &TSample::OnFire),
        }};
        return info;
    }
    void DefineProperties(TFiler& filer) override {
        TComponent::DefineProperties(filer);
        filer.DefineBinaryProperty(
            "Blob", [this](TStream& s) { blob.resize(static_cast<size_t>(s.Size())); s.ReadBuffer(blob.data(), s.Size()); },
            [this](TStream& s) { s.WriteBuffer(blob.data(), static_cast<int64_t>(blob.size())); }, !blob.empty());
    }
    void Loaded() override {
        TComponent::Loaded();
        loadedOrder = ++loadCounter;
    }

    int32_t count = 0;
    bool active = false;
    std::string title;
    TSampleMode mode = TSampleMode::smOff;
    TSampleStyle style;
    TNotifyEvent OnFire;
    std::string blob;
    int loadedOrder = 0;
    static inline int loadCounter = 0;
};

// The root of a sample resource: publishes one handler, "SampleFire".
class TSampleRoot : public TComponent {
public:
    TSampleRoot() : TComponent(nullptr) {
        methods_["SampleFire"] = std::function<void(TObject*)>([this](TObject*) { ++fired; });
    }
    const ClassInfo& Class() const override { return StaticClass(); }
    static const ClassInfo& StaticClass() {
        using P = Prop<TSampleRoot>;
        static const ClassInfo info{"TSampleRoot", &TComponent::StaticClass(), {P::IntField("Tag", &TSampleRoot::tag, 0)}};
        return info;
    }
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

inline void RegisterSampleClasses() {
    RegisterComponentClass("TSample", [](TComponent* owner) { return new TSample(owner); });
}
