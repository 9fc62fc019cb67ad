// The installer window's class and the component classes its description may name, as declared
// (portable): wres checks the description against them, and the window's run-time classes are bound
// to the same declarations.
#pragma once
#include <vector>

#include "framework/Components.h"

namespace declared {
// T_Finstall: a form without settings of its own, and the handlers its description binds.
const ClassInfo& Finstall();
}  // namespace declared

// The window's class first, then every class RegisterInstallerClasses registers.
const std::vector<const ClassInfo*>& InstallerClasses();
