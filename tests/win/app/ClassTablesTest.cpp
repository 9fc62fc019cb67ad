// The run-time settings tables of every class the installer registers are the portable declarations
// wres checks descriptions against: the same classes, settings, values, ranges, nested objects,
// self-defined settings and window handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/InstallerClasses.h"
#include "app/Instala_Vardo_Scan_F.h"
#include "archive/RestoreEngine.h"

namespace {
// Records the settings a component defines for itself, and whether each is binary.
class RecordingFiler : public TFiler {
public:
    std::set<std::pair<std::string, bool>> defined;
    void DefineProperty(const std::string& name, const std::function<void(const Value&)>&, const std::function<Value()>&,
                        bool) override {
        defined.insert({name, false});
    }
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>&,
                              const std::function<void(TStream&)>&, bool) override {
        defined.insert({name, true});
    }
};

// Compares a run-time class with its declaration level by level, and nested objects through object.
void ExpectSameTable(const ClassInfo& runtime, const ClassInfo& declared, TPersistent& object) {
    const ClassInfo* r = &runtime;
    const ClassInfo* d = &declared;
    for (; r && d; r = r->base, d = d->base) {
        SCOPED_TRACE(r->name);
        EXPECT_STREQ(r->name, d->name);
        ASSERT_EQ(r->props.size(), d->props.size());
        for (size_t i = 0; i < r->props.size(); ++i) {
            EXPECT_TRUE(SameDeclaration(r->props[i], d->props[i])) << r->props[i].name << " / " << d->props[i].name;
            if (r->props[i].kind == PropInfo::Kind::Object) {
                TPersistent* nested = r->props[i].Nested(object);
                ASSERT_NE(nested, nullptr) << r->props[i].name;
                ASSERT_NE(d->props[i].objectClass, nullptr) << r->props[i].name;
                ExpectSameTable(nested->Class(), *d->props[i].objectClass, *nested);
            }
        }
        ASSERT_EQ(r->defined.size(), d->defined.size());
        for (size_t i = 0; i < r->defined.size(); ++i) EXPECT_TRUE(SameDeclaration(r->defined[i], d->defined[i]));
    }
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(d, nullptr);
}

// What the component defines for itself is what its class declares, apart from names its table holds
// (a control keeps its position in its table and defines none).
void ExpectSameDefined(TComponent& component, const ClassInfo& declared) {
    RecordingFiler filer;
    component.DefineProperties(filer);
    std::set<std::pair<std::string, bool>> expected;
    for (const ClassInfo* c = &declared; c; c = c->base)
        for (const PropInfo& p : c->defined)
            if (!declared.Find(p.name)) expected.insert({p.name, p.kind == PropInfo::Kind::Binary});
    EXPECT_EQ(filer.defined, expected) << declared.name;
}
}  // namespace

TEST(ClassTables, TheRegisteredClassesAreTheDeclaredOnes) {
    std::vector<std::string> declared;
    for (size_t i = 1; i < InstallerClasses().size(); ++i) declared.push_back(UpperAscii(InstallerClasses()[i]->name));
    std::sort(declared.begin(), declared.end());
    std::vector<std::string> registered = RegisteredComponentClasses();
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(registered, declared);
}

TEST(ClassTables, EachComponentsTableIsItsDeclaration) {
    TComponent owner(nullptr);
    for (size_t i = 1; i < InstallerClasses().size(); ++i) {
        const ClassInfo& declared = *InstallerClasses()[i];
        SCOPED_TRACE(declared.name);
        const ComponentFactory* factory = FindComponentClass(declared.name);
        ASSERT_NE(factory, nullptr);
        TComponent* made = (*factory)(&owner);
        ExpectSameTable(made->Class(), declared, *made);
        ExpectSameDefined(*made, declared);
    }
}

// Whether a published handler is the std::function its declaration names, asked as the reader asks it
// (std::any_cast; the Windows builds' std::any has no type()). Sig lists the handlers' signatures:
// one declared with another is not found.
template <class... Sig>
bool IsDeclaredHandler(const std::any& method, const std::type_info& declared) {
    return ((declared == typeid(std::function<Sig>) && std::any_cast<std::function<Sig>>(&method)) || ...);
}

TEST(ClassTables, TheWindowPublishesTheDeclaredHandlers) {
    T_Finstall form(nullptr);
    const ClassInfo& declared = declared::Finstall();
    ExpectSameTable(form.Class(), declared, form);
    ExpectSameDefined(form, declared);
    EXPECT_EQ(form.Methods().size(), declared.handlers.size());
    for (const HandlerInfo& h : declared.handlers) {
        const std::any* method = form.FindMethod(h.name);
        ASSERT_NE(method, nullptr) << h.name;
        EXPECT_TRUE((IsDeclaredHandler<void(TObject*), TBackupErrorEventSig, void(TObject*, TMouseButton, uint32_t, int, int)>(
            *method, *h.type)))
            << h.name;
    }
}
