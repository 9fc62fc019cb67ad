// Checks a product against the rules its installs apply, as packaging asks before it makes anything.
#include "install/ProductCheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "install/InstallArguments.h"
#include "install/InstallRecord.h"
#include "install/InstallSession.h"
#include "install/WindowsPaths.h"

// Works out, for each folder an install of the product may go below, the paths and the install
// record it would have there, and puts them to the rule functions of the install code.
// CheckProduct tests single values first, then path lengths through the staging area, then whole
// records built by RecordOf and judged by CheckRecord. PlacesOf supplies the folders for both
// later passes. What they find goes into one Faults object, which keeps the first fault for a key
// and file, so the order of the checks decides which message is shown.
const char* const kDefaultProgramFiles[2] = {"C:\\Program Files (x86)", "C:\\Program Files"};
const char kPublicDesktop[] = "C:\\Users\\Public\\Desktop";
const char kCommonPrograms[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
// The account name has 20 letters, which makes this path 52 characters against 22 for "C:\Program
// Files (x86)": a file name that fits for a whole machine can still be too long for one user.
const char kLongestUserPrograms[] = "C:\\Users\\UsuarioDeVinteLetras\\AppData\\Local\\Programs";
const char kLongestUserDesktop[] = "C:\\Users\\UsuarioDeVinteLetras\\Desktop";
const char kLongestUserStartMenu[] =
    "C:\\Users\\UsuarioDeVinteLetras\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

namespace {

// The key of the description that a field of the install record comes from.
const std::map<std::string, std::string> kKeyOfField = {
    {"Id", "id"},         {"InstallFolder", "folder"}, {"Version", "version"}, {"DisplayName", "name"},
    {"WindowTitle", "window"}, {"ExeName", "exe"},     {"EntryKey", "id"},     {"Shortcut", "name"},
    {"StartMenuShortcut", "name"},
};

class Faults {
public:
    // One fault a key (the first found), one a file.
    void Add(const std::string& key, const std::string& file, const std::string& why) {
        // An empty why means no fault, so callers may pass a rule function's answer straight in.
        // It is tested before the insert, so that a passed check does not use up the key's one
        // place.
        if (!why.empty() && seen_.insert(key + '\n' + file).second) all_.push_back({key, file, why});
    }
    // Looks only at faults of the key itself; one that names a file does not count.
    bool Has(const std::string& key) const {
        return std::any_of(all_.begin(), all_.end(), [&](const ProductFault& f) { return f.key == key && f.file.empty(); });
    }
    // Moves the list out but leaves seen_ filled, so this is the last call: a key reported before
    // would be dropped if added again.
    std::vector<ProductFault> Take() { return std::move(all_); }

private:
    // Key and file joined by a line break, so that "files" with two different files makes two
    // entries, while a second fault of "name" finds its entry taken.
    std::set<std::string> seen_;
    std::vector<ProductFault> all_;
};

// A value as a message quotes it: controls as \xHH, a long one cut, with its length.
std::string Quoted(const std::string& value) {
    const std::string shown = EscapeForLog(value);
    if (shown.size() <= 80) return shown;
    // The cut applies to the escaped text, the length given is that of the raw value: 100 plain
    // letters show as the first 80, then "... (100 characters)".
    return shown.substr(0, 80) + "... (" + std::to_string(value.size()) + " characters)";
}

std::string InstallFolderOf(const char* programFiles, const ProductToCheck& p) {
    return std::string(programFiles) + "\\" + p.maker + "\\" + p.folder;
}

// The folders the product's installs go below, each with the desktop and the Start menu's Programs
// folder its shortcuts go in.
struct Place {
    const char* programs;
    const char* desktop;
    const char* startMenu;
};
// A scope that is neither User nor Machine gets all three places. The longer Program Files comes
// first, so its message is the one kept when both widths fail.
std::vector<Place> PlacesOf(ScopeSetting scope) {
    std::vector<Place> places;
    if (scope != ScopeSetting::User)
        for (const char* programFiles : kDefaultProgramFiles) places.push_back({programFiles, kPublicDesktop, kCommonPrograms});
    if (scope != ScopeSetting::Machine) places.push_back({kLongestUserPrograms, kLongestUserDesktop, kLongestUserStartMenu});
    return places;
}

// The record an install below place writes, with the shortcuts (in the places given) named
// shortcutName.
InstallRecord RecordOf(const ProductToCheck& p, const ShortcutPlaces& places, const Place& place,
                       const std::string& shortcutName) {
    InstallRecord record;
    record.id = p.id;
    record.installFolder = InstallFolderOf(place.programs, p);
    record.version = p.version;
    record.displayName = p.name;
    record.windowTitle = p.window;
    record.exeName = p.exe;
    record.entryKey = p.id;
    // A place the product does not ask for leaves its field empty. For a product Foo the public
    // desktop gives "C:\Users\Public\Desktop\Foo.lnk".
    if (places.desktop) record.shortcut = std::string(place.desktop) + "\\" + shortcutName + ".lnk";
    if (places.startMenu) record.startMenuShortcut = std::string(place.startMenu) + "\\" + shortcutName + ".lnk";
    record.createdAbove = 2;
    for (const std::string& file : p.files) record.files.push_back({file, 0, std::string(64, '0')});
    return record;
}

// Translates each fault of the record into the description's key a packager can change. Product
// files are recognised first, then shortcuts, whose message gives the whole path and its length;
// other fields are quoted if valueOf has them.
void CheckRecord(const ProductToCheck& p, const InstallRecord& record, const std::string& shortcutNote, Faults& faults) {
    const std::map<std::string, const std::string*> valueOf = {
        {"Id", &record.id},           {"InstallFolder", &record.installFolder}, {"Version", &record.version},
        {"DisplayName", &record.displayName}, {"WindowTitle", &record.windowTitle}, {"ExeName", &record.exeName},
        {"EntryKey", &record.entryKey}};
    std::map<std::string, const std::string*> fileOf;
    // Must match, letter for letter, the key InstallRecordFaults gives a file's fault; one that
    // does not match would be reported under "name" without its file.
    for (const std::string& file : p.files) fileOf["File \"" + file + "\""] = &file;
    for (const RecordFieldFault& fault : InstallRecordFaults(record)) {
        const auto file = fileOf.find(fault.key);
        if (file != fileOf.end()) {
            faults.Add("files", *file->second, "the install record refuses it: it " + fault.why);
            continue;
        }
        const auto key = kKeyOfField.find(fault.key);
        const std::string where = key == kKeyOfField.end() ? "name" : key->second;
        if (fault.key == "Shortcut" || fault.key == "StartMenuShortcut") {
            const std::string& shortcut = fault.key == "Shortcut" ? record.shortcut : record.startMenuShortcut;
            faults.Add(where, "", "the shortcut " + shortcut + shortcutNote + " (" + std::to_string(shortcut.size()) +
                                      " characters) " + fault.why + ", which the install record takes");
        } else if (valueOf.count(fault.key)) {
            faults.Add(where, "", "the install record's " + fault.key + " \"" +
                                      Quoted(*valueOf.at(fault.key)) + "\" " + fault.why);
        } else {
            faults.Add(where, "", "the install record's " + fault.key + " " + fault.why);
        }
    }
}

}  // namespace

std::string ShortcutPlacesFaultText(const std::string& shortcuts) {
    ShortcutPlaces places;
    std::string item;
    const std::string allowed = ": write \"desktop\", \"start menu\", the two joined by a comma, or \"none\"";
    // Each enumerator needs its own case: one without would reach the last return, whose empty
    // text means the value is taken.
    switch (ReadShortcutPlaces(shortcuts, places, &item)) {
        case ShortcutPlacesFault::None: return std::string();
        case ShortcutPlacesFault::EmptyItem:
            return "\"" + shortcuts + "\" names no place between two commas or at an end" + allowed;
        case ShortcutPlacesFault::Unknown: return "\"" + item + "\" is no place for a shortcut" + allowed;
        case ShortcutPlacesFault::Twice: return "\"" + item + "\" is named twice";
        case ShortcutPlacesFault::NoneWithOthers: return "\"none\" goes alone, not with other places" + allowed;
    }
    return std::string();
}

std::vector<ProductFault> CheckProduct(const ProductToCheck& p) {
    Faults faults;
    faults.Add("name", "", WindowsNameFault(p.name));
    faults.Add("maker", "", WindowsNameFault(p.maker));
    faults.Add("folder", "", WindowsNameFault(p.folder));
    ShortcutPlaces places;
    // The result is not looked at here, since ShortcutPlacesFaultText reads the value again for
    // its message; this call is for places, which the records below need.
    ReadShortcutPlaces(p.shortcuts, places);
    faults.Add("shortcuts", "", ShortcutPlacesFaultText(p.shortcuts));
    for (const auto& [key, link] : {std::pair<const char*, const std::string&>{"url", p.url}, {"help", p.help}}) {
        // Both links are optional, so an empty one is no fault and never reaches WebLinkFault.
        const std::string fault = link.empty() ? std::string() : WebLinkFault(link);
        if (!fault.empty()) faults.Add(key, "", "\"" + Quoted(link) + "\" " + fault);
    }

    const std::string exeFault = WindowsPathFault(p.exe);
    if (!exeFault.empty()) {
        faults.Add("exe", "", exeFault);
    } else if (std::none_of(p.files.begin(), p.files.end(),
                            [&](const std::string& file) { return SameWindowsPath(file, p.exe); })) {
        faults.Add("exe", "", p.exe + " is not among the files");
    }
    // The uninstaller and its record stand at the top of the install folder under these names: a
    // product's file there would be overwritten by them, or take their place.
    for (const std::string& file : p.files) {
        // The first name of the path, or all of it when there is no separator: "data\app.cfg"
        // gives "data", "app.exe" itself. A folder with one of the installer's names is thus
        // refused as well.
        const std::string top = file.substr(0, file.find_first_of("\\/"));
        for (const char* own : {kUninstallerFileName, kRecordFileName, kRecordTempFileName})
            if (SameWindowsPath(top, own))
                faults.Add("files", file, "\"" + top + "\" is the name the installer keeps for its " +
                                              (SameWindowsPath(top, kUninstallerFileName) ? "uninstaller" : "install record"));
    }

    size_t longest = 0;
    for (const std::string& file : p.files) longest = std::max(longest, file.size());
    // sizeof counts the closing zero, hence the - 1. This holds only while both names are char
    // arrays; for a pointer it would give the pointer's size.
    const size_t own = std::max(sizeof kUninstallerFileName, sizeof kRecordTempFileName) - 1;
    // Lengths are measured only for a folder made of good names. The test is made once, before the
    // loop, so a folder fault found in one place does not keep files from being checked in the
    // next.
    if (!faults.Has("maker") && !faults.Has("folder")) {
        for (const Place& place : PlacesOf(p.scope)) {
            const std::string folder = InstallFolderOf(place.programs, p);
            // Judges the folder with the longest file name; the code below only finds out whether
            // the folder or certain files are to blame.
            const std::string refused = InstallFolderFault(folder, longest, kWindowsMaxPath);
            if (refused.empty()) continue;
            // When even the installer's own files do not fit, shortening the product's file names
            // cannot help, so the folder alone is named and the files are passed over.
            if (StagedPathLength(folder, own) > kWindowsMaxPath) {
                faults.Add("folder", "", folder + " has " + std::to_string(folder.size()) +
                                             " characters: through its staging area (" + kStagingAreaSuffix + "\\" +
                                             kStagedOldPart + "\\) the installer's own " + kRecordTempFileName +
                                             " would pass the " + std::to_string(kWindowsMaxPath) + " Windows takes");
                continue;
            }
            bool named = false;
            for (const std::string& file : p.files) {
                const size_t length = StagedPathLength(folder, file.size());
                if (length <= kWindowsMaxPath) continue;
                named = true;
                faults.Add("files", file, std::to_string(length) + " characters once staged below " +
                                              StagingFolderOf(folder) + "\\" + kStagedOldPart + "\\, over the " +
                                              std::to_string(kWindowsMaxPath) + " Windows takes");
            }
            // A refusal that no file's length explains still has to be reported, so it goes to the
            // folder with the rule's own words.
            if (!named) faults.Add("folder", "", "the installer refuses " + folder + ": " + refused);
        }
    }

    for (const Place& place : PlacesOf(p.scope)) {
        // The plain name goes first, so its fault is the one kept. The second record's shortcut is
        // longer by the maker's name and three characters: Foo by Bar becomes "Foo (Bar).lnk",
        // which may be too long where "Foo.lnk" fits.
        CheckRecord(p, RecordOf(p, places, place, p.name), "", faults);
        // Beside another product's shortcut of the same name, an install names its own after the maker.
        CheckRecord(p, RecordOf(p, places, place, p.name + " (" + p.maker + ")"),
                    ", as an install names it beside another product's shortcut of this name,", faults);
    }
    return faults.Take();
}
