// Registers the system components' factories with the window-resource reader.
#pragma once

// TWinList, TFastShellLink, TExecFile, TOneInstance and TPCSpeaker.
void RegisterSystemClasses();
