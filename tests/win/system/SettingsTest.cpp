// The five system components in the window resource: classes, stored settings, a round trip.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/ResourceStream.h"
#include "system/Execfile.h"
#include "system/FastShellLink.h"
#include "system/FindWin.h"
#include "system/OneInstance.h"
#include "system/PCSpk.h"

namespace {
// A window class publishing the handlers the installer binds to these components.
class TTestForm : public TComponent {
public:
    // The keys are the handler names a resource refers to. Each lambda is wrapped in std::function
    // explicitly because std::any hands a value back only as the exact type stored.
    TTestForm() : TComponent(nullptr) {
        handlers_["WinList1Changed"] = std::function<void(TObject*)>([this](TObject* s) { changedFrom = s; });
        handlers_["ExecFile1Fail"] = std::function<void(TObject*)>([](TObject*) {});
        handlers_["OneInstance1Exists"] = std::function<void(TObject*)>([](TObject*) {});
    }
    static const ClassInfo& StaticClass() {
        static const ClassInfo info{"TTestForm", &TComponent::StaticClass(), {}};
        return info;
    }
    const ClassInfo& Class() const override { return StaticClass(); }
    // Gives null for an unknown name. The pointer leads into the map, which does not change after
    // construction, so it stays valid as long as the form lives.
    const std::any* FindMethod(const std::string& name) const override {
        auto it = handlers_.find(name);
        return it == handlers_.end() ? nullptr : &it->second;
    }
    // Sender of the last WinList1Changed call, null until the handler has run.
    TObject* changedFrom = nullptr;

private:
    std::map<std::string, std::any> handlers_;
};

// Lists the settings a component would write, in the order its class publishes them; the tests
// compare that order too. Nested objects are entered by recursion with a longer prefix, so
// ShellFolder inside CreateIn comes out as "CreateIn.ShellFolder".
std::vector<std::string> StoredSettings(TPersistent& object, const std::string& prefix = "") {
    std::vector<std::string> names;
    object.Class().ForEach([&](const PropInfo& p) {
        if (p.kind == PropInfo::Kind::Object) {
            for (const std::string& n : StoredSettings(*p.Nested(object), prefix + p.name + "."))
                names.push_back(n);
        } else if (p.IsStored(object)) {
            names.push_back(prefix + p.name);
        }
    });
    return names;
}

// A missing name and a component of the wrong type both end in the exception, as dynamic_cast
// gives null for either. It throws because the fatal gtest assertions cannot be used in a function
// that returns a value.
template <class T>
T& Find(TComponent& root, const std::string& name) {
    auto* c = dynamic_cast<T*>(root.FindComponent(name));
    if (!c) throw Exception("no " + name);
    return *c;
}

using Names = std::vector<std::string>;
}  // namespace

TEST(SystemClasses, RegisteredByName) {
    const struct { const char* name; std::function<bool(TComponent*)> is; } cases[] = {
        {"TWinList", [](TComponent* c) { return dynamic_cast<TWinList*>(c) != nullptr; }},
        {"TFastShellLink", [](TComponent* c) { return dynamic_cast<TFastShellLink*>(c) != nullptr; }},
        {"TExecFile", [](TComponent* c) { return dynamic_cast<TExecFile*>(c) != nullptr; }},
        {"TOneInstance", [](TComponent* c) { return dynamic_cast<TOneInstance*>(c) != nullptr; }},
        {"TPCSpeaker", [](TComponent* c) { return dynamic_cast<TPCSpeaker*>(c) != nullptr; }},
    };
    TComponent owner(nullptr);
    for (const auto& c : cases) {
        const ComponentFactory* factory = FindComponentClass(c.name);
        ASSERT_NE(factory, nullptr) << c.name;
        // The owner takes each component. One guard per owner is allowed, so all five can share
        // it.
        TComponent* made = (*factory)(&owner);
        EXPECT_TRUE(c.is(made)) << c.name;
        // The cast above tests the C++ type; this tests the published name, which would be the
        // base's if a class did not override Class.
        EXPECT_STREQ(made->Class().name, c.name);
    }
}

TEST(SystemClasses, FreshComponentsStoreOnlySettingsWithoutADefault) {
    // Declared before the components on the stack, so they are destroyed first and the owner never
    // outlasts its claim on them.
    TComponent owner(nullptr);
    TWinList winList(&owner);
    TFastShellLink shellLink(&owner);
    TExecFile exec(&owner);
    TPCSpeaker speaker(&owner);
    EXPECT_EQ(StoredSettings(winList), Names{});
    // These are listed although nobody changed them, because they have no default to be compared
    // with.
    EXPECT_EQ(StoredSettings(shellLink), (Names{"CreateIn.CreatePath", "CreateIn.ShellFolder", "LinkName", "RunAs"}));
    EXPECT_EQ(StoredSettings(exec), (Names{"Associate", "Wait"}));
    EXPECT_EQ(StoredSettings(speaker), Names{});
    TComponent guardOwner(nullptr);
    TOneInstance* guard = new TOneInstance(&guardOwner);
    EXPECT_EQ(StoredSettings(*guard), (Names{"InformUser", "RaisePriorInstance"}));
    // Terminate starts as true, its default, and is left out above. Once false it differs from the
    // default and appears, first in the list because it is published first.
    guard->Terminate = false;
    EXPECT_EQ(StoredSettings(*guard), (Names{"Terminate", "InformUser", "RaisePriorInstance"}));

    // Constructor state the settings start from.
    EXPECT_EQ(winList.TimerIntval(), 500);
    EXPECT_FALSE(winList.EnableTimer());
    EXPECT_EQ(winList.WhatDoFind, id_VisOnly);
    EXPECT_TRUE(winList.TaskBarSty);
    EXPECT_FALSE(winList.EmptyNames);
    EXPECT_EQ(winList.About(), "");
    EXPECT_TRUE(shellLink.CreateIn().CreatePath);
    EXPECT_EQ(shellLink.LinkName, "My New ShellLink");
}

TEST(SystemClasses, InstallerSettingsSurviveTheWindowResource) {
    // The only link between the two forms: the first is destroyed at the end of the block, before
    // the second is read.
    TMemoryStream stream;
    {
        TTestForm form;
        form.SetName("_Finstall");
        auto* winList = new TWinList(&form);
        winList->SetName("WinList1");
        winList->SetTimerIntval(300);
        winList->WindowList().SetTexts({"first", "second"});
        winList->WhatDoFind = id_All;
        // An event pairs a handler name with a callable. The callable here does nothing, so an
        // effect seen after reading can only come from the handler found by name.
        winList->OnChanged = TNotifyEvent{"WinList1Changed", [](TObject*) {}};
        auto* link = new TFastShellLink(&form);
        link->SetName("fastshell");
        link->CreateIn().ShellFolder = sfStartup;
        link->CreateIn().SetSubfolder("\\Belmo");
        link->RunAs = raMaximized;
        auto* exec = new TExecFile(&form);
        exec->SetName("ExecFile1");
        exec->CommandLine = "\"c:\\x\\Vardo_Scan.exe\"";
        exec->Priority = pcHigh;
        exec->WaitStyle = wSuspend;
        exec->WindowStyle = wsHide;
        exec->OnFail = TNotifyEvent{"ExecFile1Fail", [](TObject*) {}};
        auto* guard = new TOneInstance(&form);
        guard->SetName("OneInstance1");
        // Differs from the default, so it has to pass through the stream.
        guard->Terminate = false;
        guard->RaisePriorInstance = true;
        guard->ApplicationExists = TNotifyEvent{"OneInstance1Exists", [](TObject*) {}};
        (new TPCSpeaker(&form))->SetName("SPK");
        WriteComponentResource(stream, form);
    }
    // Writing left the position at the end of the data; reading has to start from the beginning.
    stream.SetPosition(0);
    TTestForm form;
    // Creates the components by their registered class names and looks up the handler names in
    // this form.
    ReadComponentResource(stream, form);

    auto& winList = Find<TWinList>(form, "WinList1");
    // A fresh list has 500, so 300 can only have come from the stream.
    EXPECT_EQ(winList.TimerIntval(), 300);
    EXPECT_FALSE(winList.EnableTimer());
    EXPECT_EQ(winList.WhatDoFind, id_All);
    EXPECT_EQ(winList.WindowList().Texts(), (Names{"first", "second"}));
    // The list makes its timer itself; had the timer been written too, reading would add a second
    // one.
    EXPECT_EQ(winList.Components().size(), 1u) << "only its internal timer";
    // Calls the event as the component would, with itself as sender.
    winList.OnChanged(&winList);
    EXPECT_EQ(form.changedFrom, &winList) << "OnChanged is bound to the window's handler";

    auto& link = Find<TFastShellLink>(form, "fastshell");
    EXPECT_TRUE(link.CreateIn().CreatePath);
    EXPECT_EQ(link.CreateIn().ShellFolder, sfStartup);
    // Assigned as "\\Belmo"; the closing backslash is added when the subfolder is set.
    EXPECT_EQ(link.CreateIn().Subfolder(), "\\Belmo\\");
    EXPECT_EQ(link.RunAs, raMaximized);
    // Not set on the first form, so the constructor's text has to come through unchanged.
    EXPECT_EQ(link.LinkName, "My New ShellLink");

    auto& exec = Find<TExecFile>(form, "ExecFile1");
    EXPECT_EQ(exec.CommandLine.str(), "\"c:\\x\\Vardo_Scan.exe\"");
    EXPECT_EQ(exec.Priority, pcHigh);
    EXPECT_EQ(exec.WaitStyle, wSuspend);
    EXPECT_EQ(exec.WindowStyle, wsHide);
    EXPECT_EQ(exec.OnFail.handler, "ExecFile1Fail");

    auto& guard = Find<TOneInstance>(form, "OneInstance1");
    EXPECT_FALSE(guard.Terminate);
    EXPECT_TRUE(guard.RaisePriorInstance);
    // Nothing here calls Loaded, so the reader must have done so. The name has to be free at that
    // point, which is one more reason why the first form is gone by then.
    EXPECT_TRUE(guard.OwnsMutex()) << "its check ran after loading";
    EXPECT_EQ(guard.ApplicationExists.handler, "OneInstance1Exists");
    // Find throws when the component is missing, so the call is the whole check.
    Find<TPCSpeaker>(form, "SPK");
}
