// Registers the system components' factories with the window-resource reader.
#include "system/SystemClasses.h"

#include "system/Execfile.h"
#include "system/FastShellLink.h"
#include "system/FindWin.h"
#include "system/OneInstance.h"
#include "system/PCSpk.h"

void RegisterSystemClasses() {
    RegisterComponentClass("TWinList", [](TComponent* o) { return new TWinList(o); });
    RegisterComponentClass("TFastShellLink", [](TComponent* o) { return new TFastShellLink(o); });
    RegisterComponentClass("TExecFile", [](TComponent* o) { return new TExecFile(o); });
    RegisterComponentClass("TOneInstance", [](TComponent* o) { return new TOneInstance(o); });
    RegisterComponentClass("TPCSpeaker", [](TComponent* o) { return new TPCSpeaker(o); });
}
