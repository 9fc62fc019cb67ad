// One install of the product, for the window, the silent run and the elevated copy alike: the folder,
// its checks, the staging, the switch, the record, the shortcut, the list entry, the pending removals,
// the log lines and how it ended (portable; the system's services come through InstallSystem).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/FileSystem.h"
#include "install/InstallScope.h"

// The product an installer carries.
struct ProductConstants {
    std::string exe_name;      // "Vardo_Scan.exe": shortcut target and the program started at the end
    std::string display_name;  // "Vardo Scan": shortcut name, caption of L_LINK, the title strip
    std::string folder_name;   // "VardoScan": last component of the install folder
    std::string window_title;  // "vardo_scan": title of the product's main window
    std::string maker_name;    // "Belmo Sistemas": the maker's folder below Program Files
    std::string installer_name;  // "Instala_Vardo_Scan": the installer's file name, and its log's
    std::string version;       // "1.0.0.0": the version the list of installed programs shows
    std::string id;            // "Belmo_Sistemas.Vardo_Scan": the product's identity across versions
    std::string shortcuts;     // "desktop": where its shortcuts go (ReadShortcutPlaces)
    std::string url;           // optional: the maker's page of the product (the list's URLInfoAbout)
    std::string help;          // optional: the product's help page (the list's HelpLink)
    ScopeSetting scope = ScopeSetting::Machine;  // whom it installs for: the machine, one user, or either
};

// The places a product's shortcut goes: the desktop, and the Programs folder of the Start menu.
// Which folder of each (every user's or the installing user's) is the install's scope, the
// system's to say.
enum class ShortcutPlace { Desktop, StartMenu };
struct ShortcutPlaces {
    bool desktop = false, startMenu = false;
    bool Has(ShortcutPlace place) const { return place == ShortcutPlace::Desktop ? desktop : startMenu; }
};
// Reads the description's "shortcuts" value: "desktop" and "start menu", one of them or both joined
// by a comma (blanks around each, letters in either case), or "none". Returns what is wrong with it
// (packaging names it, ShortcutPlacesFaultText, and makes no installer of it), with the item at fault
// in item; places gets the places the value names up to the fault.
enum class ShortcutPlacesFault { None, EmptyItem, Unknown, Twice, NoneWithOthers };
ShortcutPlacesFault ReadShortcutPlaces(const std::string& text, ShortcutPlaces& places, std::string* item = nullptr);

// How an install ended; a silent install exits with this code (the README lists them, beside what
// deployment tools do with each). Deployment consoles show a code as msiexec's or the system's error
// text, so each is the msiexec code that means the same, else the system error whose text says it:
// several ends share 1603 ("a fatal error during the install"), and the log says which. The three ends
// with the product's files in place (0, 1013, 1622) are apart from every other: the user's process
// starts the product (/RUN) only after those.
enum class InstallExit : int {
    Installed = 0,
    NotStarted = 1603,         // the installer's window or one of its resources could not be read
    BadArguments = 1639,       // ERROR_INVALID_COMMAND_LINE: an argument the installer does not know
    FolderNotMade = 1603,      // the install folder cannot be made; nothing is installed
    PackageUnreadable = 1620,  // ERROR_INSTALL_PACKAGE_INVALID: the payload cannot be read, or breaks off
    FileNotInstalled = 1603,   // a file of the product cannot be written or switched in; nothing changed
    NotListed = 1013,          // ERROR_CANTWRITE: the files are in place, but the list entry is not written
    OtherProduct = 1638,       // ERROR_PRODUCT_VERSION: the folder holds another product's install
    InstalledElsewhere = 1638, // the product is installed in another folder than the one asked for
    NoRoom = 112,              // ERROR_DISK_FULL: the volume has too little free space; nothing is installed
    FolderRefused = 161,       // ERROR_BAD_PATHNAME: the folder asked for (/D=, /DIR=) is no full local path
    NoProgramFiles = 1603,     // the system does not say where Program Files is; nothing is installed
    LogNotWritten = 1622,      // ERROR_INSTALL_LOG_FAILURE: installed, but not logged where asked
    OthersMayChange = 1603,    // others than the administrators may change the install folder
    ScopeRefused = 50,         // ERROR_NOT_SUPPORTED: /CURRENTUSER or /ALLUSERS asks for a scope the product has not
    Cancelled = 1602,          // the user declined to give the installer the administrator's rights
    AnotherInstallRuns = 1618, // another install of this product runs; nothing is done (try later)
    // Between the installer's own two processes only: the window's install is done and its finish
    // sequence asks the user's process to start the product, which then exits with 0.
    InstalledStartProduct = 9000,
};
// Whether the product's files are all in place after an install that ended so.
inline bool ProductInstalled(InstallExit result) {
    return result == InstallExit::Installed || result == InstallExit::NotListed || result == InstallExit::LogNotWritten;
}

// The files the payload archive holds below its folder ("c:\maker\folder"), relative to it in archive
// order, their stamps, and the size of all its content.
struct PayloadContents {
    std::vector<std::string> files;
    std::vector<int32_t> stamps;  // stamps[i] is files[i]'s (a map by name would hold every path twice)
    int64_t contentSize = 0;
    bool solid = false;  // carried as one xz stream, whose decoder holds its dictionary through the restore
};

// The words of a shortcut that could not be made, which the failure's text begins with and the
// completion panel shows in place of the shortcut's (code page 1252): the desktop's, the Start menu's.
extern const char kNoShortcut[];
extern const char kNoStartMenuShortcut[];

// The product's entry in the system's list of installed programs.
struct ListEntry {
    std::string key;              // the product's id
    std::string displayName;      // "Vardo Scan"
    std::string displayVersion;   // "1.0.0.0"
    std::string publisher;        // "Belmo Sistemas"
    std::string installLocation;  // the install folder
    std::string displayIcon;      // the product's program, full path
    uint64_t size = 0;            // the bytes the install wrote
    std::string uninstaller;      // the uninstaller's full path
    std::string urlInfoAbout;     // the product's page; empty: none
    std::string helpLink;         // its help page; empty: none
};

// What an install asks of the system beyond its files, for the one scope it installs in (the lists,
// folders and shortcuts of the machine, or of the user). Each call says whether it worked; where it
// did not, why says what the system answered.
class InstallSystem {
public:
    virtual ~InstallSystem() = default;
    // The folder the scope's programs go below: Program Files, never from a value a user could
    // change, or the user's own programs folder; empty when the system names none (or not in the
    // code page).
    virtual std::string ProgramFilesFolder() = 0;
    // The install folder the list entry of that key names in view; empty when there is none (the
    // user's list, and a 32-bit Windows, have no other view).
    virtual std::string ListedFolder(const std::string& key, EntryView view) = 0;
    // The payload's files below payloadFolder, from its index. False when it cannot be read.
    virtual bool ListPayload(const std::string& payloadFolder, PayloadContents& contents) = 0;
    // Whether the payload is the one the installer was made with (its SHA-256); may be asked while
    // the restore runs, and wait for an answer worked out beside it.
    virtual bool PayloadWhole() = 0;
    // Writes the payload through staging (its paths as the archive names them, below "c:\"). False
    // with the file that failed (empty when the payload itself is at fault) and why.
    virtual bool Restore(FileSystem& staging, std::string& failedFile, std::string& why) = 0;
    // The uninstaller's bytes; false with why when the installer carries none that reads.
    virtual bool Uninstaller(std::vector<uint8_t>& bytes, std::string& why) = 0;
    // Where a shortcut of that name goes in that place; empty when the place has no path.
    virtual std::string ShortcutPath(ShortcutPlace place, const std::string& name) = 0;
    // Writes the shortcut at path (in that place) to target, starting in folder, whole or not at all.
    virtual bool WriteShortcut(ShortcutPlace place, const std::string& path, const std::string& target,
                               const std::string& folder, std::string& why) = 0;
    virtual bool WriteEntry(const ListEntry& entry, EntryView view, std::string& why) = 0;
    // True when the entry is gone, also when there was none.
    virtual bool DeleteEntry(const std::string& key, EntryView view) = 0;
    // Withdraws the removals an uninstaller left for the restart of the folder and what it holds.
    virtual void WithdrawPendingRemovals(const std::string& folder) = 0;
};

// The product's install folder below the Program Files folder.
std::string InstallFolderOf(const std::string& programFiles, const ProductConstants& product);
// Where the product is installed: listed, the folder its list entry names, when it holds the
// product's record; else empty.
std::string InstalledFolder(const std::string& listed, FileSystem& fs);
// Where a run installs: the folder the command line chose; else where the product is installed; else
// below programFiles (empty when the system names no Program Files folder). The one place that
// decides it, for the install and for the user's process that starts the product afterwards.
std::string ChooseInstallFolder(const std::string& chosen, const std::string& listed, const std::string& programFiles,
                                const ProductConstants& product, FileSystem& fs);

// How the session ended.
struct InstallOutcome {
    InstallExit exit = InstallExit::NotStarted;
    std::string folder;       // the install folder, once chosen
    std::string failureText;  // what failed, in the window's words; a line for each problem of an install in place
    int filesInstalled = 0;   // the payload's files put in place
    int filesUnchanged = 0;   // of them, those the folder held as this version has them: not rewritten
    std::vector<std::string> keptFiles;  // the earlier version's, kept because the user changed them
    std::string shortcut;           // the desktop shortcut made; empty when none was
    std::string startMenuShortcut;  // the Start menu's
    // Shortcuts of the product's name that lead to another program: left as they are, ours beside them.
    std::vector<std::string> othersShortcuts;
    bool listed = false;      // the uninstaller, its record and the list entry are in place
};

class InstallSession {
public:
    // chosenFolder: the folder the command line asked for (code page 1252), or empty. log, when
    // given, is told each step as a line of the silent install's log.
    InstallSession(InstallSystem& system, FileSystem& fs, const ProductConstants& product, std::string chosenFolder,
                   std::function<void(const std::string&)> log = nullptr);

    // Told the install folder as soon as it is chosen, before anything is written.
    std::function<void(const std::string&)> onFolder;
    // False: no shortcut is made or recorded (/NOICONS).
    bool makeShortcut = true;
    // Whom the install is for: what its system's answers are about, and what the log says.
    InstallScope scope = InstallScope::Machine;

    InstallOutcome Run();

private:
    void Log(const std::string& line) const;
    InstallExit Install(InstallOutcome& outcome);
    // The payload's paths as the archive names them name this folder.
    std::string PayloadFolder() const;
    // Whether something other than a shortcut into folder stands at path (another product's shortcut
    // of the same name, or anything else that is not ours to replace).
    bool ShortcutOfAnother(const std::string& path, const std::string& folder);

    InstallSystem& system_;
    FileSystem& fs_;
    ProductConstants product_;
    std::string chosen_;
    std::function<void(const std::string&)> log_;
};
