// Program entry of the installer: the user's process, which chooses whom the install is for, installs
// itself for its own user, or for the machine when it already holds the administrator's rights, and
// else has the machine's install done by a copy of itself that holds them, then starts the product
// with the user's own rights; and that elevated copy: the application, the window read from its
// resource, the message loop, or with /S the same install with no window, box or tone, its steps logged.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Instala_Vardo_Scan_F.h"
#include "InstallLog.h"
#include "InstallerSystem.h"
#include "framework/Application.h"
#include "framework/DllSearch.h"
#include "install/InstallArguments.h"
#include "framework/WideText.h"
#include "payload/FileSrc.h"
#include "system/Elevation.h"
#include "system/OneInstance.h"

namespace {
const char kUnknownArgument[] = "Argumento desconhecido: ";
// The usage: what /? and /HELP show, and the list under a refused argument's box. One line each, so
// that a log holds it as it is shown.
const char kUsage[] =
    "Argumentos aceitos (com / ou -, em mai\xfasculas ou min\xfasculas):\n"
    "/S, /VERYSILENT, /SILENT, /SUPPRESSMSGBOXES, /quiet, /qn, /passive: instala sem janela, sem mensagens e sem "
    "sons; o resultado fica no c\xf3" "digo de sa\xed" "da e no log\n"
    "/RUN: com um dos argumentos acima, inicia o programa ao final da instala\xe7\xe3o\n"
    "/DIR=\"pasta\", /D=pasta (o \xfaltimo argumento): instala nessa pasta (um caminho completo)\n"
    "/LOG=\"arquivo\", /log \"arquivo\", /l*v \"arquivo\": grava o log nesse arquivo (um caminho completo)\n"
    "/NOICONS: n\xe3o cria os atalhos; /NOCLOSEAPPLICATIONS: n\xe3o fecha o programa em execu\xe7\xe3o\n"
    "/ALLUSERS: instala para todos os usu\xe1rios da m\xe1quina; /CURRENTUSER: s\xf3 para o usu\xe1rio atual "
    "(onde o produto oferece a escolha)\n"
    "/?, /HELP: mostra esta lista\n"
    "Aceitos sem efeito aqui (o log diz por qu\xea): /SP-, /NORESTART, /forcerestart, /promptrestart, /NOCANCEL, "
    "/CLOSEAPPLICATIONS, /FORCECLOSEAPPLICATIONS, /RESTARTAPPLICATIONS, /NORESTARTAPPLICATIONS, /NCRC, "
    "/LANG=, /TASKS=, /COMPONENTS=";
const char kTaken[] = "Argumento aceito: ";
const char kFolderRefused[] = "A pasta pedida n\xe3o serve para a instala\xe7\xe3o: ";
const char kLogRefused[] = "O log pedido n\xe3o \xe9 um caminho completo: ";
const char kAnotherCopy[] = "Outra instala\xe7\xe3o deste produto est\xe1 em execu\xe7\xe3o; nada foi feito.";
const char kExitCode[] = "C\xf3" "digo de sa\xed" "da: ";
const char kNeedsRights[] =
    "A instala\xe7\xe3o precisa dos direitos de administrador, que n\xe3o foram concedidos; nada foi instalado.";
const char kCannotElevate[] = "O instalador n\xe3o p\xf4" "de ser iniciado com os direitos de administrador: ";
const char kLogStarted[] = "Programa iniciado pelo processo que iniciou o instalador: ";
const char kWithRights[] = " (com os direitos de administrador desse processo)";
const char kWithoutRights[] = " (sem os direitos de administrador)";
const char kCannotStart[] = "O instalador n\xe3o p\xf4" "de ser iniciado: ";
const char kLogNotStarted[] = "O programa n\xe3o p\xf4" "de ser iniciado: ";
const char kLogCopyStarted[] = "C\xf3pia do instalador iniciada com os direitos de administrador: processo ";
const char kLogHere[] = "A instala\xe7\xe3o \xe9 feita neste processo, ";
const char kLogHereForUser[] =
    "s\xf3 para o usu\xe1rio atual e com os direitos dele: nenhuma c\xf3pia com os direitos de administrador "
    "\xe9 iniciada";
const char kLogHereElevated[] = "para a m\xe1quina, com os direitos de administrador que ele j\xe1 tem";
// The window's text button for the scope that "INSTALAR" does not take.
const char kForMeAlone[] = "Instalar s\xf3 para mim";
const char kForEveryone[] = "Instalar para todos os usu\xe1rios (pede os direitos de administrador)";
// Between the window and the user's process only: the machine was chosen in the window, and the
// install goes to the elevated copy.
constexpr int kMachineChosen = 9001;

// The first argument of the installer's elevated copy; the user's process puts it before the user's
// own arguments, with ":" and the value of its handle of the log /LOG= named when it opened one. It is
// no switch for anyone else: given by hand, it only means the product is not started at the end (and
// a handle is only ever taken from the process that started the copy, with that process's rights).
const char kElevatedCopy[] = "/ELEVADO";
const wchar_t kElevatedCopyW[] = L"/ELEVADO";
// How much of an argument a log line or a box repeats.
constexpr size_t kArgumentShown = 300;

// An argument (UTF-8) as a log line or a box shows it: in the code page, cut when very long.
std::string Shown(const std::string& argument) {
    return ToCodePage(CP_ACP, FromCodePage(CP_UTF8, ShortenForLog(argument, kArgumentShown)));
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The command line as read, and what follows from it before anything is done.
struct Arguments : InstallArguments {
    std::string folder1252;  // the install folder asked for, in the code page
    std::wstring logPath;    // the log file asked for
    std::string refused;     // a line for the user: an argument refused; empty when all are taken
    InstallExit refusal = InstallExit::BadArguments;
};

bool FullPath(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
           (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

Arguments ReadArguments() {
    Arguments arguments;
    static_cast<InstallArguments&>(arguments) =
        ParseInstallArguments(ToCodePage(CP_UTF8, CommandLineTail()), kElevatedCopy);
    // A refusal goes to the log that was asked for, as every other line: a deployment tool shows the
    // installer's log from its own path only.
    arguments.logPath = FromCodePage(CP_UTF8, arguments.log);
    // The elevated copy starts in a folder of the system's choosing: a relative name would land elsewhere.
    if (!arguments.logPath.empty() && !FullPath(arguments.logPath)) {
        arguments.logPath.clear();  // the refusal goes to the default log
        arguments.refused = kLogRefused + Shown(arguments.log);
        return arguments;
    }
    if (!arguments.unknown.empty()) {
        arguments.refused = kUnknownArgument + Shown(arguments.unknown);
        arguments.refusal = InstallExit::BadArguments;
        return arguments;
    }
    if (!arguments.folder.empty()) {
        // The install writes with the code page's names: a folder it cannot name is refused, never
        // replaced by a look-alike.
        bool lossy = false;
        arguments.folder1252 = ToCodePage(CP_ACP, FromCodePage(CP_UTF8, arguments.folder), &lossy);
        const std::string fault = lossy ? std::string("tem caracteres que a p\xe1gina de c\xf3" "digo 1252 n\xe3o escreve")
                                        : InstallFolderFault(arguments.folder1252, 0, MAX_PATH - 1);
        if (!fault.empty()) {
            arguments.refused = kFolderRefused + Shown(arguments.folder) + ": " + fault;
            arguments.refusal = InstallExit::FolderRefused;
        }
    }
    return arguments;
}

// sayExit: the exit code's line ends the log here; with /RUN the user's process writes it, after the
// product's start, so that it stays the log's last line.
int RunSilently(TApplication& app, T_Finstall& window, InstallLog& log, bool sayExit) {
    // Whatever would have been a box (a fault of the window resource, of the payload) is logged.
    app.SetQuiet([&log](const std::string& text) { log.Line(text); });
    InstallExit result;
    try {
        window.LoadFromResource("T_FINSTALL");
        if (app.TerminateRequested()) {
            log.Line(kAnotherCopy);
            result = InstallExit::AnotherInstallRuns;
        } else {
            result = window.InstallSilently(false, log);
        }
    } catch (const std::exception& e) {
        app.HandleException(&window, Exception(kCannotStart + std::string(e.what())));
        result = InstallExit::NotStarted;
    }
    // A log that could not be written where it was asked for is a fault of the run, but never hides
    // another: it has the exit code only when the install itself succeeded.
    if (result == InstallExit::Installed && log.FailedWhereAsked()) result = InstallExit::LogNotWritten;
    if (sayExit) log.Line(kExitCode + std::to_string(static_cast<int>(result)));
    return static_cast<int>(result);
}

int RunWithWindow(TApplication& app, T_Finstall& window) {
    bool productWanted = false;
    window.startProduct = [&productWanted] { productWanted = true; };
    try {
        window.LoadFromResource("T_FINSTALL");
        // A copy that already knows it must end (another installer runs) never shows its window.
        const bool anotherRuns = app.TerminateRequested();
        if (!anotherRuns) window.ShowForm();
        const int code = app.Run();
        if (anotherRuns) return static_cast<int>(InstallExit::AnotherInstallRuns);
        return productWanted ? static_cast<int>(InstallExit::InstalledStartProduct) : code;
    } catch (const std::exception& e) {
        // A window that cannot be built from its resource is not shown at all.
        app.HandleException(&window, Exception(kCannotStart + std::string(e.what())));
        return static_cast<int>(InstallExit::NotStarted);
    }
}

// The install itself, in the process that holds the administrator's rights: guarded so that one install
// of the product runs at a time in every logon session of the machine, whatever the installer's file is
// called.
// offerOther: the window offers the other scope beside "INSTALAR" (a product of both that nothing chose
// a scope for); scope is then the one the install took.
int Install(TApplication& app, const Arguments& arguments, InstallScope& scope, InstallLog* log, bool offerOther = false) {
    // The machine's guard also covers a user's install chosen in its window: stricter, never looser.
    SetGuardMutexName(GuardNameOf(scope, Product().id));
    RegisterInstallerClasses();
    T_Finstall* window = new T_Finstall(nullptr);
    window->scope = scope;
    window->installAtOnce = arguments.installAtOnce && !log;
    bool machineChosen = false;
    if (offerOther && !log && scope == InstallScope::Machine) {
        // This process holds the administrator's rights: either install is done here.
        window->otherScopeCaption = kForMeAlone;
        window->otherScope = [window] {
            window->scope = InstallScope::User;
            window->B_INTALARClick(nullptr);
        };
    } else if (offerOther && !log) {
        // The machine's install needs the elevated copy: this window closes, and the copy's opens
        // and installs at once.
        window->otherScopeCaption = kForEveryone;
        window->otherScope = [&app, &machineChosen] {
            machineChosen = true;
            app.Terminate();
        };
    }
    window->chosenFolder = arguments.folder1252;
    window->makeShortcut = !arguments.noShortcut;
    window->closeRunningCopy = arguments.closeRunningCopy;
    // Said once, by the process that installs (the user's process hands the install to its copy).
    if (log)
        for (const InstallArguments::Note& note : arguments.notes)
            log->Line(kTaken + Shown(note.argument) + ": " + note.effect);
    const int exitCode = log ? RunSilently(app, *window, *log, !arguments.run) : RunWithWindow(app, *window);
    scope = window->scope;
    delete window;  // its components go with it
    return machineChosen ? kMachineChosen : exitCode;
}

// The install done by a copy of this program that Windows starts with the administrator's rights (it
// reads the same arguments); its exit code.
// atOnce: the machine was chosen in this process's window; the copy installs for the machine at once.
int InstallInElevatedCopy(TApplication& app, InstallLog* log, bool atOnce = false) {
    const auto report = [&](const std::string& text) {
        if (log) log->Line(text);
        else app.ShowMessage(text);
    };
    AllowSetForegroundWindow(ASFW_ANY);  // the elevated copy's window comes to the front
    // The log /LOG= named, opened here with the user's rights, reaches the copy as this process's handle
    // (it takes a copy of it from us): the copy, with the administrator's rights, never opens a path
    // the user chose, where the user could not have written.
    std::wstring mark = kElevatedCopyW;
    std::wstring chosen;
    if (atOnce) {
        mark += L":INSTALAR";
        chosen = L" /ALLUSERS";
    } else if (void* file = log ? log->AskedFile() : nullptr) {
        const std::string value = std::to_string(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(file)));
        // Handles keep to 32 bits whatever the width. No wide formatter: see InstallLog.cpp.
        mark += L':';
        mark.append(value.begin(), value.end());
    }
    DWORD error = 0;
    const HANDLE copy = StartElevated(OwnProgramPath(), mark + L" " + CommandLineTail() + chosen, error);
    if (!copy) {
        if (error == ERROR_CANCELLED) {
            report(kNeedsRights);
            return static_cast<int>(InstallExit::Cancelled);
        }
        SetLastError(error);
        report(kCannotElevate + LastSystemError());
        return static_cast<int>(InstallExit::NotStarted);
    }
    if (log) log->Line(kLogCopyStarted + std::to_string(GetProcessId(copy)));
    WaitForSingleObject(copy, INFINITE);
    DWORD code = static_cast<DWORD>(InstallExit::NotStarted);
    GetExitCodeProcess(copy, &code);
    CloseHandle(copy);
    return static_cast<int>(code);
}

// The user's process: whom the install is for is chosen here, once. The user's own install is done here,
// with this process's rights, never asking for more. The machine's is done with the administrator's
// rights, here when this process holds them (a deployment tool's run as the system, "Run as
// administrator": a copy would have the very same rights), else in the elevated copy; the product then
// starts from here, with the rights of the user who started the installer, never with the
// administrator's whose credentials were typed.
int RunAsUser(TApplication& app, const Arguments& arguments, InstallLog* log) {
    const bool elevated = RunsElevated();
    const ScopeDecision decision = ScopeOfRun(Product(), arguments.scope, elevated);
    if (decision.refused) {
        // As every refusal: before anything is done, and no box with a silent switch.
        if (log) {
            log->Line(decision.why);
            log->Line(kExitCode + std::to_string(static_cast<int>(InstallExit::ScopeRefused)));
        } else {
            app.ShowMessage(decision.why);
        }
        return static_cast<int>(InstallExit::ScopeRefused);
    }
    InstallScope scope = decision.scope;
    const bool here = elevated || scope == InstallScope::User;
    if (log && here) log->Line(kLogHere + std::string(scope == InstallScope::User ? kLogHereForUser : kLogHereElevated));
    // Nothing chose whom a product of both installs for: the window lets its user choose.
    const ProductConstants& product = Product();
    const bool offerOther = product.scope == ScopeSetting::Both && arguments.scope == ScopeSwitch::None &&
                            InstalledFolderOf(InstallScope::Machine, product).empty() &&
                            InstalledFolderOf(InstallScope::User, product).empty();
    DWORD code = static_cast<DWORD>(here ? Install(app, arguments, scope, log, offerOther) : InstallInElevatedCopy(app, log));
    if (code == kMachineChosen) {
        scope = InstallScope::Machine;
        code = static_cast<DWORD>(InstallInElevatedCopy(app, log, true));
    }
    const bool start = code == static_cast<DWORD>(InstallExit::InstalledStartProduct) ||
                       (log && arguments.run && ProductInstalled(static_cast<InstallExit>(code)));
    if (code == static_cast<DWORD>(InstallExit::InstalledStartProduct)) code = 0;
    if (start) {
        const std::string folder =
            arguments.folder1252.empty() ? DefaultInstallFolder(scope, product) : arguments.folder1252;
        const std::string program = folder + "\\" + product.exe_name;
        DWORD error = 0;
        if (StartAsThisUser(AnsiToWide(program), AnsiToWide(folder), error)) {
            if (log) log->Line(kLogStarted + program + (elevated ? kWithRights : kWithoutRights));
        } else if (log) {
            SetLastError(error);
            log->Line(kLogNotStarted + program + ": " + LastSystemError());
        }
    }
    if (code == 0 && log && log->FailedWhereAsked()) code = static_cast<DWORD>(InstallExit::LogNotWritten);
    if (log && arguments.run) log->Line(kExitCode + std::to_string(code));
    return static_cast<int>(code);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    LoadLibrariesFromSystemOnly();
    TApplication& app = Application();
    app.Initialize();
    const Arguments arguments = ReadArguments();
    // A silent run says everything in its log, the one asked for or the default one.
    std::unique_ptr<InstallLog> log;
    // The elevated copy writes into the log its starter opened (it opens no path it was given).
    if (arguments.silent)
        log = arguments.elevatedCopy ? std::make_unique<InstallLog>(Product().installer_name, arguments.parentLog,
                                                                    !arguments.log.empty())
                                     : std::make_unique<InstallLog>(Product().installer_name, arguments.logPath);
    int exitCode;
    if (!arguments.refused.empty()) {
        // Refused before anything is done: no prompt for the administrator's rights, and with a
        // silent switch no box that nobody would be there to close.
        exitCode = static_cast<int>(arguments.refusal);
        if (log) {
            log->Line(arguments.refused);
            log->Line(kExitCode + std::to_string(exitCode));
        } else {
            app.ShowMessage(arguments.refused + "\n\n" + kUsage);
        }
    } else if (arguments.help) {
        // Asked for: no install, and a success. A silent switch beside it means nobody is there to
        // close a box: the usage goes to the log, a line each.
        exitCode = 0;
        if (log) {
            for (const std::string& line : SplitLines(kUsage)) log->Line(line);
            log->Line(kExitCode + std::to_string(exitCode));
        } else {
            app.ShowMessage(kUsage);
        }
    } else {
        // The elevated copy is only ever started for the machine's install.
        InstallScope machine = InstallScope::Machine;
        exitCode = arguments.elevatedCopy ? Install(app, arguments, machine, log.get()) : RunAsUser(app, arguments, log.get());
    }
    log.reset();
    app.Finalize();  // COM ends on this thread as it began, after the last component that used it
    return exitCode;
}
