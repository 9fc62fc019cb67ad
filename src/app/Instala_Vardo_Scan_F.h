// The installer window T_Finstall: its components, the install and finish sequences, the running-copy
// check, dragging and the close button.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Product.h"
#include "framework/Controls.h"
#include "framework/Timers.h"
#include "framework/VisualControls.h"

class TBackupFile;
class TFileSource;
class TFastShellLink;
class TExecFile;
class TPCSpeaker;
class TWinList;
class InstallLog;
struct InstallRecord;
struct InstallResult;

// How an install ended; a silent install exits with this code (the README lists them, beside what
// deployment tools do with each). 0, 1602 and 1618 mean what they mean to msiexec; a failure's code
// is its own small number. 6 and 7 are no longer given: "another copy runs" became 1618 and
// "installed without a shortcut" is an install like any other (a line of the log says so).
enum class InstallExit : int {
    Installed = 0,
    NotStarted = 1,          // the installer's window or one of its resources could not be read
    BadArguments = 2,        // an argument the installer does not know
    FolderNotMade = 3,       // the install folder cannot be made; nothing is installed
    PackageUnreadable = 4,   // the payload cannot be read, or breaks off after some files
    FileNotInstalled = 5,    // a file of the product cannot be written or switched in; nothing changed
    NotListed = 8,           // the files are in place, but not in the list of installed programs
    OtherProduct = 9,        // the install folder holds another product's install; nothing is installed
    NoRoom = 10,             // the volume has too little free space; nothing is installed
    FolderRefused = 11,      // the folder asked for (/D=, /DIR=) is no full local path; nothing is done
    NoProgramFiles = 12,     // the system does not say where Program Files is; nothing is installed
    LogNotWritten = 13,      // installed, but the log could not be written (only when nothing else failed)
    OthersMayChange = 14,    // others than the administrators may change the install folder or rename one
                             // above it, and that cannot be set right; nothing is installed
    Cancelled = 1602,        // the user declined to give the installer the administrator's rights
    AnotherInstallRuns = 1618,  // another install of this product runs; nothing is done (try later)
    // Between the installer's own two processes only, never an exit code of the program: the window's
    // install is done and its finish sequence asks the user's process to start the product.
    InstalledStartProduct = 9000,
};
// Whether the product's files are all in place after an install that ended so.
inline bool ProductInstalled(InstallExit result) {
    return result == InstallExit::Installed || result == InstallExit::NotListed || result == InstallExit::LogNotWritten;
}

class T_Finstall : public TForm {
public:
    explicit T_Finstall(TComponent* owner);
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();
    const std::any* FindMethod(const std::string& name) const override;
    // Every handler by name, as FindMethod gives them (its class declares the same names).
    const std::map<std::string, std::any>& Methods() const { return methods_; }

    // Handlers bound by the window resource.
    void FormCreate(TObject* sender);
    void B_INTALARClick(TObject* sender);
    void b_finalizarClick(TObject* sender);
    void l_sairClick(TObject* sender);
    void timerinicioTimer(TObject* sender);
    void TimerinstalaTimer(TObject* sender);
    void timerfinalizaTimer(TObject* sender);
    void WinList1Changed(TObject* sender);
    void bacError(TObject* sender, int32_t error, const std::string& text);
    void FormMouseDown(TObject* sender, TMouseButton button, uint32_t shift, int x, int y);

    // The install without a word to the user: the folder, the files (an earlier version's that the
    // payload no longer has are removed), the shortcut, the uninstaller with its record and the entry
    // in the system's list of programs. Returns how it ended; failureText then says what failed in the
    // window's words (a line for each problem of an install that is in place).
    InstallExit Install();
    std::string failureText;
    // Files of the earlier version that this one no longer has, kept because the user changed them.
    std::vector<std::string> keptFiles;
    int filesInstalled = 0;  // the payload's files the last install put in place
    // Told when the switch of the earlier version to the new one begins (true) and ends (false).
    std::function<void(bool)> onSwitch;
    // The install with no window, box or tone, each step written to log; starts the product at the
    // end when startProduct is set. Returns the exit code.
    InstallExit InstallSilently(bool startProduct, InstallLog& log);
    // The Program Files folder, from the system's known-folders service; empty when it has none.
    std::string windows_folder();
    // The install folder the command line chose (code page 1252); empty: the maker's and the
    // product's folders below Program Files.
    std::string chosenFolder;
    // How the finish sequence starts the product; by default ExecFile1 starts it from this process.
    // The installer's elevated process hands the start to the user's own process instead.
    std::function<void()> startProduct;
    // Ends the process that owns the window at position index of WinList1's list, if it still does.
    void TerminateProcess1Click(int index, TObject* sender);

    ProductConstants constants;
    std::string program_files;
    std::string install_folder;
    bool finishing = false;

    // The components and controls the handlers use, found by name once the resource is read; the
    // resource fixes their names, so each says here what it is.
    TGPanel* W_MAIN = nullptr;           // the window's first face: title strip, logos and the install button
    TGPanel* w_fim = nullptr;            // the completion panel, shown over W_MAIN once the install is done
    TFlatButton* B_INTALAR = nullptr;    // the "INSTALAR" button (the resource spells it so)
    TLabel* Label1 = nullptr;            // the title strip's text: the product's name and " - instalação"
    TLabel* L_LINK = nullptr;            // completion panel: the shortcut's name under its icon
    TLabel* L_LOCAL = nullptr;           // completion panel: the install folder, at its foot
    TLabel* Label6 = nullptr;            // completion panel: "a shortcut was made on your desktop", or why not
    TImage* Image1 = nullptr;            // completion panel: the shortcut's icon
    TLabel* l_v = nullptr;               // a tiny label on W_MAIN: the window-list index of a running copy
    TBlinkLabel* BlinkLabel1 = nullptr;  // "Instalação espere...", under the install button: the progress
    TBackupFile* bac = nullptr;          // no control: the restore engine, with the archive's settings
    TFileSource* FILAPACOTE = nullptr;   // no control: the payload (the backup archive) inside the resource
    TFastShellLink* fastshell = nullptr; // no control: writes the desktop shortcut
    TExecFile* ExecFile1 = nullptr;      // no control: starts the product at the end
    TPCSpeaker* SPK = nullptr;           // no control: the tones
    TWinList* WinList1 = nullptr;        // no control: the list of top-level windows (a running copy's)
    TTimer* timerinicio = nullptr;       // the first look for a running copy, soon after the window opens
    TTimer* Timerinstala = nullptr;      // would press the install button by itself; the resource leaves it off
    TTimer* timerfinaliza = nullptr;     // half a second after the completion panel shows, presses its button

protected:
    void BindFields() override;

private:
    void PlayRising(int tones);
    // The install folder as the payload's own paths name it ("c:\maker\product").
    std::string PayloadFolder() const;
    // Starts the installed product from the install folder, as its own process.
    void StartProduct();
    // Leaves the uninstaller, its record and the list entry for an install in place; false with the
    // reason in failureText when one of them cannot be written.
    bool RecordInstall(const InstallRecord& record, int64_t size, const InstallRecord* earlier);
    // Whether something other than a shortcut into the install folder stands at path (another
    // product's shortcut of the same name, or anything else that is not ours to replace).
    bool ShortcutOfAnother(const std::string& path) const;
    // The exit code and failureText of an install that changed nothing.
    InstallExit Failed(const InstallResult& result);
    // Adds a line to failureText.
    void AddFailure(const std::string& text);
    std::map<std::string, std::any> methods_;
    bool finishStarted_ = false;  // the finish sequence runs once, however it is entered
    bool closing_ = false;        // the close button was pressed: the finish sequence does not begin
    bool shortcutMade_ = false;   // the last install wrote the desktop shortcut
    bool recorded_ = false;       // and left the uninstaller, its record and the list entry
};

// The Program Files folder (for a 32-bit program on a 64-bit Windows, the 32-bit programs' one),
// from the system's known-folders service, never from a value in the registry; empty when the system
// has none or it cannot be written in the code page.
std::string ProgramFilesFolder();
// The product's install folder below the Program Files folder.
std::string InstallFolderOf(const std::string& program_files, const ProductConstants& product);
// The folder the product's list entry names, when it holds the product's record: where it is
// installed; empty when it is not.
std::string InstalledFolder(const ProductConstants& product);
// Where a run that names no folder installs: where the product is installed, else below Program
// Files (empty when the system names no Program Files folder).
std::string DefaultInstallFolder(const ProductConstants& product);
// Registers the installer window's class and every component class its resource names.
void RegisterInstallerClasses();
