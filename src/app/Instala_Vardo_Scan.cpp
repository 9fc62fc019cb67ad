// Program entry of the installer: the application, the window read from its resource, the message loop.
#include <windows.h>

#include "Instala_Vardo_Scan_F.h"
#include "framework/Application.h"
#include "payload/FileSrc.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    TApplication& app = Application();
    app.Initialize();
    RegisterInstallerClasses();
    T_Finstall* window = new T_Finstall(nullptr);
    int exitCode = 0;
    try {
        window->LoadFromResource("T_FINSTALL");
        // A copy that already knows it must end (another installer runs) never shows its window.
        if (!app.TerminateRequested()) {
            window->ShowForm();
            // The payload's temporary file is written once the window is on screen; a failure to write
            // it ends the program here, as a window that cannot be loaded does. Nothing of ours runs
            // before it is whole: the window only repaints meanwhile.
            window->FILAPACOTE->WaitForFile([&app] { app.ProcessPaintMessages(); });
        }
        exitCode = app.Run();
    } catch (const std::exception& e) {
        // A window that cannot be built from its resource is not shown at all.
        app.HandleException(window, e);
        exitCode = 1;
    }
    delete window;  // its components go with it; the payload's temporary file is deleted
    app.Finalize();  // COM ends on this thread as it began, after the last component that used it
    return exitCode;
}
