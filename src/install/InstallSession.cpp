// One install of the product: the folder, its checks, the staging, the switch, the shortcut and the list
// entry after the commit point, and how it ended, in the window's words and the log's.
#include "install/InstallSession.h"

#include <algorithm>
#include <iterator>

#include "install/Install.h"
#include "install/InstallArguments.h"
#include "install/InstallRecord.h"
#include "install/ShortcutTarget.h"

const char kNoShortcut[] = "O atalho na \xe1rea de trabalho n\xe3o p\xf4" "de ser criado.";
const char kNoStartMenuShortcut[] = "O atalho no menu Iniciar n\xe3o p\xf4" "de ser criado.";

namespace {
// Texts of the window and the log, code page 1252.
const char kCannotCreateFolder[] = "n\xe3o cria folder: ";
const char kCannotReadPackage[] = "O pacote de instala\xe7\xe3o n\xe3o p\xf4" "de ser lido; nada foi instalado.";
const char kIncompleteFile[] = "Nada foi instalado: o arquivo n\xe3o p\xf4" "de ser instalado: ";
const char kThroughLink[] = "Nada foi instalado: nenhum arquivo \xe9 gravado atrav\xe9s de um link: ";
const char kNoRoom[] = "Nada foi instalado: n\xe3o h\xe1 espa\xe7o em disco para ";
const char kOtherProduct[] = "Nada foi instalado: a pasta guarda a instala\xe7\xe3o de outro produto: ";
const char kOthersMayChange[] = "Nada foi instalado: outros usu\xe1rios podem alterar a pasta de instala\xe7\xe3o: ";
const char kNotRecorded[] =
    "O programa foi instalado, mas a sua desinstala\xe7\xe3o n\xe3o p\xf4" "de ser registrada: ";
const char kOfAnother[] = " leva a outro programa";
const char kNoDesktop[] = "a \xe1rea de trabalho n\xe3o tem pasta";
const char kNoStartMenu[] = "o menu Iniciar n\xe3o tem pasta";
const char kNoProgramFiles[] =
    "Nada foi instalado: o sistema n\xe3o informa a pasta dos programas (Program Files).";
const char kNoUserPrograms[] =
    "Nada foi instalado: o sistema n\xe3o informa a pasta dos programas do usu\xe1rio (%LOCALAPPDATA%\\Programs).";
const char kAlsoInstalled[] = "o produto tamb\xe9m est\xe1 instalado em ";
const char kOtherWidth[] = " (listado pelo instalador da outra largura, 32 ou 64 bits)";
const char kLogForMachine[] = "Instala\xe7\xe3o para todos os usu\xe1rios da m\xe1quina";
const char kLogForUser[] = "Instala\xe7\xe3o s\xf3 para o usu\xe1rio atual";
const char kLogOtherWidth[] =
    "O produto est\xe1 instalado pelo instalador da outra largura (32 ou 64 bits) e \xe9 atualizado onde est\xe1: ";
const char kFolderRefused[] = "Nada foi instalado: a pasta pedida n\xe3o serve para a instala\xe7\xe3o: ";
const char kInstalledElsewhere[] = "o produto j\xe1 est\xe1 instalado em ";
const char kNothingInstalled[] = "Nada foi instalado: ";
const char kLogStart[] = "Instala\xe7\xe3o silenciosa: ";
const char kLogFolder[] = "Pasta de instala\xe7\xe3o: ";
const char kLogSwitchBegins[] = "Troca dos arquivos da vers\xe3o anterior pelos da nova: in\xed" "cio";
const char kLogSwitchEnds[] = "Troca dos arquivos da vers\xe3o anterior pelos da nova: fim";
const char kLogFiles[] = "Arquivos instalados: ";
const char kLogUnchanged[] = " (destes, ";
const char kLogUnchangedEnd[] = " j\xe1 estavam na pasta como esta vers\xe3o os tem e n\xe3o foram regravados)";
const char kLogUpgrade[] = "Atualiza\xe7\xe3o: a vers\xe3o instalada, ";
const char kLogReplacedBy[] = ", \xe9 substitu\xed" "da pela ";
const char kLogDowngrade[] =
    "Vers\xe3o mais antiga sobre uma mais nova: a vers\xe3o instalada, ";
const char kLogOlder[] = ", mais antiga; os arquivos da mais nova que ela n\xe3o tem s\xe3o removidos";
const char kLogReinstall[] = "Reinstala\xe7\xe3o da vers\xe3o instalada, ";
const char kLogNoVersion[] = "Atualiza\xe7\xe3o: uma vers\xe3o anterior, que n\xe3o registrou o seu n\xfamero, \xe9 substitu\xed" "da pela ";
const char kLogShortcut[] = "Atalho criado na \xe1rea de trabalho: ";
const char kLogStartMenuShortcut[] = "Atalho criado no menu Iniciar: ";
const char kLogOthersShortcut[] = "Atalho de outro programa com o mesmo nome, deixado como est\xe1: ";
const char kLogRecorded[] = "Registrado na lista de programas instalados: ";
const char kLogKept[] =
    "Arquivo da vers\xe3o anterior mantido, pois foi alterado desde a instala\xe7\xe3o: ";

// Each place a shortcut goes: where the record and the outcome keep it, and its words.
struct PlaceOfShortcut {
    ShortcutPlace place;
    std::string InstallRecord::*recorded;
    std::string InstallOutcome::*made;
    const char* notMade;   // the failure's first words
    const char* noFolder;  // why, when the place has no path
    const char* logMade;
};
const PlaceOfShortcut kShortcutPlaces[] = {
    {ShortcutPlace::Desktop, &InstallRecord::shortcut, &InstallOutcome::shortcut, kNoShortcut, kNoDesktop, kLogShortcut},
    {ShortcutPlace::StartMenu, &InstallRecord::startMenuShortcut, &InstallOutcome::startMenuShortcut,
     kNoStartMenuShortcut, kNoStartMenu, kLogStartMenuShortcut},
};

// A page of the product as the list of installed programs is given it: packaging refuses one the
// list could not open, and an installer that carries one all the same writes none.
std::string WebLink(const std::string& link) { return WebLinkFault(link).empty() ? link : std::string(); }

// Versions compared number by number ("2.10.0.0" is newer than "2.9.0.0"): below 0, 0 or above 0.
int CompareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        uint64_t x = 0, y = 0;
        for (; i < a.size() && a[i] != '.'; ++i) x = x * 10 + static_cast<uint64_t>(a[i] >= '0' && a[i] <= '9' ? a[i] - '0' : 0);
        for (; j < b.size() && b[j] != '.'; ++j) y = y * 10 + static_cast<uint64_t>(b[j] >= '0' && b[j] <= '9' ? b[j] - '0' : 0);
        if (x != y) return x < y ? -1 : 1;
        ++i, ++j;
    }
    return 0;
}

// The log's line for an install over the version earlier: what it replaces, and by what.
std::string ReplacedLine(const std::string& earlier, const std::string& version) {
    if (earlier.empty()) return kLogNoVersion + version;
    const int order = CompareVersions(earlier, version);
    if (order == 0) return kLogReinstall + version;
    if (order < 0) return kLogUpgrade + earlier + kLogReplacedBy + version;
    return kLogDowngrade + earlier + kLogReplacedBy + version + kLogOlder;
}

void AddLine(std::string& text, const std::string& line) { text += (text.empty() ? "" : "\n") + line; }

// The text of an install that changed nothing, and its exit code.
InstallExit Failed(const InstallResult& result, const std::string& folder, std::string& text) {
    const std::string why = result.why.empty() ? std::string() : " (" + result.why + ")";
    switch (result.fault) {
    case InstallFault::Folder:
        // The window's own words, as they always were, then what stood in the way and why.
        text = kCannotCreateFolder + folder + (result.what.empty() ? "" : " (" + result.what + ": " + result.why + ")");
        return InstallExit::FolderNotMade;
    case InstallFault::Payload:
        text = kCannotReadPackage + why;
        return InstallExit::PackageUnreadable;
    case InstallFault::Room:
        text = kNoRoom + folder + why;
        return InstallExit::NoRoom;
    case InstallFault::OtherProduct:
        text = kOtherProduct + folder + why;
        return InstallExit::OtherProduct;
    case InstallFault::Link:
        text = kThroughLink + result.what;
        return InstallExit::FileNotInstalled;
    case InstallFault::Unsafe:
        text = kOthersMayChange + result.what + why;
        return InstallExit::OthersMayChange;
    default:
        text = kIncompleteFile + result.what + why;
        return InstallExit::FileNotInstalled;
    }
}

// text with every mention of the folder `from` (compared as Windows compares names) made `to`: a
// failure names the file on the disk, never its name in the archive or in the staging area.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = 0; at + from.size() <= text.size();) {
        const size_t end = at + from.size();
        if (SameWindowsPath(text.substr(at, from.size()), from) && (end == text.size() || text[end] == '\\')) {
            text.replace(at, from.size(), to);
            at += to.size();
        } else {
            ++at;
        }
    }
    return text;
}
}  // namespace

ShortcutPlacesFault ReadShortcutPlaces(const std::string& text, ShortcutPlaces& places, std::string* item) {
    using Fault = ShortcutPlacesFault;
    places = ShortcutPlaces();
    const bool alone = text.find(',') == std::string::npos;
    // One item at a time, with no list of them and no words: the installer reads this too, and its
    // size counts.
    for (size_t at = 0, end; at <= text.size(); at = end + 1) {
        end = std::min(text.find(',', at), text.size());
        size_t first = at, last = end;
        while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
        const std::string named = text.substr(first, last - first);
        if (item) *item = named;
        bool* place = SameTextAscii(named, "desktop")      ? &places.desktop
                      : SameTextAscii(named, "start menu") ? &places.startMenu
                                                           : nullptr;
        if (named.empty()) return Fault::EmptyItem;
        if (!place && !SameTextAscii(named, "none")) return Fault::Unknown;
        if (!place && !alone) return Fault::NoneWithOthers;
        if (place && *place) return Fault::Twice;
        if (place) *place = true;
    }
    return Fault::None;
}

std::string InstallFolderOf(const std::string& programFiles, const ProductConstants& product) {
    return programFiles + "\\" + product.maker_name + "\\" + product.folder_name;
}

std::string InstalledFolder(const std::string& listed, FileSystem& fs) {
    return !listed.empty() && fs.FileExists(listed + "\\" + kRecordFileName) ? listed : std::string();
}

std::string ChooseInstallFolder(const std::string& chosen, const std::string& listed, const std::string& programFiles,
                                const ProductConstants& product, FileSystem& fs) {
    if (!chosen.empty()) return chosen;
    const std::string installed = InstalledFolder(listed, fs);
    if (!installed.empty()) return installed;
    return programFiles.empty() ? std::string() : InstallFolderOf(programFiles, product);
}

InstallSession::InstallSession(InstallSystem& system, FileSystem& fs, const ProductConstants& product,
                               std::string chosenFolder, std::function<void(const std::string&)> log)
    : system_(system), fs_(fs), product_(product), chosen_(std::move(chosenFolder)), log_(std::move(log)) {}

void InstallSession::Log(const std::string& line) const {
    if (log_) log_(line);
}

std::string InstallSession::PayloadFolder() const { return "c:\\" + product_.maker_name + "\\" + product_.folder_name; }

bool InstallSession::ShortcutOfAnother(const std::string& path, const std::string& folder) {
    return fs_.KindOf(path) != FileSystem::Kind::None && !PathInsideFolder(ReadShortcutFile(fs_, path).target, folder);
}

InstallOutcome InstallSession::Run() {
    InstallOutcome outcome;
    Log(kLogStart + product_.display_name + " " + product_.version);
    Log(scope == InstallScope::Machine ? kLogForMachine : kLogForUser);
    outcome.exit = Install(outcome);
    if (!outcome.folder.empty()) Log(kLogFolder + outcome.folder);
    if (!outcome.failureText.empty()) Log(outcome.failureText);
    if (outcome.filesInstalled > 0)
        Log(kLogFiles + std::to_string(outcome.filesInstalled) +
            (outcome.filesUnchanged > 0 ? kLogUnchanged + std::to_string(outcome.filesUnchanged) + kLogUnchangedEnd : std::string()));
    for (const std::string& kept : outcome.keptFiles) Log(kLogKept + kept);
    for (const std::string& other : outcome.othersShortcuts) Log(kLogOthersShortcut + other);
    for (const PlaceOfShortcut& p : kShortcutPlaces)
        if (!(outcome.*p.made).empty()) Log(p.logMade + outcome.*p.made);
    if (outcome.listed)
        Log(kLogRecorded + product_.display_name + " (" + outcome.folder + "\\" + kUninstallerFileName + ")");
    return outcome;
}

InstallExit InstallSession::Install(InstallOutcome& outcome) {
    std::string& text = outcome.failureText;
    // A product that is installed stays where it is: a run that names no folder upgrades it there, and
    // one that names another folder is refused (two copies under one list entry would orphan one).
    // The installer of the other width (both are made, and a 64-bit Windows runs either) lists the
    // product in the machine's other view, under the same key: an install found there is the same
    // one, upgraded where it is and listed where it was, so that the machine keeps one copy and one
    // entry whichever installer comes next. Two installs, one in each view, are two copies that no
    // upgrade can make one: the run is refused, naming the other.
    const std::string own = InstalledFolder(system_.ListedFolder(product_.id, EntryView::Own), fs_);
    const std::string other = InstalledFolder(system_.ListedFolder(product_.id, EntryView::Other), fs_);
    const EntryView view = own.empty() && !other.empty() ? EntryView::Other : EntryView::Own;
    const std::string installed = view == EntryView::Own ? own : other;
    const std::string folder =
        ChooseInstallFolder(chosen_, installed, installed.empty() ? system_.ProgramFilesFolder() : std::string(), product_, fs_);
    // No Program Files folder gives no full path: nothing is made anywhere, the root of C: least.
    if (folder.empty()) {
        text = scope == InstallScope::Machine ? kNoProgramFiles : kNoUserPrograms;
        return InstallExit::NoProgramFiles;
    }
    outcome.folder = folder;
    if (onFolder) onFolder(folder);
    if (view == EntryView::Other) Log(kLogOtherWidth + other);
    if (!own.empty() && !other.empty() && !SameWindowsPath(own, other)) {
        text = kFolderRefused + folder + ": " + kAlsoInstalled + other + kOtherWidth;
        return InstallExit::InstalledElsewhere;
    }

    // What the install will write, from the payload's own index.
    PayloadContents payload;
    if (!system_.ListPayload(PayloadFolder(), payload) || payload.files.empty()) {
        text = kCannotReadPackage;
        return InstallExit::PackageUnreadable;
    }
    size_t longest = 0;
    for (const std::string& file : payload.files) longest = std::max(longest, file.size());
    const std::string refused = InstallFolderFault(folder, longest, fs_.MaxPathLength());
    if (!refused.empty()) {
        text = kFolderRefused + folder + ": " + refused;
        return InstallExit::FolderRefused;
    }
    if (!installed.empty() && !SameWindowsPath(installed, folder)) {
        text = kFolderRefused + folder + ": " + kInstalledElsewhere + installed;
        return InstallExit::InstalledElsewhere;
    }

    InstallRecord identity;
    identity.id = product_.id;
    identity.version = product_.version;
    identity.displayName = product_.display_name;
    identity.windowTitle = product_.window_title;
    identity.exeName = product_.exe_name;
    identity.entryKey = product_.id;
    // The uninstaller is read now, so that an installer without one starts nothing, and again once the
    // product's files are staged: held through the restore, its bytes would add to the install's peak
    // memory, which the decoder and the restore set.
    std::string why;
    int64_t size = payload.contentSize;
    {
        std::vector<uint8_t> uninstaller;
        if (!system_.Uninstaller(uninstaller, why)) {
            text = kNothingInstalled + why;
            return InstallExit::NotStarted;
        }
        size += static_cast<int64_t>(uninstaller.size());
    }
    // The payload's list is the install's from here on: every path is kept once.
    Installation install(fs_, folder, identity, std::move(payload.files), size);
    // The payload's paths name the maker's and the product's folders below a drive; the restore
    // writes them as they are, and the install takes them as the install folder's, wherever it is.
    install.SetRestoreFolder(PayloadFolder());
    install.SetIndexStamps(std::move(payload.stamps));
    // A solid payload's decoder holds its 6 MiB dictionary through the restore: the stage's writers
    // beside it would take the install's peak memory past NSIS solid LZMA's (on 120 MB of real files
    // 16.0 MB against 13.7, for 2.0 s against 2.4), so its files are written as the restore writes them.
    if (payload.solid) install.SetStageWriters(0);
    // A run of the product cut after its commit point left its shortcut or its list entry undone: they
    // are rolled forward from the record it committed, so that the list says what the folder holds
    // even when this run then fails.
    install.SetRollForward([&](const InstallRecord& committed) {
        if (committed.id != product_.id) return;
        std::string ignored;
        for (const PlaceOfShortcut& p : kShortcutPlaces) {
            const std::string& shortcut = committed.*p.recorded;
            if (!shortcut.empty() && fs_.KindOf(shortcut) == FileSystem::Kind::None)
                system_.WriteShortcut(p.place, shortcut, folder + "\\" + committed.exeName, folder, ignored);
        }
        uint64_t bytes = 0;
        for (const RecordedFile& f : committed.files) bytes += f.size > 0 ? uint64_t(f.size) : 0;
        system_.WriteEntry({committed.entryKey, committed.displayName, committed.version, product_.maker_name, folder,
                            folder + "\\" + committed.exeName, bytes, folder + "\\" + kUninstallerFileName,
                            WebLink(product_.url), WebLink(product_.help)},
                           view, ignored);
    });
    InstallResult result = install.Stage(
        [&](FileSystem& staging, std::string& failed, std::string& reason) {
            return system_.Restore(staging, failed, reason);
        },
        [&] { return system_.PayloadWhole(); });
    std::vector<uint8_t> uninstaller;
    if (result.ok() && !system_.Uninstaller(uninstaller, why)) result = {InstallFault::Payload, kUninstallerFileName, why};
    if (result.ok()) result = install.StageExtra(kUninstallerFileName, uninstaller.data(), uninstaller.size());
    // Every install over another version says which it replaces: a downgrade too, which is taken as
    // any other version is (a deployment tool rolls a product back by installing the older one).
    if (const InstallRecord* earlier = install.Earlier()) Log(ReplacedLine(earlier->version, product_.version));

    // Each shortcut is named in the record the switch writes, and made once the switch has committed:
    // an install that fails, or is cut before its commit point, leaves none. A shortcut of that name
    // that leads elsewhere is another product's (the same display name): ours takes the maker's name
    // beside it rather than take the other one over.
    struct Planned {
        const PlaceOfShortcut* place = nullptr;  // none: no shortcut is made there
        std::string path, fault;
    } planned[std::size(kShortcutPlaces)];
    ShortcutPlaces places;
    ReadShortcutPlaces(product_.shortcuts, places);  // a value it refuses never reaches an install
    for (const PlaceOfShortcut& p : kShortcutPlaces) {
        if (!result.ok() || !makeShortcut || !places.Has(p.place)) continue;
        Planned& shortcut = planned[&p - kShortcutPlaces];
        shortcut.place = &p;
        shortcut.path = system_.ShortcutPath(p.place, product_.display_name);
        if (!shortcut.path.empty() && ShortcutOfAnother(shortcut.path, folder)) {
            outcome.othersShortcuts.push_back(shortcut.path);
            shortcut.path = system_.ShortcutPath(p.place, product_.display_name + " (" + product_.maker_name + ")");
            if (!shortcut.path.empty() && ShortcutOfAnother(shortcut.path, folder)) {
                outcome.othersShortcuts.push_back(shortcut.path);
                shortcut.fault = shortcut.path + kOfAnother, shortcut.path.clear();
            }
        }
        if (shortcut.path.empty() && shortcut.fault.empty()) shortcut.fault = p.noFolder;
        install.Record().*p.recorded = shortcut.path;
    }
    if (result.ok()) {
        Log(kLogSwitchBegins);
        result = install.Switch();
        Log(kLogSwitchEnds);
    }
    if (!result.ok()) {
        InstallExit exit = Failed(result, folder, text);
        text = Renamed(Renamed(text, StagingFolderOf(folder) + "\\novo", folder), PayloadFolder(), folder);
        return exit;
    }
    for (Planned& shortcut : planned) {
        if (!shortcut.place) continue;
        if (!shortcut.path.empty() &&
            !system_.WriteShortcut(shortcut.place->place, shortcut.path, folder + "\\" + product_.exe_name, folder, why))
            shortcut.fault = shortcut.path + ": " + why;
        if (shortcut.fault.empty()) outcome.*shortcut.place->made = shortcut.path;
        else AddLine(text, shortcut.place->notMade + std::string(" (") + shortcut.fault + ")");
    }

    // An uninstall before this install left its own file and the folder to go at the next start.
    system_.WithdrawPendingRemovals(folder);
    // A product renamed in this version leaves no shortcut under its old name, nor one in a place it no
    // longer puts one: the earlier one goes when it is a shortcut that still leads into the install folder.
    const InstallRecord* earlier = install.Earlier();
    for (const PlaceOfShortcut& p : kShortcutPlaces) {
        const std::string& before = earlier ? earlier->*p.recorded : std::string();
        if (!before.empty() && !SameWindowsPath(before, install.Record().*p.recorded) &&
            PathInsideFolder(ReadShortcutFile(fs_, before).target, folder))
            fs_.RemoveFile(before);
    }
    outcome.filesInstalled = install.FilesStaged();
    outcome.filesUnchanged = install.FilesUnchanged();
    outcome.keptFiles = install.KeptFiles();

    // Without its list entry the product is installed but unknown to the system: no entry among the
    // installed programs, and no uninstaller that will act on it but by its journal, which stays.
    // Deployment tools find products by that entry too, so this is no success, although every file is
    // in place; running the installer again lists it.
    const ListEntry entry{install.Record().entryKey, product_.display_name, product_.version, product_.maker_name,
                          folder, folder + "\\" + product_.exe_name, static_cast<uint64_t>(size),
                          folder + "\\" + kUninstallerFileName, WebLink(product_.url), WebLink(product_.help)};
    if (!system_.WriteEntry(entry, view, why)) {
        AddLine(text, kNotRecorded + why);
        return InstallExit::NotListed;
    }
    // An earlier version listed under another key (the first record's folder name) is listed once.
    if (earlier && !earlier->entryKey.empty() && earlier->entryKey != entry.key)
        system_.DeleteEntry(earlier->entryKey, view);
    // The same install listed in both views (by this folder) is listed once, where it was found.
    const EntryView otherView = view == EntryView::Own ? EntryView::Other : EntryView::Own;
    const std::string alsoListed = system_.ListedFolder(entry.key, otherView);
    if (!alsoListed.empty() && SameWindowsPath(alsoListed, folder)) system_.DeleteEntry(entry.key, otherView);
    outcome.listed = true;
    install.Finish();
    return InstallExit::Installed;
}
