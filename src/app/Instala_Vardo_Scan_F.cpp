// The installer window T_Finstall: its components, the install and finish sequences, the running-copy
// check, dragging and the close button.
#include "Instala_Vardo_Scan_F.h"

#include <windows.h>

#include "InstallLog.h"
#include "InstallerSystem.h"
#include "app/InstallerClasses.h"
#include "archive/RestoreEngine.h"
#include "framework/Application.h"
#include "framework/ResourceStream.h"
#include "payload/FileSrc.h"
#include "system/Execfile.h"
#include "system/FastShellLink.h"
#include "system/FindWin.h"
#include "system/PCSpk.h"
#include "system/RunningCopy.h"
#include "system/SystemClasses.h"

namespace {
// Texts of the window and the silent install's log, code page 1252 (the install's own are the session's).
const char kLogStarted[] = "Programa iniciado: ";
const char kTitleStrip[] = " -  instala\xe7\xe3o";
const char kLogStillRunning[] = "Uma c\xf3pia do programa em execu\xe7\xe3o n\xe3o p\xf4" "de ser encerrada: ";
const char kNoShortcutAsked[] = "Nenhum atalho foi criado, como pedido (/NOICONS).";
const char kNoShortcuts[] = "Nenhum atalho foi criado.";
const char kStartMenuMade[] = "Foi criado um atalho no seu menu Iniciar.";
const char kLogAsked[] = "Pedido ao programa em execu\xe7\xe3o que feche: processo ";
const char kLogClosed[] = "O programa em execu\xe7\xe3o fechou quando pedido: processo ";
const char kLogEnded[] = "O programa em execu\xe7\xe3o n\xe3o fechou quando pedido e foi encerrado: processo ";
const char kLogNotEnded[] = "O programa em execu\xe7\xe3o n\xe3o p\xf4" "de ser encerrado: processo ";
const char kLogNoLongerItsWindow[] = ": a janela j\xe1 n\xe3o era desse processo";
const char kLogLeftRunning[] = "O programa em execu\xe7\xe3o n\xe3o \xe9 fechado (/NOCLOSEAPPLICATIONS): ";

template <class T>
void Bind(TComponent& root, T*& field, const char* name) {
    field = dynamic_cast<T*>(root.FindComponent(name));
    if (!field) throw EReadResourceError(std::string("The window resource has no component ") + name + " of the right class");
}
}  // namespace

const ClassInfo& T_Finstall::StaticClass() {
    static const ClassInfo info = Bind(declared::Finstall(), TForm::StaticClass(), {});
    return info;
}
const ClassInfo& T_Finstall::Class() const { return StaticClass(); }

T_Finstall::T_Finstall(TComponent* owner) : TForm(owner) {
    using Notify = std::function<void(TObject*)>;
    auto notify = [this](void (T_Finstall::*method)(TObject*)) { return std::any(Notify([this, method](TObject* s) { (this->*method)(s); })); };
    methods_["FormCreate"] = notify(&T_Finstall::FormCreate);
    methods_["B_INTALARClick"] = notify(&T_Finstall::B_INTALARClick);
    methods_["b_finalizarClick"] = notify(&T_Finstall::b_finalizarClick);
    methods_["l_sairClick"] = notify(&T_Finstall::l_sairClick);
    methods_["l_escopoClick"] = notify(&T_Finstall::l_escopoClick);
    methods_["timerinicioTimer"] = notify(&T_Finstall::timerinicioTimer);
    methods_["TimerinstalaTimer"] = notify(&T_Finstall::TimerinstalaTimer);
    methods_["timerfinalizaTimer"] = notify(&T_Finstall::timerfinalizaTimer);
    methods_["WinList1Changed"] = notify(&T_Finstall::WinList1Changed);
    methods_["bacError"] = std::any(std::function<void(TObject*, int32_t, const std::string&)>(
        [this](TObject* s, int32_t error, const std::string& text) { bacError(s, error, text); }));
    methods_["FormMouseDown"] = std::any(std::function<void(TObject*, TMouseButton, uint32_t, int, int)>(
        [this](TObject* s, TMouseButton b, uint32_t shift, int x, int y) { FormMouseDown(s, b, shift, x, y); }));
}

const std::any* T_Finstall::FindMethod(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

void T_Finstall::BindFields() {
    Bind(*this, W_MAIN, "W_MAIN");
    Bind(*this, w_fim, "w_fim");
    Bind(*this, B_INTALAR, "B_INTALAR");
    Bind(*this, Label1, "Label1");
    Bind(*this, L_LINK, "L_LINK");
    Bind(*this, L_LOCAL, "L_LOCAL");
    Bind(*this, l_escopo, "l_escopo");
    Bind(*this, Label6, "Label6");
    Bind(*this, Image1, "Image1");
    Bind(*this, l_v, "l_v");
    Bind(*this, BlinkLabel1, "BlinkLabel1");
    Bind(*this, bac, "bac");
    Bind(*this, FILAPACOTE, "FILAPACOTE");
    Bind(*this, fastshell, "fastshell");
    Bind(*this, ExecFile1, "ExecFile1");
    Bind(*this, SPK, "SPK");
    Bind(*this, WinList1, "WinList1");
    Bind(*this, timerinicio, "timerinicio");
    Bind(*this, Timerinstala, "Timerinstala");
    Bind(*this, timerfinaliza, "timerfinaliza");
}

void T_Finstall::FormCreate(TObject*) {
    WinList1->SetEnableTimer(true);
    W_MAIN->SetBounds(0, 0, W_MAIN->Width(), W_MAIN->Height());
    w_fim->SetBounds(1, 38, w_fim->Width(), w_fim->Height());
    SetHeight(W_MAIN->Height());
    SetWidth(W_MAIN->Width());
    BringToFront();
    constants = Product();
    L_LINK->SetCaption(constants.display_name);
    Label1->SetCaption(constants.display_name + kTitleStrip);
    if (otherScope) {
        l_escopo->SetCaption(otherScopeCaption);
        l_escopo->Show(true);
    }
    if (installAtOnce) {
        Timerinstala->SetInterval(300);  // once the window is drawn
        Timerinstala->SetEnabled(true);
    }
}

void T_Finstall::PlayRising(int tones) {
    static const uint16_t kRising[] = {1000, 1200, 1300, 1400, 1500};
    for (int i = 0; i < tones; ++i) SPK->PlayTone(kRising[i], 100);
}

InstallExit T_Finstall::Install(const std::function<void(const std::string&)>& log) {
    // The waiting label says how far the restore is.
    const std::string waiting = BlinkLabel1->Caption();
    InstallerSystem system(scope, *FILAPACOTE, *bac, *fastshell,
                           [&](int percent) { BlinkLabel1->SetCaption(waiting + " " + std::to_string(percent) + "%"); });
    InstallSession session(system, scope == InstallScope::User ? HostUserInstallFileSystem() : HostFileSystem(),
                           constants, chosenFolder, log);
    session.makeShortcut = makeShortcut;
    session.scope = scope;
    session.onFolder = [this](const std::string& folder) {
        install_folder = folder;
        L_LOCAL->SetCaption(folder);
    };
    const InstallOutcome outcome = session.Run();
    BlinkLabel1->SetCaption(waiting);
    if (outcome.folder.empty()) install_folder.clear();
    failureText = outcome.failureText;
    shortcutMade_ = !outcome.shortcut.empty();
    startMenuMade_ = !outcome.startMenuShortcut.empty();
    return outcome.exit;
}

void T_Finstall::B_INTALARClick(TObject*) {
    B_INTALAR->Show(false);
    l_escopo->Show(false);
    const InstallExit result = Install();
    if (!ProductInstalled(result)) {
        Application().ShowMessage(failureText);
        return;
    }
    ShortcutPlaces places;
    ReadShortcutPlaces(constants.shortcuts, places);
    if (!shortcutMade_ && !places.desktop && startMenuMade_) {
        Label6->SetCaption(kStartMenuMade);  // a product whose one shortcut is in the Start menu
    } else if (!shortcutMade_) {
        // The product is installed and the install goes on; only the panel must not claim the shortcut.
        Label6->SetCaption(!makeShortcut      ? kNoShortcutAsked
                           : places.desktop   ? kNoShortcut
                           : places.startMenu ? kNoStartMenuShortcut
                                              : kNoShortcuts);
        Image1->Show(false);
        L_LINK->Show(false);
    }
    w_fim->Show(true);
    if (!failureText.empty()) Application().ShowMessage(failureText);
    PlayRising(5);
    B_INTALAR->Show(true);
    WinList1->SetTimerIntval(30000);
    WinList1->SetEnableTimer(false);
    timerfinaliza->SetEnabled(true);
}

void T_Finstall::b_finalizarClick(TObject*) {
    // Entered from the button and from timerfinaliza, possibly one inside the other between tones:
    // the product starts once. The close button pressed before the sequence begins keeps it from
    // beginning (a timer may still fall due before the loop takes the request to end); pressed while
    // it runs, it lets it run to its end: once begun, the finish always starts the product, whatever
    // tone the press happened to fall in.
    if (finishStarted_ || closing_) return;
    finishStarted_ = true;
    WinList1->SetTimerIntval(999999999);
    finishing = true;
    SetCurrentDirectoryA(install_folder.c_str());
    SPK->PlayTone(1000, 100);
    StartProduct();
    PlayRising(5);
    Application().Terminate();
}

void T_Finstall::StartProduct() {
    if (startProduct) return startProduct();
    ExecFile1->CommandLine = "\"" + install_folder + "\\" + constants.exe_name + "\"";
    ExecFile1->Execute();
}

InstallExit T_Finstall::InstallSilently(bool startProduct, InstallLog& log) {
    // The running copy is looked for once, before the session begins: there is no window list polling
    // in a silent run. It is asked to close, and ended only when it does not: each step is a line.
    const std::string window = " (janela \"" + constants.window_title + "\")";
    const auto told = [&](uint32_t pid, CopyEnd end) {
        const DWORD error = GetLastError();  // why a copy was not ended, before anything else is called
        const std::string process = std::to_string(pid) + window;
        switch (end) {
        case CopyEnd::Asked: return log.Line(kLogAsked + process);
        case CopyEnd::Closed: return log.Line(kLogClosed + process);
        case CopyEnd::Ended: return log.Line(kLogEnded + process);
        case CopyEnd::NotEnded:
            return log.Line(kLogNotEnded + process +
                            (error ? ": " + (SetLastError(error), LastSystemError()) : std::string(kLogNoLongerItsWindow)));
        }
    };
    if (!closeRunningCopy) log.Line(kLogLeftRunning + constants.window_title);
    else if (!EndRunningCopies(constants.window_title, told)) log.Line(kLogStillRunning + constants.window_title);
    const InstallExit result = Install([&log](const std::string& line) { log.Line(line); });
    if (startProduct && ProductInstalled(result)) {
        SetCurrentDirectoryA(install_folder.c_str());
        StartProduct();
        log.Line(kLogStarted + install_folder + "\\" + constants.exe_name);
    }
    return result;
}

void T_Finstall::l_sairClick(TObject*) {
    closing_ = true;
    Application().Terminate();
}

void T_Finstall::l_escopoClick(TObject*) {
    // Once: the install, or the hand-over, has begun.
    if (!l_escopo->Visible() || !otherScope) return;
    l_escopo->Show(false);
    otherScope();
}

void T_Finstall::timerinicioTimer(TObject* sender) {
    timerinicio->SetEnabled(false);
    WinList1Changed(sender);
}

void T_Finstall::TimerinstalaTimer(TObject* sender) {
    Timerinstala->SetEnabled(false);
    B_INTALARClick(sender);
}

void T_Finstall::timerfinalizaTimer(TObject* sender) {
    timerfinaliza->SetEnabled(false);
    b_finalizarClick(sender);
}

void T_Finstall::WinList1Changed(TObject* sender) {
    if (finishing) return;
    const int i = WinList1->WindowList().IndexOf(constants.window_title);
    if (i == -1) {
        SPK->PlayTone(1000, 10);
        WinList1->SetTimerIntval(1000);
    } else {
        l_v->SetCaption(std::to_string(i));
        TerminateProcess1Click(i, sender);
        WinList1->SetEnableTimer(false);
        PlayRising(4);
    }
    SPK->PlayTone(500, 10);
}

void T_Finstall::bacError(TObject*, int32_t, const std::string&) {
    // The engine's own report is in English and says little; the install sequence tells the user in
    // the window's words what was installed and what was not.
}

void T_Finstall::TerminateProcess1Click(int index, TObject*) {
    // The list may be stale (it is rebuilt only while the monitor polls): the window is checked again
    // while its process is held. The copy is asked to close first, so that it may keep what its user
    // has not saved; it is ended only when it has not closed within a few seconds.
    CloseWindowProcess(WinList1->ProcessIdOf(index),
                       [&] { return WinList1->StillOwnedBy(index, constants.window_title); }, kCloseWaitMs);
}

void T_Finstall::FormMouseDown(TObject*, TMouseButton, uint32_t, int, int) {
    ReleaseCapture();
    SendMessageA(Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

void RegisterInstallerClasses() {
    RegisterVisualControls();
    RegisterPayloadClasses();
    RegisterBackupClasses();
    RegisterSystemClasses();
}
