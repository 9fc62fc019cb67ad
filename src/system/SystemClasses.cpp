// Registers the system components' factories with the window-resource reader.
#include "system/SystemClasses.h"

#include "system/Execfile.h"
#include "system/FastShellLink.h"
#include "system/FindWin.h"
#include "system/OneInstance.h"
#include "system/PCSpk.h"

// Pairs five class names with factories for the matching types, so a component can be built from
// its name alone. Each string equals the class name given in its declaration.
void RegisterSystemClasses() {
    RegisterComponentClass("TWinList", Create<TWinList>);
    RegisterComponentClass("TFastShellLink", Create<TFastShellLink>);
    RegisterComponentClass("TExecFile", Create<TExecFile>);
    RegisterComponentClass("TOneInstance", Create<TOneInstance>);
    RegisterComponentClass("TPCSpeaker", Create<TPCSpeaker>);
}
