// The installer window T_Finstall: its components, the install and finish sequences, the running-copy
// check, dragging and the close button.
#include "Instala_Vardo_Scan_F.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>

#include "InstallLog.h"
#include "InstallRecording.h"
#include "app/InstallerClasses.h"
#include "archive/RestoreEngine.h"
#include "framework/Application.h"
#include "framework/ResourceStream.h"
#include "framework/Threads.h"
#include "framework/WideText.h"
#include "install/Install.h"
#include "install/InstallArguments.h"
#include "install/InstallRecord.h"
#include "install/ShortcutTarget.h"
#include "payload/FileSrc.h"
#include "system/Execfile.h"
#include "system/FastShellLink.h"
#include "system/FindWin.h"
#include "system/PCSpk.h"
#include "system/PendingRemovals.h"
#include "system/RunningCopy.h"
#include "system/SystemClasses.h"
#include "system/UninstallEntry.h"

namespace {
// Texts of the window, code page 1252.
const char kCannotCreateFolder[] = "n\xe3o cria folder: ";
const char kCannotReadPackage[] = "O pacote de instala\xe7\xe3o n\xe3o p\xf4" "de ser lido; nada foi instalado.";
const char kIncompleteFile[] = "Nada foi instalado: o arquivo n\xe3o p\xf4" "de ser instalado: ";
const char kThroughLink[] = "Nada foi instalado: nenhum arquivo \xe9 gravado atrav\xe9s de um link: ";
const char kNoRoom[] = "Nada foi instalado: n\xe3o h\xe1 espa\xe7o em disco para ";
const char kOthersMayChange[] = "Nada foi instalado: outros usu\xe1rios podem alterar a pasta de instala\xe7\xe3o: ";
const char kOtherProduct[] = "Nada foi instalado: a pasta guarda a instala\xe7\xe3o de outro produto: ";
// Lines of the silent install's log.
const char kSilentStart[] = "Instala\xe7\xe3o silenciosa: ";
const char kLogFolder[] = "Pasta de instala\xe7\xe3o: ";
const char kLogSwitchBegins[] = "Troca dos arquivos da vers\xe3o anterior pelos da nova: in\xed" "cio";
const char kLogSwitchEnds[] = "Troca dos arquivos da vers\xe3o anterior pelos da nova: fim";
const char kLogFiles[] = "Arquivos instalados: ";
const char kLogShortcut[] = "Atalho criado na \xe1rea de trabalho: ";
const char kLogStarted[] = "Programa iniciado: ";
const char kTitleStrip[] = " -  instala\xe7\xe3o";
const char kNotRecorded[] =
    "O programa foi instalado, mas a sua desinstala\xe7\xe3o n\xe3o p\xf4" "de ser registrada: ";
const char kCannotListPackage[] = "o pacote de instala\xe7\xe3o n\xe3o p\xf4" "de ser lido at\xe9 o fim";
const char kLogStillRunning[] = "Uma c\xf3pia do programa em execu\xe7\xe3o n\xe3o p\xf4" "de ser encerrada: ";
const char kLogRecorded[] = "Registrado na lista de programas instalados: ";
const char kLogKept[] =
    "Arquivo da vers\xe3o anterior mantido, pois foi alterado desde a instala\xe7\xe3o: ";
const char kNoShortcut[] = "O atalho na \xe1rea de trabalho n\xe3o p\xf4" "de ser criado.";
const char kOfAnother[] = " leva a outro programa";
const char kNoProgramFiles[] =
    "Nada foi instalado: o sistema n\xe3o informa a pasta dos programas (Program Files).";
const char kFolderRefused[] = "Nada foi instalado: a pasta pedida n\xe3o serve para a instala\xe7\xe3o: ";
const char kInstalledElsewhere[] = "o produto j\xe1 est\xe1 instalado em ";
const char kNothingInstalled[] = "Nada foi instalado: ";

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
}

std::string T_Finstall::windows_folder() { return ProgramFilesFolder(); }

// The folder: Program Files, known to the system as FOLDERID_ProgramFiles. A 32-bit program on a
// 64-bit Windows gets the 32-bit programs' folder ("Program Files (x86)") under that same id; the
// folder's value in the registry is only what the system once wrote there, and anyone who changes
// or removes it would steer the install, so it is never read.
std::string ProgramFilesFolder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path)) && path) {
        bool lossy = false;
        const std::string named = ToCodePage(CP_ACP, path, &lossy);
        if (!lossy) folder = named;
    }
    CoTaskMemFree(path);
    return folder;
}

std::string InstallFolderOf(const std::string& program_files, const ProductConstants& product) {
    return program_files + "\\" + product.maker_name + "\\" + product.folder_name;
}

std::string InstalledFolder(const ProductConstants& product) {
    std::string listed;
    const bool installed = ReadUninstallLocation(product.id, listed) && !listed.empty() &&
                           HostFileSystem().FileExists(listed + "\\" + kRecordFileName);
    return installed ? listed : std::string();
}

std::string DefaultInstallFolder(const ProductConstants& product) {
    const std::string installed = InstalledFolder(product);
    if (!installed.empty()) return installed;
    const std::string programFiles = ProgramFilesFolder();
    return programFiles.empty() ? std::string() : InstallFolderOf(programFiles, product);
}

std::string T_Finstall::PayloadFolder() const { return "c:\\" + constants.maker_name + "\\" + constants.folder_name; }

void T_Finstall::PlayRising(int tones) {
    static const uint16_t kRising[] = {1000, 1200, 1300, 1400, 1500};
    for (int i = 0; i < tones; ++i) SPK->PlayTone(kRising[i], 100);
}

bool T_Finstall::ShortcutOfAnother(const std::string& path) const {
    return HostFileSystem().KindOf(path) != FileSystem::Kind::None &&
           !PathInsideFolder(ReadShortcutFile(HostFileSystem(), path).target, install_folder);
}

InstallExit T_Finstall::Install() {
    failureText.clear();
    keptFiles.clear();
    filesInstalled = 0;
    shortcutMade_ = recorded_ = false;
    // A product that is installed stays where it is: a run that names no folder upgrades it there, and
    // one that names another folder is refused (two copies under one list entry would orphan one).
    const std::string installed = InstalledFolder(constants);
    if (!chosenFolder.empty()) {
        install_folder = chosenFolder;
    } else if (!installed.empty()) {
        install_folder = installed;
    } else {
        program_files = windows_folder();
        // No Program Files folder gives no full path: nothing is made anywhere, the root of C: least.
        if (program_files.empty()) {
            install_folder.clear();
            failureText = kNoProgramFiles;
            return InstallExit::NoProgramFiles;
        }
        install_folder = InstallFolderOf(program_files, constants);
    }
    L_LOCAL->SetCaption(install_folder);

    // What the install will write, from the payload's own index.
    const std::unique_ptr<TStream> data = FILAPACOTE->OpenData();
    auto* bytes = dynamic_cast<TMemoryView*>(data.get());
    std::optional<PayloadContents> payload;
    try {
        if (bytes) payload = ListPayload(FILAPACOTE->OpenData(), PayloadFolder());
    } catch (const std::exception&) {
    }
    if (!payload || payload->files.empty()) {
        failureText = kCannotReadPackage;
        return InstallExit::PackageUnreadable;
    }
    size_t longest = 0;
    for (const std::string& file : payload->files) longest = std::max(longest, file.size());
    const std::string refused = InstallFolderFault(install_folder, longest, HostFileSystem().MaxPathLength());
    if (!refused.empty()) {
        failureText = kFolderRefused + install_folder + ": " + refused;
        return InstallExit::FolderRefused;
    }
    if (!installed.empty() && !SameWindowsPath(installed, install_folder)) {
        failureText = kFolderRefused + install_folder + ": " + kInstalledElsewhere + installed;
        return InstallExit::FolderRefused;
    }
    // The payload's hash is checked on the other core while the files are staged.
    bool hashedWhole = false;
    Thread hashing([&] {
        try {
            hashedWhole = PayloadIsWhole(bytes->Memory(), size_t(bytes->Size()));
        } catch (const std::exception&) {
            // No memory for the hash: nothing proves the payload whole.
        }
    });
    const auto whole = [&] {
        if (hashing.joinable()) hashing.join();
        return hashedWhole;
    };

    InstallRecord identity;
    identity.id = constants.id;
    identity.version = constants.version;
    identity.displayName = constants.display_name;
    identity.windowTitle = constants.window_title;
    identity.exeName = constants.exe_name;
    identity.entryKey = constants.id;
    std::vector<uint8_t> uninstaller;
    try {
        uninstaller = UninstallerBytes();
    } catch (const std::exception& e) {
        failureText = kNothingInstalled + std::string(e.what());
        return InstallExit::NotStarted;
    }
    Installation install(HostFileSystem(), install_folder, identity, payload->files,
                         payload->contentSize + static_cast<int64_t>(uninstaller.size()));
    // The payload's paths name the maker's and the product's folders below a drive; the restore
    // writes them as they are, and the install takes them as the install folder's, wherever it is.
    install.SetRestoreFolder(PayloadFolder());
    install.SetIndexStamps(payload->stamps);
    InstallResult result;
    {
        // The window repaints meanwhile, but none of our timers or clicks runs in the middle of it. The
        // waiting label says how far the restore is.
        const TApplication::PaintOnly paintOnly;
        const std::string waiting = BlinkLabel1->Caption();
        int shown = -1;
        bac->OnProgress.call = [&](TObject*, const std::string&, TPercentage percent, bool&) {
            if (percent == shown) return;
            shown = percent;
            BlinkLabel1->SetCaption(waiting + " " + std::to_string(percent) + "%");
        };
        result = install.Stage(
            [&](FileSystem& staging, std::string& failed, std::string& why) {
                bac->SetRestoreFullPath(true);
                bac->SetFileSystem(&staging);
                const std::unique_ptr<TStream> stream = FILAPACOTE->OpenData();
                const bool restored = bac->RestoreFromStream(stream.get(), "c:\\");
                bac->SetFileSystem(nullptr);
                failed = bac->FailedFile();
                why = bac->ErrorDetail();
                // A damaged payload is the payload's fault whichever file it was being written to.
                const bool archiveFault = bac->Fault() != sbk::RestoreFault::FileNotWritten &&
                                          bac->Fault() != sbk::RestoreFault::EntryRefused;
                if (!restored && (archiveFault || !whole())) failed.clear();
                return restored;
            },
            whole);
        if (result.ok()) result = install.StageExtra(kUninstallerFileName, uninstaller.data(), uninstaller.size());
        bac->OnProgress.call = nullptr;
        BlinkLabel1->SetCaption(waiting);
    }
    if (result.ok()) {
        // The shortcut is named in the record the switch writes; a shortcut made by a failed switch goes.
        fastshell->LinkTarget = install_folder + "\\" + constants.exe_name;
        fastshell->WorkingDirectory = install_folder;
        // A shortcut of that name that leads elsewhere is another product's (the same display name):
        // ours takes the maker's name beside it rather than take the other one over.
        fastshell->LinkName = constants.display_name;
        if (ShortcutOfAnother(fastshell->LinkFileName())) {
            fastshell->LinkName = constants.display_name + " (" + constants.maker_name + ")";
        }
        const bool existed = HostFileSystem().FileExists(fastshell->LinkFileName());
        std::string shortcutFault;
        try {
            if (ShortcutOfAnother(fastshell->LinkFileName())) shortcutFault = fastshell->LinkFileName() + kOfAnother;
            else if (!fastshell->CreateLink()) shortcutFault = fastshell->LinkFileName() + ": " + LastSystemError();
        } catch (const std::exception& e) {
            shortcutFault = e.what();  // no shell link class: the product is installed all the same
        }
        shortcutMade_ = shortcutFault.empty();
        if (!shortcutMade_) failureText = kNoShortcut + std::string(" (") + shortcutFault + ")";
        if (shortcutMade_) install.Record().shortcut = fastshell->LinkFileName();
        if (onSwitch) onSwitch(true);
        result = install.Switch();
        if (onSwitch) onSwitch(false);
        if (!result.ok() && shortcutMade_ && !existed) HostFileSystem().RemoveFile(fastshell->LinkFileName());
    }
    if (!result.ok()) {
        shortcutMade_ = false;
        return Failed(result);
    }
    // An uninstall before this install left its own file and the folder to go at the next start.
    WithdrawPendingRemovals(install_folder);
    // A product renamed in this version leaves no shortcut under its old name: the earlier one goes
    // when it is a shortcut that still leads into the install folder.
    const InstallRecord* earlier = install.Earlier();
    if (earlier && !earlier->shortcut.empty() && !SameWindowsPath(earlier->shortcut, install.Record().shortcut) &&
        PathInsideFolder(ReadShortcutFile(HostFileSystem(), earlier->shortcut).target, install_folder))
        HostFileSystem().RemoveFile(earlier->shortcut);
    filesInstalled = install.FilesStaged();
    keptFiles = install.KeptFiles();
    recorded_ = RecordInstall(install.Record(), payload->contentSize + static_cast<int64_t>(uninstaller.size()),
                              install.Earlier());
    // Unlisted, the install is known as whole only by its journal: the staging area stays for the
    // uninstaller and the next run, which lists it.
    if (recorded_) install.Finish();
    // Without its list entry the product is installed but unknown to the system: no entry among the
    // installed programs, and no uninstaller that will act (it requires the entry). Deployment tools
    // find products by that entry too, so this is no success, although every file is in place;
    // running the installer again lists it.
    return recorded_ ? InstallExit::Installed : InstallExit::NotListed;
}

InstallExit T_Finstall::Failed(const InstallResult& result) {
    const std::string why = result.why.empty() ? std::string() : " (" + result.why + ")";
    switch (result.fault) {
    case InstallFault::Folder:
        // The window's own words, as they always were, then what stood in the way and why.
        failureText = kCannotCreateFolder + install_folder + (result.what.empty() ? "" : " (" + result.what + ": " + result.why + ")");
        return InstallExit::FolderNotMade;
    case InstallFault::Payload:
        failureText = kCannotReadPackage + why;
        return InstallExit::PackageUnreadable;
    case InstallFault::Room:
        failureText = kNoRoom + install_folder + why;
        return InstallExit::NoRoom;
    case InstallFault::OtherProduct:
        failureText = kOtherProduct + install_folder + why;
        return InstallExit::OtherProduct;
    case InstallFault::Link:
        failureText = kThroughLink + result.what;
        return InstallExit::FileNotInstalled;
    case InstallFault::Unsafe:
        failureText = kOthersMayChange + result.what + why;
        return InstallExit::OthersMayChange;
    default:
        failureText = kIncompleteFile + result.what + why;
        return InstallExit::FileNotInstalled;
    }
}

bool T_Finstall::RecordInstall(const InstallRecord& record, int64_t size, const InstallRecord* earlier) {
    try {
        const std::string uninstaller = install_folder + "\\" + kUninstallerFileName;
        WriteUninstallEntry({record.entryKey, constants.display_name, constants.version, constants.maker_name,
                             install_folder, install_folder + "\\" + constants.exe_name,
                             EstimatedSizeKiB(static_cast<uint64_t>(size)), uninstaller});
        // An earlier version listed under another key (the first record's folder name) is listed once.
        if (earlier && !earlier->entryKey.empty() && earlier->entryKey != record.entryKey)
            DeleteUninstallEntry(earlier->entryKey);
        return true;
    } catch (const std::exception& e) {
        AddFailure(kNotRecorded + std::string(e.what()));
        return false;
    }
}

void T_Finstall::AddFailure(const std::string& text) { failureText += (failureText.empty() ? "" : "\n") + text; }

void T_Finstall::B_INTALARClick(TObject*) {
    B_INTALAR->Show(false);
    const InstallExit result = Install();
    if (!ProductInstalled(result)) {
        Application().ShowMessage(failureText);
        return;
    }
    if (!shortcutMade_) {
        // The product is installed and the install goes on; only the panel must not claim the shortcut.
        Label6->SetCaption(kNoShortcut);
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
    log.Line(kSilentStart + constants.display_name + " " + constants.version);
    // The running copy is looked for once, now: there is no window list polling in a silent run.
    if (!EndRunningCopies(constants.window_title)) log.Line(kLogStillRunning + constants.window_title);
    onSwitch = [&log](bool begins) { log.Line(begins ? kLogSwitchBegins : kLogSwitchEnds); };
    const InstallExit result = Install();
    onSwitch = nullptr;
    if (!install_folder.empty()) log.Line(kLogFolder + install_folder);
    if (!failureText.empty()) log.Line(failureText);
    if (filesInstalled > 0) log.Line(kLogFiles + std::to_string(filesInstalled));
    for (const std::string& kept : keptFiles) log.Line(kLogKept + kept);
    if (shortcutMade_) log.Line(kLogShortcut + fastshell->LinkFileName());
    if (recorded_)
        log.Line(kLogRecorded + constants.display_name + " (" + install_folder + "\\" + kUninstallerFileName + ")");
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
    // while its process is held.
    EndWindowProcess(WinList1->ProcessIdOf(index),
                     [&] { return WinList1->StillOwnedBy(index, constants.window_title); });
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
