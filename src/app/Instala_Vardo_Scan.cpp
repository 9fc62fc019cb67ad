// Program entry of the installer: the user's process, which has the install done by a copy of itself
// that holds the administrator's rights and then starts the product with the user's own rights; and
// that elevated copy: the application, the window read from its resource, the message loop, or with
// /S the same install with no window, box or tone, its steps logged.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "Instala_Vardo_Scan_F.h"
#include "InstallLog.h"
#include "framework/Application.h"
#include "framework/DllSearch.h"
#include "framework/WideText.h"
#include "payload/FileSrc.h"
#include "system/Elevation.h"
#include "system/OneInstance.h"

namespace {
const char kUnknownArgument[] = "Argumento desconhecido: ";
const char kAcceptedArguments[] =
    "\n\nArgumentos aceitos:\n"
    "/S\tinstala sem janela, sem mensagens e sem sons; o resultado fica no c\xf3" "digo de sa\xed" "da e no log\n"
    "/RUN\tcom /S, inicia o programa ao final da instala\xe7\xe3o";
const char kAnotherCopy[] = "Outra c\xf3pia do instalador est\xe1 em execu\xe7\xe3o; nada foi feito.";
const char kExitCode[] = "C\xf3" "digo de sa\xed" "da: ";
const char kNeedsRights[] =
    "A instala\xe7\xe3o precisa dos direitos de administrador, que n\xe3o foram concedidos; nada foi instalado.";
const char kCannotElevate[] = "O instalador n\xe3o p\xf4" "de ser iniciado com os direitos de administrador: ";
const char kLogStarted[] = "Programa iniciado pelo processo que iniciou o instalador: ";
const char kWithRights[] = " (com os direitos de administrador desse processo)";
const char kWithoutRights[] = " (sem os direitos de administrador)";
const char kLogNotStarted[] = "O programa n\xe3o p\xf4" "de ser iniciado: ";

// The first argument of the installer's elevated copy; the user's process puts it before the user's
// own arguments. It is no switch for anyone else: given by hand, it only means the product is not
// started at the end.
const char kElevatedCopy[] = "/ELEVADO";
const wchar_t kElevatedCopyW[] = L"/ELEVADO";

struct Arguments {
    bool elevatedCopy = false;
    bool silent = false;
    bool run = false;
    std::string unknown;  // the first argument the installer does not know
};

Arguments ReadArguments() {
    Arguments arguments;
    for (int i = 1; i < __argc; ++i) {
        const std::string argument = __argv[i];
        if (i == 1 && argument == kElevatedCopy)
            arguments.elevatedCopy = true;
        else if (SameTextAscii(argument, "/S"))
            arguments.silent = true;
        else if (SameTextAscii(argument, "/RUN"))
            arguments.run = true;
        else if (arguments.unknown.empty())
            arguments.unknown = argument;
    }
    return arguments;
}

int RunSilently(TApplication& app, T_Finstall& window) {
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
            result = window.InstallSilently(false, log);
        }
    } catch (const std::exception& e) {
        app.HandleException(&window, e);
        result = InstallExit::NotStarted;
    }
    log.Line(kExitCode + std::to_string(static_cast<int>(result)));
    return static_cast<int>(result);
}

int RunWithWindow(TApplication& app, T_Finstall& window) {
    bool productWanted = false;
    window.startProduct = [&productWanted] { productWanted = true; };
    try {
        window.LoadFromResource("T_FINSTALL");
        // A copy that already knows it must end (another installer runs) never shows its window.
        if (!app.TerminateRequested()) window.ShowForm();
        const int code = app.Run();
        return productWanted ? static_cast<int>(InstallExit::InstalledStartProduct) : code;
    } catch (const std::exception& e) {
        // A window that cannot be built from its resource is not shown at all.
        app.HandleException(&window, e);
        return static_cast<int>(InstallExit::NotStarted);
    }
}

// The elevated copy: the install itself, guarded so that one install of the product runs at a time in
// every logon session of the machine, whatever the installer's file is called.
int RunElevatedCopy(TApplication& app, const Arguments& arguments) {
    SetGuardMutexName("Global\\Instala." + Product().id);
    RegisterInstallerClasses();
    T_Finstall* window = new T_Finstall(nullptr);
    const int exitCode = arguments.silent ? RunSilently(app, *window) : RunWithWindow(app, *window);
    delete window;  // its components go with it
    return exitCode;
}

// The user's process: the elevated copy does the install; the product then starts from here, with
// the rights of the user who started the installer, never with the administrator's.
int RunAsUser(TApplication& app, const Arguments& arguments) {
    const auto report = [&](const std::string& text) {
        if (arguments.silent) InstallLog(Product().installer_name).Line(text);
        else app.ShowMessage(text);
    };
    AllowSetForegroundWindow(ASFW_ANY);  // the elevated copy's window comes to the front
    DWORD error = 0;
    const HANDLE copy = StartElevated(OwnProgramPath(), std::wstring(kElevatedCopyW) + L" " + CommandLineTail(), error);
    if (!copy) {
        if (error == ERROR_CANCELLED) {
            report(kNeedsRights);
            return static_cast<int>(InstallExit::Cancelled);
        }
        SetLastError(error);
        report(kCannotElevate + LastSystemError());
        return static_cast<int>(InstallExit::NotStarted);
    }
    WaitForSingleObject(copy, INFINITE);
    DWORD code = static_cast<DWORD>(InstallExit::NotStarted);
    GetExitCodeProcess(copy, &code);
    CloseHandle(copy);
    const bool start = code == static_cast<DWORD>(InstallExit::InstalledStartProduct) ||
                       (arguments.silent && arguments.run && ProductInstalled(static_cast<InstallExit>(code)));
    if (code == static_cast<DWORD>(InstallExit::InstalledStartProduct)) code = 0;
    if (start) {
        const ProductConstants& product = Product();
        const std::string folder = InstallFolderOf(ProgramFilesFolder(), product);
        const std::string program = folder + "\\" + product.exe_name;
        if (StartAsThisUser(AnsiToWide(program), AnsiToWide(folder), error)) {
            if (arguments.silent)
                InstallLog(product.installer_name).Line(kLogStarted + program + (RunsElevated() ? kWithRights : kWithoutRights));
        } else if (arguments.silent) {
            SetLastError(error);
            InstallLog(product.installer_name).Line(kLogNotStarted + program + ": " + LastSystemError());
        }
    }
    return static_cast<int>(code);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    LoadLibrariesFromSystemOnly();
    TApplication& app = Application();
    app.Initialize();
    const Arguments arguments = ReadArguments();
    int exitCode = static_cast<int>(InstallExit::BadArguments);
    if (!arguments.unknown.empty()) {
        if (!arguments.silent) app.ShowMessage(kUnknownArgument + arguments.unknown + kAcceptedArguments);
    } else {
        exitCode = arguments.elevatedCopy ? RunElevatedCopy(app, arguments) : RunAsUser(app, arguments);
    }
    app.Finalize();  // COM ends on this thread as it began, after the last component that used it
    return exitCode;
}
