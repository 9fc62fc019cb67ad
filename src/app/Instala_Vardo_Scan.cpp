// Program entry of the installer: the application, the window read from its resource, the message loop;
// or, with /S, the same install with no window, box or tone, its steps logged.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "Instala_Vardo_Scan_F.h"
#include "InstallLog.h"
#include "framework/Application.h"
#include "framework/DllSearch.h"
#include "payload/FileSrc.h"

namespace {
const char kUnknownArgument[] = "Argumento desconhecido: ";
const char kAcceptedArguments[] =
    "\n\nArgumentos aceitos:\n"
    "/S\tinstala sem janela, sem mensagens e sem sons; o resultado fica no c\xf3" "digo de sa\xed" "da e no log\n"
    "/RUN\tcom /S, inicia o programa ao final da instala\xe7\xe3o";
const char kAnotherCopy[] = "Outra c\xf3pia do instalador est\xe1 em execu\xe7\xe3o; nada foi feito.";
const char kExitCode[] = "C\xf3" "digo de sa\xed" "da: ";

struct Arguments {
    bool silent = false;
    bool run = false;
    std::string unknown;  // the first argument the installer does not know
};

Arguments ReadArguments() {
    Arguments arguments;
    for (int i = 1; i < __argc; ++i) {
        const std::string argument = __argv[i];
        if (SameTextAscii(argument, "/S"))
            arguments.silent = true;
        else if (SameTextAscii(argument, "/RUN"))
            arguments.run = true;
        else if (arguments.unknown.empty())
            arguments.unknown = argument;
    }
    return arguments;
}

int RunSilently(TApplication& app, T_Finstall& window, bool startProduct) {
    InstallLog log(Product().installer_name);
    // Whatever would have been a box (a fault of the window resource, of the payload) is logged.
    app.SetQuiet([&log](const std::string& text) { log.Line(text); });
    InstallExit result;
    try {
        window.LoadFromResource("T_FINSTALL");
        if (app.TerminateRequested()) {
            log.Line(kAnotherCopy);
            result = InstallExit::AnotherCopyRuns;
        } else {
            window.FILAPACOTE->WaitForFile();
            result = window.InstallSilently(startProduct, log);
        }
    } catch (const std::exception& e) {
        app.HandleException(&window, e);
        result = InstallExit::NotStarted;
    }
    log.Line(kExitCode + std::to_string(static_cast<int>(result)));
    return static_cast<int>(result);
}

int RunWithWindow(TApplication& app, T_Finstall& window) {
    try {
        window.LoadFromResource("T_FINSTALL");
        // A copy that already knows it must end (another installer runs) never shows its window.
        if (!app.TerminateRequested()) {
            window.ShowForm();
            // The payload's temporary file is finished while the window is already on screen; a failure
            // to write it ends the program here, as a window that cannot be loaded does. Nothing of ours
            // runs before it is whole: the window only repaints meanwhile.
            window.FILAPACOTE->WaitForFile([&app] { app.ProcessPaintMessages(); });
        }
        return app.Run();
    } catch (const std::exception& e) {
        // A window that cannot be built from its resource is not shown at all; one whose payload file
        // cannot be written ends with that error.
        app.HandleException(&window, e);
        return static_cast<int>(InstallExit::NotStarted);
    }
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    LoadLibrariesFromSystemOnly();
    TApplication& app = Application();
    app.Initialize();
    const Arguments arguments = ReadArguments();
    int exitCode = static_cast<int>(InstallExit::BadArguments);
    if (arguments.unknown.empty()) {
        RegisterInstallerClasses();
        T_Finstall* window = new T_Finstall(nullptr);
        exitCode = arguments.silent ? RunSilently(app, *window, arguments.run) : RunWithWindow(app, *window);
        delete window;  // its components go with it; the payload's temporary file is deleted
    } else if (!arguments.silent) {
        app.ShowMessage(kUnknownArgument + arguments.unknown + kAcceptedArguments);
    }
    app.Finalize();  // COM ends on this thread as it began, after the last component that used it
    return exitCode;
}
