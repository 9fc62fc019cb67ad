// Desinstalar: removes an install as the record beside this program describes it. One program serves
// every product: names, window title and files all come from the record (Win32, no console).
//
//   Desinstalar.exe        asks first, then says what was removed and what stayed
//   Desinstalar.exe /S     no window; exit code 0 when everything the install wrote is gone
//   /CURRENTUSER           (the user's list writes it) the install is the current user's: its entry is
//                          looked for in that user's list alone
// The install is the machine's or one user's, as the list that names this folder says. A user's is
// removed with that user's rights, never asking for more; the machine's with the administrator's: a
// process without them has a copy of itself started with them, and ends with its exit code.
// Exit codes, msiexec's where one means the same (deployment consoles show a code as msiexec's or the
// system's text): 0 done (files the user added or changed stay); 3010 done but for recorded files in
// use, which the restart removes (the entry and the record are gone); 1603 something the install
// wrote stays (it could not be removed), a killed install's staging area could not be recovered, the
// record is missing or damaged, or the record or the list entry is not of the install this program
// stands in; 1602 the user said no; 1639 unknown arguments; 1618 the product's installer runs (nothing
// was done: try again when it ends).
//
// A copy of this program with its record, put in any folder, would otherwise remove that folder's
// files of the same names, then the real install's shortcut and entry: it acts only when the record
// and the list entry both name the folder it runs in (see WhyNotOwnInstall).
#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/DllSearch.h"
#include "install/InstallRecord.h"
#include "install/Install.h"
#include "install/InstallScope.h"
#include "install/Uninstall.h"
#include "install/WindowsPaths.h"
#include "system/Elevation.h"
#include "system/RunningCopy.h"
#include "system/UninstallEntry.h"
#include "uninstall/SelfRemoval.h"

namespace {

enum ExitCode {
    kDone = 0,
    kDeclined = 1602,            // ERROR_INSTALL_USEREXIT
    kIncomplete = 1603,          // ERROR_INSTALL_FAILURE
    kInstallRuns = 1618,         // ERROR_INSTALL_ALREADY_RUNNING
    kBadArguments = 1639,        // ERROR_INVALID_COMMAND_LINE
    kDoneAtRestart = 3010,       // ERROR_SUCCESS_REBOOT_REQUIRED
};

// The parts one after another, in one string grown in place: a chain of + makes a string at each
// step, each with its own cleanup, in every message of this program.
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text.append(part.data(), part.size());
    return text;
}

// The product's guard, which its installer holds while it installs (the same name), held here for
// the whole removal. A record without an id (the first format's) names no guard.
class ProductGuard {
public:
    ProductGuard(InstallScope scope, const std::string& id) {
        if (id.empty()) return;
        mutex_ = CreateMutexA(nullptr, FALSE, GuardNameOf(scope, id).c_str());
        // A guard that exists, or one made by another account that this one may not open, is held.
        heldByAnother_ = mutex_ ? GetLastError() == ERROR_ALREADY_EXISTS : GetLastError() == ERROR_ACCESS_DENIED;
    }
    ~ProductGuard() {
        if (mutex_) CloseHandle(mutex_);
    }
    ProductGuard(const ProductGuard&) = delete;
    ProductGuard& operator=(const ProductGuard&) = delete;
    bool HeldByAnother() const { return heldByAnother_; }

private:
    HANDLE mutex_ = nullptr;
    bool heldByAnother_ = false;
};

// Texts, code page 1252.
const char kAccepted[] =
    "Argumentos aceitos:\n\n"
    "/S\tremove sem mostrar janelas; c\xf3" "digo de sa\xed" "da 0 quando tudo foi removido, 3010 quando o resto "
    "sai ao reiniciar o computador, 1603 quando n\xe3o\n"
    "/CURRENTUSER\ta instala\xe7\xe3o \xe9 s\xf3 do usu\xe1rio atual";
const char kNeedsRights[] =
    "A remo\xe7\xe3o precisa dos direitos de administrador, que n\xe3o foram concedidos; nada foi removido.";
const char kCannotElevate[] =
    "O desinstalador n\xe3o p\xf4" "de ser iniciado com os direitos de administrador; nada foi removido.";
const char kAnInstallRuns[] =
    "Uma instala\xe7\xe3o deste produto est\xe1 em execu\xe7\xe3o; nada foi removido. Tente de novo quando ela terminar.";
const char kNotRecovered[] =
    "Uma instala\xe7\xe3o interrompida n\xe3o p\xf4" "de ser completada nem desfeita; nada foi removido. Ficou: ";
const char kNoRecord[] = "O registro da instala\xe7\xe3o n\xe3o p\xf4" "de ser lido; nada foi removido.";
const char kNotOwnInstall[] =
    "Este desinstalador n\xe3o pertence \xe0 instala\xe7\xe3o da pasta em que est\xe1; nada foi removido.";
const char kConfirm[] = "Deseja remover o %s e todos os seus arquivos?";
const char kRemoved[] = "O %s foi removido do computador.";
const char kNotAllRemoved[] = "O %s n\xe3o foi removido por completo.";
const char kOthersMayChange[] = "Nada foi removido: outros usu\xe1rios podem alterar a pasta da instala\xe7\xe3o: ";
const char kAtRestart[] = "Estes arquivos estavam em uso e ser\xe3o removidos quando o computador for reiniciado:";
const char kFailed[] =
    "Estes arquivos n\xe3o puderam ser removidos (feche os programas que os usam e execute o desinstalador de novo):";
const char kOtherFiles[] = "Ficaram em %s os arquivos que n\xe3o foram instalados por este programa:";
const char kChanged[] = "Estes arquivos foram alterados depois da instala\xe7\xe3o e ficaram:";
const char kUnknownContent[] =
    "A instala\xe7\xe3o n\xe3o guardou o conte\xfa" "do destes arquivos, que podem ter sido alterados; eles ficaram:";
const char kShortcutStays[] = "O atalho n\xe3o p\xf4" "de ser removido: ";
const char kShortcutNotOurs[] = "O atalho n\xe3o leva \xe0 pasta da instala\xe7\xe3o e ficou: ";
const char kEntryStays[] = "A entrada na lista de programas instalados n\xe3o p\xf4" "de ser removida.";
constexpr size_t kListedAtMost = 12;  // names in one list of the box; the rest are counted

std::string Format(const char* pattern, const std::string& value) {
    std::string text = pattern;
    const size_t at = text.find("%s");
    return text.replace(at, 2, value);
}

void AddList(std::string& text, const std::string& title, const std::vector<std::string>& names) {
    if (names.empty()) return;
    text.append("\n\n").append(title);
    for (size_t i = 0; i < names.size() && i < kListedAtMost; ++i) text.append("\n    ").append(names[i]);
    if (names.size() > kListedAtMost) text += "\n    (e mais " + std::to_string(names.size() - kListedAtMost) + ")";
}

// This program's path with its long names: started by a short name (C:\PROGRA~1\...), it is still
// the program of the folder its record names.
std::string ThisProgram() {
    char path[MAX_PATH + 1] = {0};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    char longPath[MAX_PATH + 1] = {0};
    const DWORD m = GetLongPathNameA(path, longPath, MAX_PATH);
    return m > 0 && m < MAX_PATH ? std::string(longPath, m) : std::string(path, n);
}

std::vector<std::string> Arguments(const char* commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    for (const char* p = commandLine; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (!current.empty()) args.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty()) args.push_back(current);
    return args;
}

int Box(const std::string& text, const std::string& caption, UINT type) {
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), type | MB_SETFOREGROUND);
}

// The list that names this install: the first of the places that holds key with folder as its
// location; else the first that holds key at all (WhyNotOwnInstall then names what differs); else
// the machine's own. The user's list comes first: a list a user can write is taken only for an
// install that the user's own rights then remove, never to choose what an administrator's process
// acts on (the machine's install is found in the machine's lists alone, which only administrators
// write).
ListPlace PlaceOfInstall(const std::string& key, const std::string& folder, bool userAlone, ListedInstall& listed) {
    const ListPlace all[] = {ListPlace::User, ListPlace::Machine, ListPlace::MachineOtherWidth};
    ListPlace found = userAlone ? ListPlace::User : ListPlace::Machine;
    bool any = false;
    for (const ListPlace place : all) {
        if (userAlone && place != ListPlace::User) break;
        std::string location;
        if (!ReadUninstallLocation(key, location, place)) continue;
        if (SameWindowsPath(location, folder)) {
            listed = {true, location};
            return place;
        }
        if (!any) found = place, listed = {true, location}, any = true;
    }
    return found;
}

// The removal done by a copy of this program with the administrator's rights; its exit code.
int RemoveInElevatedCopy(const wchar_t* arguments, bool quiet) {
    DWORD error = 0;
    const HANDLE copy = StartElevated(OwnProgramPath(), std::wstring(L"/ELEVADO ") + arguments, error);
    if (!copy) {
        if (!quiet) Box(error == ERROR_CANCELLED ? kNeedsRights : kCannotElevate, "Desinstalar", MB_OK | MB_ICONERROR);
        return error == ERROR_CANCELLED ? kDeclined : kIncomplete;
    }
    WaitForSingleObject(copy, INFINITE);
    DWORD code = kIncomplete;
    GetExitCodeProcess(copy, &code);
    CloseHandle(copy);
    return static_cast<int>(code);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    LoadLibrariesFromSystemOnly();
    const std::vector<std::string> args = Arguments(commandLine);
    if (!args.empty() && args[0] == kAfterOriginal) return RemoveAfterOriginal(args);
    bool quiet = false, userAlone = false, elevatedCopy = false, unknown = false;
    for (const std::string& arg : args) {
        if (arg == "/S" || arg == "/s")
            quiet = true;
        else if (arg == "/CURRENTUSER" || arg == "/currentuser")
            userAlone = true;
        else if (arg == "/ELEVADO")
            elevatedCopy = true;  // this program's own copy, started below: never asks again
        else
            unknown = true;
    }
    if (unknown) {
        if (!quiet) Box(kAccepted, "Desinstalar", MB_OK | MB_ICONINFORMATION);
        return kBadArguments;
    }

    FileSystem& fs = HostRemovalFileSystem();
    const std::string self = ThisProgram();
    const std::string folder = self.substr(0, self.find_last_of('\\'));
    // What this uninstaller acts on must be the administrators' alone: in a folder a user may change
    // (or move aside), its record, the journal and even this program may be his, and a file left for
    // the restart there is removed by its path, wherever the user makes that path lead by then.
    const InstallResult guarded = CheckGuarded(fs, folder);
    if (!guarded.ok()) {
        if (!quiet) Box(Joined({kOthersMayChange, guarded.what, " (", guarded.why, ")"}), "Desinstalar", MB_OK | MB_ICONERROR);
        return kIncomplete;
    }
    // One at a time with the product's installer: an upgrade's switch undone under it, or its files
    // removed while it moves them in, would leave neither version. The id is the record's, or, while
    // an upgrade's switch has the record aside, its journal's.
    std::string id;
    try {
        id = ReadInstallRecord(folder, fs).id;
    } catch (const Exception&) {
    }
    if (id.empty()) id = ReadStagingMarks(fs, folder).id;
    // Whose install this is, by the list that names this folder (under the id, which is the key of
    // every record that has one). A record without an id is of the first installers: the machine's.
    ListedInstall byId;  // what the list holds under the id; the record's own key is read below
    const ListPlace place = id.empty() ? ListPlace::Machine : PlaceOfInstall(id, folder, userAlone, byId);
    const InstallScope scope = place == ListPlace::User ? InstallScope::User : InstallScope::Machine;
    if (scope == InstallScope::Machine && !elevatedCopy && !RunsElevated())
        return RemoveInElevatedCopy(CommandLineTail().c_str(), quiet);
    const ProductGuard guard(scope, id);
    if (guard.HeldByAnother()) {
        if (!quiet) Box(kAnInstallRuns, "Desinstalar", MB_OK | MB_ICONWARNING);
        return kInstallRuns;
    }
    // An install or upgrade killed in the middle of its switch is finished or undone first, so that the
    // folder holds one version whole and its record; its journal is followed only in a staging area
    // that the administrators alone may change, and only when it names this folder. An install killed
    // after its commit point but before its list entry was written is known by that journal alone.
    const StagingMarks marks = ReadStagingMarks(fs, folder);
    const Recovery recovery = RecoverInstall(fs, folder, id);
    if (recovery == Recovery::Stays) {
        if (!quiet) Box(Joined({kNotRecovered, StagingFolderOf(folder)}), "Desinstalar", MB_OK | MB_ICONERROR);
        return kIncomplete;
    }
    InstallRecord record;
    try {
        record = ReadInstallRecord(folder, fs);
    } catch (const Exception& e) {
        if (!quiet) Box(Joined({kNoRecord, "\n\n", e.Message()}), "Desinstalar", MB_OK | MB_ICONERROR);
        return kIncomplete;
    }
    ListedInstall listed;
    listed.exists = ReadUninstallLocation(record.entryKey, listed.installLocation, place);
    if (!listed.exists && recovery == Recovery::Recovered && marks.committed && !record.id.empty() && marks.id == record.id) {
        listed.exists = true;  // the journal stands for the entry its run did not live to write
        listed.installLocation = folder;
    }
    const std::string refusal = WhyNotOwnInstall(record, folder, listed, fs);
    if (!refusal.empty()) {
        if (!quiet) Box(Joined({kNotOwnInstall, "\n\n", refusal}), "Desinstalar", MB_OK | MB_ICONERROR);
        return kIncomplete;
    }
    const std::string caption = "Desinstalar " + record.displayName;
    if (!quiet && Box(Format(kConfirm, record.displayName), caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return kDeclined;

    // A running copy holds its program and files open; ending it lets them go now, not at the restart.
    EndRunningCopies(record.windowTitle);
    FileSystem& removal = scope == InstallScope::User ? HostUserRemovalFileSystem() : fs;
    UninstallReport report = RemoveInstalledFiles(folder, record, removal);
    bool entryRemoved = false, recordRemoved = false;
    // A file that can go neither now nor at the restart keeps the record, the uninstaller and the
    // entry, so that the removal can be run again once the file is free.
    if (report.failed.empty()) {
        entryRemoved = DeleteUninstallEntry(record.entryKey, place);
        recordRemoved = RemoveRecordAndSelf(folder, record, report, removal);
    }
    // This program and the folders it holds go once it has ended, through a copy of it (the
    // machine's install leaves them for the restart instead).
    if (scope == InstallScope::User && recordRemoved && fs.KindOf(self) == FileSystem::Kind::File)
        StartRemovalAfterEnd(folder, record.createdAbove);
    const bool done = report.Complete() && entryRemoved && recordRemoved;
    // The restart finishes the removal only when nothing but files in use stays: the entry and the
    // record are gone, and those files are the system's to remove.
    const bool doneAtRestart = !done && entryRemoved && recordRemoved && report.failed.empty() &&
                               !report.AShortcutStays() && !report.atRestart.empty();
    const int code = done ? kDone : doneAtRestart ? kDoneAtRestart : kIncomplete;
    if (quiet) return code;

    std::string text = Format(done ? kRemoved : kNotAllRemoved, record.displayName);
    AddList(text, kAtRestart, report.atRestart);
    std::vector<std::string> failed;
    for (const auto& f : report.failed) failed.push_back(Joined({f.file, ": ", f.why}));
    AddList(text, kFailed, failed);
    AddList(text, record.id.empty() ? kUnknownContent : kChanged, report.changed);
    for (const auto& [state, shortcut] : {std::make_pair(report.shortcut, &record.shortcut),
                                          std::make_pair(report.startMenuShortcut, &record.startMenuShortcut)}) {
        if (state == UninstallReport::Shortcut::stays) text.append("\n\n").append(kShortcutStays).append(*shortcut);
        if (state == UninstallReport::Shortcut::notOurs) text.append("\n\n").append(kShortcutNotOurs).append(*shortcut);
    }
    if (report.failed.empty() && !entryRemoved) text.append("\n\n").append(kEntryStays);
    AddList(text, Format(kOtherFiles, folder), report.otherFiles);
    Box(text, caption, MB_OK | (done ? MB_ICONINFORMATION : MB_ICONWARNING));
    return code;
}
