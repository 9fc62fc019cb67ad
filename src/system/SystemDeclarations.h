// The settings of the system components, declared in portable code: their Win32 run-time tables are
// bound to these declarations, and wres checks window descriptions against them.
#pragma once
#include "framework/Components.h"

namespace declared {
const ClassInfo& CreateIn();
const ClassInfo& FastShellLink();
const ClassInfo& ExecFile();
const ClassInfo& WinStrings();
const ClassInfo& WinList();
const ClassInfo& OneInstance();
const ClassInfo& PCSpeaker();
}  // namespace declared
