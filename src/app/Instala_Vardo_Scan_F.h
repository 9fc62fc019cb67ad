// The installer window T_Finstall: its components, the install and finish sequences, the running-copy
// check, dragging and the close button.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Product.h"
#include "install/InstallSession.h"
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
    void l_escopoClick(TObject* sender);
    void timerinicioTimer(TObject* sender);
    void TimerinstalaTimer(TObject* sender);
    void timerfinalizaTimer(TObject* sender);
    void WinList1Changed(TObject* sender);
    void bacError(TObject* sender, int32_t error, const std::string& text);
    void FormMouseDown(TObject* sender, TMouseButton button, uint32_t shift, int x, int y);

    // The install without a word to the user (InstallSession): the folder, the files (an earlier
    // version's that the payload no longer has are removed), the uninstaller with its record, the
    // shortcut and the entry in the system's list of programs, each step told to log when given.
    // Returns how it ended; failureText then says what failed in the window's words (a line for each
    // problem of an install that is in place).
    InstallExit Install(const std::function<void(const std::string&)>& log = nullptr);
    std::string failureText;
    // The install with no window, box or tone, each step written to log; starts the product at the
    // end when startProduct is set. Returns the exit code.
    InstallExit InstallSilently(bool startProduct, InstallLog& log);
    // The install folder the command line chose (code page 1252); empty: the maker's and the
    // product's folders below Program Files.
    std::string chosenFolder;
    // False with /NOICONS: no desktop shortcut is made.
    bool makeShortcut = true;
    // Whom the install is for: the folders, the list and the shortcut's desktop of the machine or of
    // the user who runs this process (ScopeOfRun chose it, before this window was made).
    InstallScope scope = InstallScope::Machine;
    // Set for a product of both scopes that nothing chose a scope for: l_escopo, a text button under
    // "INSTALAR", offers the other scope with this caption, and a click calls otherScope.
    std::string otherScopeCaption;
    std::function<void()> otherScope;
    // The window begins the install by itself as soon as it shows (the choice made in the user's
    // process, which handed the install to this copy).
    bool installAtOnce = false;
    // False with /NOCLOSEAPPLICATIONS: the silent run leaves a running copy alone (the window's own
    // check, which runs from its start, keeps its job).
    bool closeRunningCopy = true;
    // How the finish sequence starts the product; by default ExecFile1 starts it from this process.
    // The installer's elevated process hands the start to the user's own process instead.
    std::function<void()> startProduct;
    // Asks the process that owns the window at position index of WinList1's list to close, if it still
    // owns it, and ends it when it has not within a few seconds.
    void TerminateProcess1Click(int index, TObject* sender);

    ProductConstants constants;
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
    TLabel* l_escopo = nullptr;          // under the install button, hidden: the other scope, for a product of both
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
    // Starts the installed product from the install folder, as its own process.
    void StartProduct();
    std::map<std::string, std::any> methods_;
    bool finishStarted_ = false;  // the finish sequence runs once, however it is entered
    bool closing_ = false;        // the close button was pressed: the finish sequence does not begin
    bool shortcutMade_ = false;   // the last install wrote the desktop shortcut
    bool startMenuMade_ = false;  // and the Start menu's
};

// Registers the installer window's class and every component class its resource names.
void RegisterInstallerClasses();
