// The settings of the system components, declared in portable code.
#include "system/SystemDeclarations.h"

namespace declared {
const ClassInfo& CreateIn() {
    static const ClassInfo info{"TCreateIn", &TPersistent::StaticClass(), {
        Declare::Bool("CreatePath"),
        Declare::Enum("ShellFolder", {"sfDesktop", "sfStartMenu", "sfProgramsMenu", "sfStartup", "sfMyDocuments", "sfCommonDesktop",
                                       "sfCommonPrograms"}),
        Declare::Str("Subfolder"),
    }};
    return info;
}

const ClassInfo& FastShellLink() {
    // CreateIn is passed as a function, not called, so its table need not exist yet when this one
    // is built.
    static const ClassInfo info{"TFastShellLink", &TComponent::StaticClass(), {
        Declare::Object("CreateIn", CreateIn),
        Declare::Str("LinkName"),
        Declare::Str("LinkTarget"),
        Declare::Str("ParamString"),
        Declare::Str("WorkingDirectory"),
        Declare::Enum("RunAs", {"raNormal", "raMinimized", "raMaximized"}),
    }};
    return info;
}

const ClassInfo& ExecFile() {
    static const ClassInfo info{"TExecFile", &TComponent::StaticClass(), {
        Declare::Bool("Associate"),
        Declare::Str("CommandLine"),
        Declare::Str("Parameters"),
        Declare::Enum("Priority", {"pcNormal", "pcIdle", "pcHigh", "pcRealTime"}),
        Declare::Bool("Wait"),
        Declare::Enum("WaitStyle", {"wRegular", "wSuspend"}),
        Declare::Enum("WindowStyle", {"wsNorm", "wsMinimize", "wsMaximize", "wsHide", "wsMinNoActivate", "wsShowNoActivate"}),
        Declare::Event<void(TObject*)>("OnFail"),
    }};
    return info;
}

const ClassInfo& WinStrings() {
    // The class name here is TStringList, not the function's name; TWinList uses this table for
    // its WindowList setting.
    static const ClassInfo info{"TStringList", &TPersistent::StaticClass(), {Declare::StringList("Strings")}};
    return info;
}

const ClassInfo& WinList() {
    static const ClassInfo info{"TWinList", &TComponent::StaticClass(), {
        Declare::Str("About"),
        Declare::Enum("WhatDoFind", {"id_All", "id_VisOnly", "id_InvisOnly"}),
        Declare::Object("WindowList", WinStrings),
        Declare::Bool("EmptyNames"),
        Declare::Bool("TaskBarSty"),
        Declare::Int32("TimerIntval"),
        Declare::Bool("EnableTimer"),
        Declare::Event<void(TObject*)>("OnChanged"),
    }};
    return info;
}

const ClassInfo& OneInstance() {
    // TOneInstance::StaticClass binds its fields under these same four names, in this order, so a
    // setting renamed or added here has to be changed there too.
    static const ClassInfo info{"TOneInstance", &TComponent::StaticClass(), {
        Declare::Bool("Terminate"),
        Declare::Bool("InformUser"),
        Declare::Bool("RaisePriorInstance"),
        Declare::Event<void(TObject*)>("ApplicationExists"),
    }};
    return info;
}

const ClassInfo& PCSpeaker() {
    // No settings of its own: TPCSpeaker binds an equally empty list.
    static const ClassInfo info{"TPCSpeaker", &TComponent::StaticClass(), {}};
    return info;
}
}  // namespace declared
