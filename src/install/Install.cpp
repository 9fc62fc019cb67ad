// The install as a transaction: staging, the journaled switch, and the recovery of a killed run.
#include "install/Install.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "framework/Threads.h"
#include "install/Sha256.h"

namespace {

constexpr const char* kNew = kStagedNewPart;  // the staging area's parts: WindowsPaths.h
constexpr const char* kOld = kStagedOldPart;
constexpr char kJournal[] = "diario";
constexpr char kJournalCopy[] = "diario.copia";
constexpr char kJournalHeader[] = "Install journal 2";
constexpr char kFirstJournalHeader[] = "Install journal 1";
// The start of the reason for a folder whose access list the system would not give.
constexpr char kListUnreadable[] = "a sua lista de acesso n\xe3o p\xf4" "de ser lida: ";
// Beyond the files' own bytes: the uninstaller, the record, and what the volume rounds each file up to.
constexpr int64_t kRoomSlack = 4 << 20;
constexpr int64_t kRoomPerFile = 4096;

std::string Join(FileSystem& fs, const std::string& folder, const std::string& relative) {
    return relative.empty() ? folder : folder + "\\" + fs.FromArchiveName(relative);
}

bool Exists(FileSystem& fs, const std::string& path) { return fs.KindOf(path) != FileSystem::Kind::None; }

// A digest's words from its 64 hex digits.
Sha256::Words WordsOfHex(const std::string& hex) {
    Sha256::Words words{};
    for (size_t i = 0; i < 64 && i < hex.size(); ++i) {
        const char c = hex[i];
        words[i / 8] = (words[i / 8] << 4) | uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return words;
}

// Runs work(0) .. work(count - 1) on a few threads at once. A removal or a listing waits mostly on the
// system (under Wine, on its server, one request at a time per thread): several threads overlap those
// waits. A handful of items runs on the calling thread alone.
void AtOnce(size_t count, const std::function<void(size_t)>& work) {
    constexpr size_t kThreads = 4, kItemsPerThread = 8;
    std::atomic<size_t> next{0};
    const auto run = [&] {
        for (size_t i; (i = next++) < count;) work(i);
    };
    std::vector<Thread> helpers;
    for (size_t t = 1; t < std::min(kThreads, count / kItemsPerThread); ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const EThreadError&) {
            break;  // no more threads: the others share the work
        }
    }
    run();
    for (Thread& helper : helpers) helper.join();
}

using Entries = std::vector<std::pair<std::string, FileSystem::Kind>>;

// Removes the entries (files, and links as themselves), then the folders, deepest level first: the
// entries at once, and each level's folders at once. A folder that still holds anything stays.
bool RemoveListed(FileSystem& fs, const Entries& entries, const std::vector<std::vector<std::string>>& levels) {
    std::atomic<bool> whole{true};
    AtOnce(entries.size(), [&](size_t i) {
        const auto& [p, kind] = entries[i];
        if (!(kind == FileSystem::Kind::Link ? fs.RemoveFile(p) || fs.RemoveFolder(p) : fs.RemoveFile(p))) whole = false;
    });
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        AtOnce(level->size(), [&](size_t i) {
            if (!fs.RemoveFolder((*level)[i])) whole = false;
        });
    }
    return whole;
}

// Removes path and, when it is a folder, everything below it; a link goes as itself, never followed.
// The folders are listed one level at a time, each level's at once.
bool RemoveTree(FileSystem& fs, const std::string& path) {
    const FileSystem::Kind kind = fs.KindOf(path);
    if (kind == FileSystem::Kind::None) return true;
    if (kind != FileSystem::Kind::Folder) return RemoveListed(fs, {{path, kind}}, {});
    std::atomic<bool> whole{true};
    Mutex found;
    Entries entries;
    std::vector<std::vector<std::string>> levels;
    for (std::vector<std::string> level = {path}; !level.empty();) {
        std::vector<std::string> below;
        AtOnce(level.size(), [&](size_t i) {
            std::vector<std::string> names;
            if (!fs.ListFolder(level[i], names)) whole = false;
            for (const std::string& name : names) {
                const std::string p = level[i] + "\\" + name;
                const FileSystem::Kind k = fs.KindOf(p);
                const MutexLock lock(found);
                if (k == FileSystem::Kind::Folder) below.push_back(p);
                else if (k != FileSystem::Kind::None) entries.emplace_back(p, k);
            }
        });
        levels.push_back(std::move(level));
        level = std::move(below);
    }
    return RemoveListed(fs, entries, levels) && whole;
}

// Makes every missing folder of relative's parent chain below base (base exists).
bool MakeParents(FileSystem& fs, const std::string& base, const std::string& relative) {
    const std::string parent = ParentOf(relative);
    if (parent.empty()) return true;
    const std::string path = Join(fs, base, parent);
    if (fs.FolderExists(path)) return true;
    return MakeParents(fs, base, parent) && fs.CreateFolder(path);
}

// Moves back into the install folder what a folder that left whole holds beyond what was listed in
// it: something put there after the listing, which is not the product's to delete. Paths are in the
// host's form; nothing is put over what the install folder holds now, and no link is followed.
void ReturnUnlisted(FileSystem& fs, const std::string& folder, const std::string& antigo,
                    const std::vector<std::string>& whole, const Entries& files,
                    const std::vector<std::vector<std::string>>& folders) {
    std::set<std::string> listed;
    for (const auto& [path, kind] : files) listed.insert(WindowsKey(path));
    for (const auto& level : folders)
        for (const std::string& f : level) listed.insert(WindowsKey(f));
    const std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        std::vector<std::string> names;
        if (!fs.ListFolder(antigo + "\\" + relative, names)) return;
        for (const std::string& name : names) {
            const std::string below = relative + "\\" + name, aside = antigo + "\\" + below, back = folder + "\\" + below;
            if (listed.count(WindowsKey(aside))) {
                if (fs.KindOf(aside) == FileSystem::Kind::Folder) walk(below);
                continue;
            }
            std::vector<std::string> missing;
            for (std::string p = ParentOf(back); !fs.FolderExists(p) && p.size() > folder.size(); p = ParentOf(p))
                missing.push_back(p);
            bool made = true;
            for (auto it = missing.rbegin(); made && it != missing.rend(); ++it) made = fs.CreateFolder(*it);
            if (made && !Exists(fs, back)) fs.Move(aside, back);
        }
    };
    for (const std::string& w : whole)
        if (fs.KindOf(antigo + "\\" + w) == FileSystem::Kind::Folder) walk(w);
}

// The journal: the staging area's own mark, and what the switch does.
//
//   Install journal 2
//   State=staging           staging: the files go into novo, nothing of F has changed yet;
//                           switching: the moves below are under way; done: the commit point is past
//   Id=Acme.Tool            the product whose staging area this is
//   Folder=C:\...\AcmeTool  the install folder it belongs to, as the install named it
//   Made=2                  how many folders, from the install folder upwards, the run made
//   Aside=p  Create=p  Move=p   the switch's steps, paths below F (switching and done only)
//   End
//
// It is written whole under another name, put on the disk and renamed, twice: as diario, then as
// diario.copia. A cut, even a power cut, can damage only the copy being written, and the other one
// is whole: either it says the same, or it says the state before, in which the run had done nothing
// of the next state yet (the moves begin once both copies say switching; success is reported once
// both say done). So a lost journal turns into neither a mix nor a staging area nobody may touch:
// a staging area is the install's only when a copy of its journal reads and names the product and
// the folder. A journal of the first format (earlier installers) names neither, and says only
// switching or done.
struct Journal {
    enum class State { Staging, Switching, Done };
    State state = State::Staging;
    bool marked = true;       // false: a journal of the first format
    std::string id, folder;   // the marks
    int made = 0;             // folders made, from the install folder upwards
    std::vector<std::string> aside;   // moved out of F only (files the new version drops, files in a folder's way)
    std::vector<std::string> create;  // folders made in F, parents first
    std::vector<std::string> moves;   // moved out of F if there, then in from novo
};

const char* const kStateNames[] = {"staging", "switching", "done"};

std::string FormatJournal(const Journal& j) {
    std::string text = std::string(kJournalHeader) + "\r\nState=" + kStateNames[int(j.state)] + "\r\nId=" + j.id +
                       "\r\nFolder=" + j.folder + "\r\nMade=" + std::to_string(j.made) + "\r\n";
    for (const auto& p : j.aside) text += "Aside=" + p + "\r\n";
    for (const auto& p : j.create) text += "Create=" + p + "\r\n";
    for (const auto& p : j.moves) text += "Move=" + p + "\r\n";
    return text + "End\r\n";
}

// Whether a relative path stays inside the folder it is joined to: no drive, root, "." or "..".
bool InsideItsFolder(const std::string& relative) {
    if (relative.find(':') != std::string::npos) return false;
    size_t start = 0;
    for (size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '\\' && relative[i] != '/') continue;
        const size_t length = i - start;  // "", "." or ".." (read in place: no copy of each part)
        if (length == 0 || (relative[start] == '.' && (length == 1 || (length == 2 && relative[start + 1] == '.'))))
            return false;
        start = i + 1;
    }
    return true;
}

// A journal that does not read whole is not acted on: it is no journal of ours.
bool ParseJournal(const std::string& text, Journal& j) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() < 3 || lines.back() != "End") return false;
    j = Journal();
    j.marked = lines[0] == kJournalHeader;
    if (!j.marked && lines[0] != kFirstJournalHeader) return false;
    size_t i = 1;
    const auto value = [&](const char* key, std::string& out) {
        const size_t length = std::char_traits<char>::length(key);
        if (i + 1 >= lines.size() || lines[i].compare(0, length, key) != 0 || lines[i].size() <= length ||
            lines[i][length] != '=')
            return false;
        out = lines[i++].substr(length + 1);
        return true;
    };
    std::string state, made;
    if (!value("State", state)) return false;
    const auto named = std::find(std::begin(kStateNames), std::end(kStateNames), state);
    if (named == std::end(kStateNames) || (!j.marked && named == std::begin(kStateNames))) return false;
    j.state = Journal::State(named - std::begin(kStateNames));
    if (j.marked) {
        if (!value("Id", j.id) || !value("Folder", j.folder) || !value("Made", made) || j.folder.empty() ||
            made.empty() || made.size() > 3 || made.find_first_not_of("0123456789") != std::string::npos)
            return false;
        for (const char digit : made) j.made = j.made * 10 + (digit - '0');
    }
    for (; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        const size_t eq = l.find('=');
        if (eq == std::string::npos || eq + 1 == l.size() || j.state == Journal::State::Staging) return false;
        const std::string path = l.substr(eq + 1);
        if (!InsideItsFolder(path)) return false;
        if (l.compare(0, eq, "Aside") == 0) j.aside.push_back(path);
        else if (l.compare(0, eq, "Create") == 0) j.create.push_back(path);
        else if (l.compare(0, eq, "Move") == 0) j.moves.push_back(path);
        else return false;
    }
    return true;
}

// Writes a file under a temporary name, puts it on the disk, then renames it over the old one.
bool WriteDurably(FileSystem& fs, const std::string& path, const std::string& text) {
    try {
        auto file = fs.Open(path + ".new", fmCreate);
        file->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        file->Flush();
    } catch (const Exception&) {
        return false;
    }
    return fs.RenameFile(path + ".new", path);
}

// Writes both copies, the first first; returns how many were written (the second is not tried when
// the first fails).
int WriteJournal(FileSystem& fs, const std::string& staging, const Journal& j) {
    const std::string text = FormatJournal(j);
    if (!WriteDurably(fs, staging + "\\" + kJournal, text)) return 0;
    return WriteDurably(fs, staging + "\\" + kJournalCopy, text) ? 2 : 1;
}

// The journal of a staging area: the first copy that reads whole. False when neither does (or none is there).
bool ReadJournal(FileSystem& fs, const std::string& staging, Journal& j) {
    for (const char* name : {kJournal, kJournalCopy}) {
        const std::string path = staging + "\\" + name;
        if (fs.KindOf(path) != FileSystem::Kind::File) continue;
        try {
            auto file = fs.Open(path, fmOpenRead | fmShareDenyWrite);
            const int64_t size = file->Size();
            if (size <= 0 || size > (64 << 20)) continue;
            std::string text(static_cast<size_t>(size), '\0');
            file->ReadBuffer(&text[0], size);
            if (ParseJournal(text, j)) return true;
        } catch (const Exception&) {
        }
    }
    return false;
}

// Whether a staging area with no copy of its journal that reads may go. It may when it holds nothing
// but journal files: its run was cut before it staged anything (a copy of the journal reads from then
// on, since each is on the disk before the next step). And it may when it holds no journal yet, only
// novo and antigo: what an earlier installer, which wrote its journal only for the switch, left while
// it staged. Anything else is left as it is: an install folder of anyone's, whatever its name, holds
// more, at least its record; and a staging area whose journal is lost after its files moved is no
// longer known to be undone rightly.
bool JournalNotYetWritten(FileSystem& fs, const std::string& staging) {
    std::vector<std::string> names;
    if (!fs.ListFolder(staging, names)) return false;
    const std::string journals[] = {kJournal, kJournalCopy}, written[] = {journals[0] + ".new", journals[1] + ".new"},
                      staged[] = {kNew, kOld};
    const auto either = [](const std::string& name, const std::string (&these)[2]) {
        return SameWindowsPath(name, these[0]) || SameWindowsPath(name, these[1]);
    };
    bool journalFiles = true, earlier = true;
    for (const std::string& name : names) {
        const bool journal = either(name, journals), beingWritten = either(name, written);
        journalFiles = journalFiles && (journal || beingWritten);
        earlier = earlier && !journal && (beingWritten || either(name, staged));
    }
    return journalFiles || earlier;
}

// The one rule every journal line is followed by, whatever its kind: its path stays inside the
// folder it is joined to, and neither that folder nor any folder on the way below it is a link. A
// journal is followed only through plain folders, never through a link someone put there since it
// was written.
bool Followable(FileSystem& fs, const std::string& base, const std::string& relative) {
    if (!InsideItsFolder(relative) || fs.KindOf(base) == FileSystem::Kind::Link) return false;
    for (std::string part = ParentOf(relative); !part.empty(); part = ParentOf(part))
        if (fs.KindOf(Join(fs, base, part)) == FileSystem::Kind::Link) return false;
    return true;
}

// A move the undo makes, only between plain folders.
bool MoveBack(FileSystem& fs, const std::string& fromBase, const std::string& toBase, const std::string& relative) {
    return Followable(fs, fromBase, relative) && Followable(fs, toBase, relative) && MakeParents(fs, toBase, relative) &&
           fs.Move(Join(fs, fromBase, relative), Join(fs, toBase, relative));
}

// Puts F back as the journal found it: the new files return to novo, the folders the switch made
// go, the earlier files return from antigo. Each step looks at what is there, so an undo cut short
// is simply undone again.
bool Undo(FileSystem& fs, const std::string& folder, const std::string& staging, const Journal& j) {
    const std::string novo = staging + "\\" + kNew, antigo = staging + "\\" + kOld;
    bool whole = true;
    for (auto it = j.moves.rbegin(); it != j.moves.rend(); ++it) {
        const std::string target = Join(fs, folder, *it), fresh = Join(fs, novo, *it), old = Join(fs, antigo, *it);
        if (!Exists(fs, fresh) && Exists(fs, target)) whole = MoveBack(fs, folder, novo, *it) && whole;
        if (Exists(fs, old) && !Exists(fs, target)) whole = MoveBack(fs, antigo, folder, *it) && whole;
    }
    for (auto it = j.create.rbegin(); it != j.create.rend(); ++it) {
        const std::string path = Join(fs, folder, *it);
        if (!Followable(fs, folder, *it)) whole = false;
        else if (fs.KindOf(path) == FileSystem::Kind::Folder) whole = fs.RemoveFolder(path) && whole;
    }
    for (auto it = j.aside.rbegin(); it != j.aside.rend(); ++it) {
        const std::string target = Join(fs, folder, *it), old = Join(fs, antigo, *it);
        if (Exists(fs, old) && !Exists(fs, target)) whole = MoveBack(fs, antigo, folder, *it) && whole;
    }
    return whole;
}

// Removes a staging area: what it staged and set aside first, its journal last, so that a cut leaves
// either a journal that still says what to do or nothing of value.
bool RemoveStaging(FileSystem& fs, const std::string& staging) {
    for (const char* part : {kNew, kOld}) RemoveTree(fs, staging + "\\" + part);
    return RemoveTree(fs, staging);
}

// Takes back what a run that did not reach its commit point made: the install folder when it made it
// (empty by now, or it stays, and so do the folders above it), the staging area, then the folders it
// made above the install folder, each when empty. made: the folders the run made, deepest first; one
// that is not there was not made yet. The staging area lies in the install folder's parent, which can
// go only after it; a cut between the two leaves at most that empty folder, and the next run's
// recovery takes it (the journal goes last).
bool Withdraw(FileSystem& fs, const std::string& folder, const std::string& staging, const std::vector<std::string>& made) {
    bool folderStays = false;
    if (!made.empty() && SameWindowsPath(made.front(), folder) && fs.KindOf(folder) == FileSystem::Kind::Folder)
        folderStays = !fs.RemoveFolder(folder);
    if (!RemoveStaging(fs, staging)) return false;
    for (const std::string& above : made) {
        if (folderStays) break;
        if (SameWindowsPath(above, folder) || fs.KindOf(above) == FileSystem::Kind::None) continue;
        if (fs.KindOf(above) != FileSystem::Kind::Folder || !fs.RemoveFolder(above)) break;
    }
    return true;
}

// The folders a journal counts as made: the install folder and as many above it.
std::vector<std::string> MadeFolders(const std::string& folder, int made) {
    std::vector<std::string> folders;
    for (std::string f = folder; made-- > 0 && !f.empty(); f = ParentOf(f)) folders.push_back(f);
    return folders;
}

// The file system the restore writes through while staging: paths below the install folder land in
// novo, each file's content is hashed as it is written, and nothing is written outside the folder.
//
// An upgrade mostly writes what the install folder already holds. Where F has a plain file at the path
// being written (never a link: the stage's own check knows each path's kind), the bytes are compared
// with it instead of written. The staged file is made at the first difference, with the equal bytes
// copied from F's file; a file equal to its end, of the same length and given the stamp F's file
// has, is never staged: it is unchanged, and the switch leaves it where it is. The folders F has are
// made in novo only when a file staged below them needs them, so unchanged files leave novo empty.
//
// A file made afresh is held in memory while the restore writes it, and once closed it is written
// out, with its stamp, flushed, by one of two threads of the stage's own (the folders it needs
// first): under Wine every file costs round trips to its server, which one thread would wait on one
// after another. A file that outgrows what is held, or is read or sought in, is written at once.
class StagingFileSystem : public FileSystem {
public:
    // installFolder: F; folder: where the restore's paths name F (the restore folder); files: the
    // payload's files by their paths below it in the host's form, and states what the stage found at
    // each (what the restore writes goes there too); folderKinds: what F holds at each folder on the
    // files' way, by the same paths. flushEach: each staged file is put on the disk as it is closed.
    // writers: the threads that write out the files made afresh (0: each is written at once).
    StagingFileSystem(FileSystem& base, std::string installFolder, std::string folder, std::string novo,
                      const NameIndex& files, std::vector<StagedFile>& states, const std::map<std::string, Kind>& folderKinds,
                      bool flushEach, int writers)
        : base_(base), installFolder_(std::move(installFolder)), folder_(std::move(folder)), novo_(std::move(novo)),
          files_(files), states_(states), folderKinds_(folderKinds), flushEach_(flushEach), writers_(*this, writers) {}

    using Written = StagedFile::Written;

    // Once the restore has ended: waits until every file it closed is written. False when one could
    // not be: failed names it (below the install folder, in the host's form), why says why.
    bool AllWritten(std::string& failed, std::string& why) { return writers_.Finish(failed, why); }

    bool FileExists(const std::string& p) override { return base_.FileExists(Map(p)); }
    bool FolderExists(const std::string& p) override { return InF(p, Kind::Folder) || base_.FolderExists(Map(p)); }
    bool CreateFolder(const std::string& p) override {
        if (!Inside(p)) return false;
        if (InF(p, Kind::Folder)) return true;
        try {
            MakeParents(Key(p));
        } catch (const Exception&) {
            return false;
        }
        return base_.CreateFolder(Map(p));
    }
    bool FileStamp(const std::string& p, int32_t& stamp) override { return base_.FileStamp(Map(p), stamp); }
    bool SetFileStamp(TStream& file, int32_t stamp) override {
        auto* staged = dynamic_cast<StagedStream*>(&file);
        if (!staged) return base_.SetFileStamp(file, stamp);
        if (staged->Held()) return staged->StampWhenWritten(stamp), true;
        if (staged->SameAsInstalled(stamp)) return true;
        try {
            staged->Stage();
        } catch (const Exception&) {
            return false;  // not staged: the stage fails on it
        }
        return base_.SetFileStamp(*staged->inner, stamp);
    }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        if ((mode & 0xFF00) != fmCreate && (mode & 3) == fmOpenRead) return base_.Open(Map(p), mode);
        if (!Inside(p)) throw EFCreateError("O arquivo \"" + p + "\" fica fora da pasta de instala\xe7\xe3o",
                                              "fica fora da pasta de instala\xe7\xe3o");
        const std::string key = Key(p);
        const size_t at = files_.Find(key);
        Written& written = at != NameIndex::npos ? states_[at].written : strays_[key];
        // A file the writers could not write stops the restore at its next file; one written before
        // (a name the payload holds twice) is written again only once the writers are done with it.
        std::string failed, why;
        if (writers_.Failed(failed, why)) throw EFCreateError("Cannot create file \"" + failed + "\". " + why, why);
        if (written.wrote) writers_.Drain();
        const bool wasUnchanged = written.wrote && written.unchanged;
        written = Written();
        written.wrote = true;
        if (InF(p, Kind::File) && MayBeUnchanged(key)) {
            std::unique_ptr<TStream> installed;
            try {
                installed = base_.Open(installFolder_ + "\\" + key, fmOpenRead | fmShareDenyWrite);
            } catch (const Exception&) {
                // Unreadable: written as on a fresh install.
            }
            if (installed && (mode & 0xFF00) == fmCreate) {
                written.staged = false;
                return std::make_unique<StagedStream>(*this, key, mode, written, nullptr, std::move(installed));
            }
            if (installed && wasUnchanged) {
                // Reopened to be written on: what F holds is staged first.
                const int64_t size = installed->Size();
                {
                    StagedStream copy(*this, key, fmCreate, written, nullptr, std::move(installed));
                    copy.matched = size;
                    copy.Stage();
                }
                written = Written();
                written.wrote = true;
            }
        }
        if ((mode & 0xFF00) == fmCreate && writers_.Count() > 0)
            return std::make_unique<StagedStream>(*this, key, mode, written, nullptr, nullptr);
        MakeParents(key);
        return std::make_unique<StagedStream>(*this, key, mode, written, base_.Open(Map(p), mode), nullptr);
    }
    // The staging area's path is longer than the install folder's by its name and novo's.
    size_t MaxPathLength() const override {
        const size_t extra = novo_.size() > folder_.size() ? novo_.size() - folder_.size() : 0;
        return base_.MaxPathLength() - extra;
    }
    std::string FromArchiveName(const std::string& name) const override { return base_.FromArchiveName(name); }
    bool RemoveFile(const std::string& p) override { return Inside(p) && base_.RemoveFile(Map(p)); }
    bool RemoveFolder(const std::string& p) override { return Inside(p) && base_.RemoveFolder(Map(p)); }
    bool ListFolder(const std::string& p, std::vector<std::string>& names) override { return base_.ListFolder(Map(p), names); }
    Kind KindOf(const std::string& p) override { return InF(p, Kind::Folder) ? Kind::Folder : base_.KindOf(Map(p)); }

private:
    // A file being written. While F's file (installed) is open it is being compared: matched bytes are
    // equal so far, and nothing is in novo yet. Anything but writing equal bytes stages it.
    class StagedStream : public TStream {
    public:
        // file: the staged file; or installed: F's file, to compare with first; or neither: a file made
        // afresh, held until it is closed.
        StagedStream(StagingFileSystem& owner, std::string key, uint32_t mode, Written& written, std::unique_ptr<TStream> file,
                     std::unique_ptr<TStream> installed)
            : inner(std::move(file)), owner_(owner), key_(std::move(key)), mode_(mode), written_(written), installed_(std::move(installed)),
              holding_(!inner && !installed_) {}
        ~StagedStream() override {
            written_.hash = hash_.Digest();
            if (holding_) {
                owner_.writers_.Add({std::move(key_), mode_, std::move(held_), stamp_, stamped_, &written_});
                return;
            }
            try {
                Stage();  // closed unstamped: written as asked
            } catch (...) {
                // Left unstaged: the stage fails on it.
                return;
            }
            // Flushed through the handle that wrote it, while it is open: a second opening for the
            // flush alone would cost two more round trips to the system for each file. One whose flush
            // fails is left unflushed, and the switch opens it to flush it again, or fails on it.
            if (!inner || !owner_.flushEach_) return;
            try {
                inner->Flush();
                written_.flushed = true;
            } catch (const Exception&) {
            }
        }
        int64_t Read(void* buffer, int64_t count) override { return Staged().Read(buffer, count); }
        int64_t Write(const void* buffer, int64_t count) override {
            int64_t n = count;
            if (holding_ && held_.size() + static_cast<size_t>(count) > kHeldBytes) Unhold();
            if (installed_ && !Matches(buffer, count)) Stage();
            if (holding_) {
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                held_.insert(held_.end(), bytes, bytes + count);
            } else if (!installed_) {
                if (inner->Position() != written_.size) written_.sequential = false;
                n = inner->Write(buffer, count);
            } else {
                matched += count;
            }
            if (n > 0 && written_.sequential) {
                hash_.Update(buffer, static_cast<size_t>(n));
                written_.size += n;
            }
            return n;
        }
        int64_t Seek(int64_t offset, SeekOrigin origin) override {
            if (holding_ && offset == 0 && origin == SeekOrigin::Current) return static_cast<int64_t>(held_.size());
            if (installed_ && offset == 0 && origin == SeekOrigin::Current) return matched;
            return Staged().Seek(offset, origin);
        }
        int64_t Size() override { return holding_ ? static_cast<int64_t>(held_.size()) : installed_ ? matched : inner->Size(); }
        void Flush() override {
            if (inner) inner->Flush();
        }
        void SetSize(int64_t size) override {
            written_.sequential = false;
            Staged().SetSize(size);
        }

        // Whether F's file is exactly what was written, stamp included; if so it stays unchanged.
        bool SameAsInstalled(int32_t stamp) {
            int32_t installedStamp = 0;
            if (!installed_ || installed_->Size() != matched ||
                !owner_.base_.FileStamp(owner_.installFolder_ + "\\" + key_, installedStamp) || installedStamp != stamp)
                return false;
            installed_.reset();
            written_.unchanged = true;
            return true;
        }
        // Makes the staged file from what F's file holds up to here; throws when it cannot.
        void Stage() {
            if (!installed_) return;
            owner_.MakeParents(key_);
            inner = owner_.base_.Open(owner_.novo_ + "\\" + key_, mode_);
            installed_->Seek(0, SeekOrigin::Begin);
            inner->CopyFrom(*installed_, matched);
            installed_.reset();
            written_.staged = true;
        }

        // Whether the file is still held, not yet made; and the stamp it is then to be given.
        bool Held() const { return holding_; }
        void StampWhenWritten(int32_t stamp) { stamp_ = stamp, stamped_ = true; }

        std::unique_ptr<TStream> inner;  // the staged file, once there is one
        int64_t matched = 0;

    private:
        TStream& Staged() {
            Unhold();
            Stage();
            return *inner;
        }
        // Makes the staged file from what is held; throws when it cannot (and it is held no more).
        void Unhold() {
            if (!holding_) return;
            holding_ = false;
            owner_.MakeParents(key_);
            inner = owner_.base_.Open(owner_.novo_ + "\\" + key_, mode_);
            inner->WriteBuffer(held_.data(), static_cast<int64_t>(held_.size()));
            std::vector<uint8_t>().swap(held_);
        }
        // Whether F's file goes on with these bytes; a file that cannot be read differs.
        bool Matches(const void* buffer, int64_t count) {
            if (buffer_.size() < static_cast<size_t>(count)) buffer_.resize(static_cast<size_t>(count));
            try {
                int64_t got = 0;
                for (int64_t n; got < count && (n = installed_->Read(buffer_.data() + got, count - got)) > 0;) got += n;
                return got == count && std::equal(buffer_.begin(), buffer_.begin() + count, static_cast<const uint8_t*>(buffer));
            } catch (const Exception&) {
                return false;
            }
        }

        StagingFileSystem& owner_;
        std::string key_;
        uint32_t mode_;
        Written& written_;
        Sha256 hash_;                         // of what was written, while it is only appended to
        std::unique_ptr<TStream> installed_;  // F's file, while compared
        std::vector<uint8_t> buffer_;
        bool holding_;
        std::vector<uint8_t> held_;  // what was written while held
        bool stamped_ = false;
        int32_t stamp_ = 0;
    };

    // The files most products are made of, below a quarter of a MiB, are held; so many bytes of them
    // at most wait for the writers (Installation::SetStageWriters says how many).
    static constexpr size_t kHeldBytes = 256 * 1024, kWaitingBytes = 64 * 1024;

    // The threads that write out the files closed while held, in the order they were closed.
    class Writers {
    public:
        struct File {
            std::string key;
            uint32_t mode;
            std::vector<uint8_t> bytes;
            int32_t stamp;
            bool stamped;
            Written* written;
        };
        Writers(StagingFileSystem& owner, int count) : owner_(owner), count_(count) {}
        ~Writers() {
            std::string failed, why;
            Finish(failed, why);
        }
        // Hands the file to the writers, once no more than kWaitingBytes wait; without them, writes it.
        void Add(File file) noexcept {
            try {
                MutexLock lock(mutex_);
                if (!started_) {
                    started_ = true;
                    threads_.reserve(size_t(count_));
                    try {
                        for (int i = 0; i < count_; ++i) threads_.emplace_back([this] { Run(); });
                    } catch (const EThreadError&) {
                        // Fewer threads share the work; with none, the restore's writes it.
                    }
                }
                if (threads_.empty() || ending_) {
                    lock.unlock();
                    Write(file);
                    return;
                }
                changed_.wait(lock, [&] { return waiting_ < kWaitingBytes; });
                waiting_ += Cost(file);
                queue_.push_back(std::move(file));
                changed_.notify_all();
            } catch (const std::exception& e) {
                Fail(file.key, e.what());
            }
        }
        int Count() const { return count_; }
        // Waits until every file handed over is written.
        void Drain() {
            MutexLock lock(mutex_);
            changed_.wait(lock, [&] { return next_ == queue_.size() && busy_ == 0; });
        }
        // Whether a file could not be written: the first such, and why.
        bool Failed(std::string& failed, std::string& why) {
            const MutexLock lock(mutex_);
            if (!failed_) return false;
            failed = failedKey_, why = why_;
            return true;
        }
        // Writes what is left, ends the threads; false as Failed says.
        bool Finish(std::string& failed, std::string& why) {
            {
                const MutexLock lock(mutex_);
                ending_ = true;
                changed_.notify_all();
            }
            threads_.clear();  // each waits for its thread
            return !Failed(failed, why);
        }

    private:
        // What a file waiting takes of memory.
        static size_t Cost(const File& file) { return sizeof file + file.key.capacity() + file.bytes.capacity(); }
        void Run() {
            MutexLock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [&] { return next_ < queue_.size() || ending_; });
                if (next_ == queue_.size()) return;
                File file = std::move(queue_[next_++]);
                // The files taken go once they are half of the list: each is moved once more at most.
                if (next_ * 2 >= queue_.size()) queue_.erase(queue_.begin(), queue_.begin() + next_), next_ = 0;
                ++busy_;
                lock.unlock();
                const size_t size = Cost(file);
                Write(file);
                file = File();
                lock.lock();
                --busy_;
                waiting_ -= size;
                changed_.notify_all();
            }
        }
        // The folders it needs, the file, its stamp, and its flush, as a file written at once has them.
        void Write(File& file) noexcept {
            try {
                owner_.MakeParents(file.key);
                const std::unique_ptr<TStream> stream = owner_.base_.Open(owner_.novo_ + "\\" + file.key, file.mode);
                stream->WriteBuffer(file.bytes.data(), static_cast<int64_t>(file.bytes.size()));
                if (file.stamped) owner_.base_.SetFileStamp(*stream, file.stamp);  // one not set leaves the content good
                if (!owner_.flushEach_) return;
                try {
                    stream->Flush();
                    file.written->flushed = true;
                } catch (const Exception&) {
                    // Left unflushed: the switch flushes it again, or fails on it.
                }
            } catch (const Exception& e) {
                file.written->staged = false;
                Fail(file.key, ReasonOf(e));
            } catch (const std::exception& e) {
                file.written->staged = false;
                Fail(file.key, e.what());
            }
        }
        void Fail(const std::string& key, const std::string& why) noexcept {
            const MutexLock lock(mutex_);
            if (failed_) return;
            failed_ = true;
            try {
                failedKey_ = key, why_ = why;
            } catch (const std::exception&) {
                // No memory for the names: the stage still fails, on a file it cannot name.
            }
        }

        StagingFileSystem& owner_;
        const int count_;
        Mutex mutex_;
        ConditionVariable changed_;  // a file handed over or written, or the end
        std::vector<File> queue_;  // from next_ on: the files handed over, not yet taken
        size_t next_ = 0;
        size_t waiting_ = 0;  // bytes handed over and not yet written
        int busy_ = 0;
        bool started_ = false, ending_ = false;
        std::vector<Thread> threads_;
        bool failed_ = false;
        std::string failedKey_, why_;
    };

    bool Inside(const std::string& p) const {
        return p.size() > folder_.size() && (p[folder_.size()] == '\\' || p[folder_.size()] == '/') &&
               SameWindowsPath(p.substr(0, folder_.size()), folder_);
    }
    std::string Map(const std::string& p) const {
        if (p.size() == folder_.size() && SameWindowsPath(p, folder_)) return novo_;
        return Inside(p) ? novo_ + p.substr(folder_.size()) : p;
    }
    static std::string KeyOf(const std::string& relative) {
        std::string key = relative;
        std::replace(key.begin(), key.end(), '/', '\\');
        return key;
    }
    std::string Key(const std::string& p) const { return KeyOf(p.substr(folder_.size() + 1)); }
    // What F held at key (a path below it in the host's form) when the stage began; None for a path not asked.
    Kind KindAt(const std::string& key) const {
        const size_t at = files_.Find(key);
        if (at != NameIndex::npos) return states_[at].kind;
        const auto found = folderKinds_.find(key);
        return found != folderKinds_.end() ? found->second : Kind::None;
    }
    // Whether F held kind at p when the stage began.
    bool InF(const std::string& p, Kind kind) const { return Inside(p) && KindAt(Key(p)) == kind; }
    // Whether F's file at key may be the one being written: the payload's index gives no stamp for it,
    // or the same stamp F's file has (as the stage asked it). That spares opening and reading a file
    // that changed.
    bool MayBeUnchanged(const std::string& key) {
        const size_t at = files_.Find(key);
        return at == NameIndex::npos || !states_[at].stamped || states_[at].sameStamp;
    }
    // Makes in novo the folders of F that key's parents are, parents first. The writers call it at
    // once: a folder two of them make is there for both.
    void MakeParents(const std::string& key) {
        std::vector<std::string> missing;
        {
            const MutexLock lock(making_);
            for (std::string f = ParentOf(key); !f.empty() && !made_.count(f); f = ParentOf(f))
                if (KindAt(f) == Kind::Folder) missing.push_back(f);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            const std::string path = novo_ + "\\" + *it;
            if (!base_.CreateFolder(path) && !base_.FolderExists(path)) {
                const std::string reason = "a pasta \"" + path + "\" n\xe3o p\xf4" "de ser criada: " + LastSystemError();
                throw EFCreateError(reason, reason);
            }
            const MutexLock lock(making_);
            made_.insert(*it);
        }
    }

    FileSystem& base_;
    std::string installFolder_, folder_, novo_;
    const NameIndex& files_;
    std::vector<StagedFile>& states_;
    const std::map<std::string, Kind>& folderKinds_;
    std::map<std::string, Written> strays_;  // files the restore wrote that the index does not name
    Mutex making_;
    std::set<std::string> made_;             // F's folders made in novo
    bool flushEach_;
    Writers writers_;  // last: its threads end before what they use goes
};

}  // namespace

void NameIndex::Build(const std::vector<std::string>& names) {
    names_ = &names;
    order_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) order_[i] = static_cast<uint32_t>(i);
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        const int order = names[a].compare(names[b]);
        return order < 0 || (order == 0 && a < b);  // the first of equal names first
    });
}

size_t NameIndex::Find(std::string_view name) const {
    if (!names_) return npos;
    const auto at = std::lower_bound(order_.begin(), order_.end(), name,
                                     [&](uint32_t i, std::string_view n) { return std::string_view((*names_)[i]) < n; });
    return at != order_.end() && (*names_)[*at] == name ? *at : npos;
}

Recovery RecoverInstall(FileSystem& fs, const std::string& installFolder, const std::string& id,
                        const std::function<void(const InstallRecord&)>& committed) {
    const std::string staging = StagingFolderOf(installFolder);
    const FileSystem::Kind kind = fs.KindOf(staging);
    if (kind == FileSystem::Kind::None) return Recovery::Clean;
    // A file or a link of that name is nobody's staging area, and nothing is done through a link. A
    // staging area that others than the administrators and the system may change holds a journal
    // anyone could have written: it is not followed.
    if (kind != FileSystem::Kind::Folder || fs.KindOf(installFolder) == FileSystem::Kind::Link) return Recovery::NotOurs;
    std::vector<std::string> others;
    if (!fs.OthersWhoMayChange(staging, FolderChange::Contents, others) || !others.empty()) return Recovery::NotOurs;
    Journal journal;
    if (!ReadJournal(fs, staging, journal)) {
        if (!JournalNotYetWritten(fs, staging)) return Recovery::NotOurs;
        return RemoveStaging(fs, staging) ? Recovery::Recovered : Recovery::Stays;
    }
    if (journal.marked && !(SameWindowsPath(journal.folder, installFolder) && (id.empty() || journal.id == id)))
        return Recovery::NotOurs;
    bool whole = true;
    switch (journal.state) {
    case Journal::State::Done:  // the new version stands: what its run left undone, then the leftovers
        if (committed) {
            try {
                committed(ReadInstallRecord(installFolder, fs));
            } catch (const EInstallRecordError&) {
                // No record to roll forward from: the folder is no whole install, and its next one lists it.
            }
        }
        whole = RemoveStaging(fs, staging);
        break;
    case Journal::State::Switching:  // before the commit point the earlier version comes back
        whole = Undo(fs, installFolder, staging, journal) &&
                Withdraw(fs, installFolder, staging, MadeFolders(installFolder, journal.made));
        break;
    case Journal::State::Staging:
        whole = Withdraw(fs, installFolder, staging, MadeFolders(installFolder, journal.made));
        break;
    }
    return whole ? Recovery::Recovered : Recovery::Stays;
}

StagingMarks ReadStagingMarks(FileSystem& fs, const std::string& installFolder) {
    StagingMarks marks;
    Journal journal;
    const std::string staging = StagingFolderOf(installFolder);
    if (fs.KindOf(staging) != FileSystem::Kind::Folder || !ReadJournal(fs, staging, journal) || !journal.marked ||
        !SameWindowsPath(journal.folder, installFolder))
        return marks;
    marks.found = true;
    marks.committed = journal.state == Journal::State::Done;
    marks.id = journal.id;
    return marks;
}

Installation::Installation(FileSystem& fs, std::string installFolder, InstallRecord record,
                           std::vector<std::string> files, int64_t contentSize)
    : fs_(fs),
      folder_(std::move(installFolder)),
      staging_(StagingFolderOf(folder_)),
      record_(std::move(record)),
      files_(std::move(files)),
      states_(files_.size()),
      contentSize_(contentSize) {
    byName_.Build(files_);
}

void Installation::SetIndexStamps(std::vector<int32_t> stamps) {
    if (stamps.size() != files_.size()) return;  // none given, or not one for each file: none is trusted
    // A name the payload holds twice is written twice: what stays is the last one's, and so its stamp.
    for (size_t i = 0; i < files_.size(); ++i) {
        StagedFile& state = states_[byName_.Find(files_[i])];
        state.stamped = true;
        state.stamp = stamps[i];
    }
}

Installation::~Installation() {
    // Switched but not finished: the journal says done, and the next run's recovery removes the rest.
    if (staged_ && !switched_) Withdraw(fs_, folder_, staging_, made_);
}

InstallResult Installation::Fail(InstallFault fault, const std::string& what, const std::string& why) {
    // The folders this run made up to the install folder go too, when still empty.
    if (staged_ && !switched_) {
        Withdraw(fs_, folder_, staging_, made_);
    } else if (!staged_) {
        for (const std::string& folder : made_)
            if (!fs_.RemoveFolder(folder)) break;
    }
    staged_ = false;
    made_.clear();
    return {fault, what, why};
}

void Installation::Finish() {
    if (switched_) RemoveStaging(fs_, staging_);  // what stays is removed by the next run's recovery
}

// The folders above path, its parent first, up to the root ("C:\", or "/" on a POSIX host).
static std::vector<std::string> FoldersAbove(const std::string& path) {
    std::vector<std::string> above;
    for (std::string p = ParentOf(path); p.find_first_of("\\/") != std::string::npos; p = ParentOf(p)) above.push_back(p);
    above.push_back(path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "\\" : "/");
    return above;
}

InstallResult CheckFoldersAbove(FileSystem& fs, const std::string& folder) {
    // A folder above the install folder that a user may rename lets him move the whole install aside
    // and put a folder of his own in its place, with an uninstaller of his own where the list entry
    // names ours. Such a folder is not ours to change (it may hold what is not the product's, and its
    // list would pass down to all of it): the install is refused. The ones an install makes get the
    // administrators-only list; a root cannot itself be renamed, only its entries.
    const std::vector<std::string> above = FoldersAbove(folder);
    for (size_t i = 0; i < above.size(); ++i) {
        if (!fs.FolderExists(above[i])) continue;
        std::vector<std::string> who;
        const FolderChange change = i + 1 == above.size() ? FolderChange::Entries : FolderChange::Names;
        if (!fs.OthersWhoMayChange(above[i], change, who))
            return {InstallFault::Unsafe, above[i], kListUnreadable + LastSystemError()};
        if (!who.empty()) return {InstallFault::Unsafe, above[i], "pode ser renomeada por " + JoinAccountNames(who)};
    }
    return {};
}

InstallResult CheckGuarded(FileSystem& fs, const std::string& folder) {
    std::vector<std::string> who;
    if (!fs.OthersWhoMayChange(folder, FolderChange::Contents, who))
        return {InstallFault::Unsafe, folder, kListUnreadable + LastSystemError()};
    if (!who.empty()) return {InstallFault::Unsafe, folder, "pode ser alterada por " + JoinAccountNames(who)};
    return CheckFoldersAbove(fs, folder);
}

bool Installation::CheckFoldersAbove(InstallResult& result) {
    result = ::CheckFoldersAbove(fs_, folder_);
    return result.ok();
}

bool Installation::GuardInstallFolder(InstallResult& result) {
    // An install folder others may change (one made below C:\ inherits the authenticated users' right
    // to modify it, an earlier install's included) is taken over before anything in it or beside it is
    // read: the uninstaller, its record and the journal are trusted only in a folder nobody else writes.
    if (fs_.KindOf(folder_) != FileSystem::Kind::Folder) return true;  // none yet, or a link: CheckLinks refuses it
    std::vector<std::string> who;
    if (!fs_.OthersWhoMayChange(folder_, FolderChange::Contents, who)) {
        result = {InstallFault::Unsafe, folder_, kListUnreadable + LastSystemError()};
        return false;
    }
    if (who.empty()) return true;
    const std::string others = JoinAccountNames(who);
    if (!fs_.GuardFolder(folder_)) {
        result = {InstallFault::Unsafe, folder_, "pode ser alterada por " + others + ", e a sua lista de acesso n\xe3o p\xf4" "de ser trocada: " +
                      LastSystemError()};
        return false;
    }
    // The list is read again: what the system keeps is what counts, not what the call said.
    if (!fs_.OthersWhoMayChange(folder_, FolderChange::Contents, who) || !who.empty()) {
        result = {InstallFault::Unsafe, folder_,
                  "pode ser alterada por " + others + ", e ainda por " +
                      (who.empty() ? LastSystemError() : JoinAccountNames(who)) + " depois de trocada a sua lista de acesso"};
        return false;
    }
    return true;
}

bool Installation::CheckOwner(InstallResult& result) {
    if (!fs_.FileExists(Join(fs_, folder_, kRecordFileName))) return true;
    InstallRecord found;
    try {
        found = ReadInstallRecord(folder_, fs_);
    } catch (const EInstallRecordError&) {
        return true;  // a damaged record is no earlier install: its files are left as they are
    }
    // A first-version record knows no id: it was the same product when it named the same list entry
    // (the install folder's name) and the same program.
    const std::string leaf = folder_.substr(folder_.find_last_of("\\/") + 1);
    const bool same = found.id.empty() ? SameWindowsPath(found.entryKey, leaf) && SameWindowsPath(found.exeName, record_.exeName)
                                       : found.id == record_.id;
    if (!same) {
        result = {InstallFault::OtherProduct, folder_, found.id.empty() ? found.displayName : found.id};
        return false;
    }
    earlier_ = std::make_unique<InstallRecord>(std::move(found));
    return true;
}

bool Installation::CheckLinks(InstallResult& result) {
    // Nothing is written through a link: into the folder itself, into a subfolder, or over one. Every
    // path on the way to a payload file is asked once, a level at a time and each level's at once;
    // below a path that is no folder nothing is there to ask about: a fresh install asks once. The
    // paths are views of the files' own names (a folder's is the start of a file's).
    folderKinds_.clear();
    folderKinds_[""] = fs_.KindOf(folder_);
    // Below an install folder that is not there (a fresh install) nothing is there to ask about or
    // to keep: every path is known to be free, without an entry for each folder.
    folderThere_ = folderKinds_[""] == FileSystem::Kind::Folder;
    if (folderKinds_[""] == FileSystem::Kind::Link) {
        result = {InstallFault::Link, folder_, "is a link"};
        return false;
    }
    if (!folderThere_) return true;
    std::vector<std::vector<std::string_view>> levels;  // by depth, each path as first met
    const auto parent = [](std::string_view path) {
        const size_t cut = path.find_last_of("\\/");
        return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    };
    for (size_t i = 0; i < files_.size(); ++i) {
        if (byName_.Find(files_[i]) != i) continue;  // a name met before
        // The file, then each folder above it not met yet (a folder's depth is its separators').
        for (std::string_view part = files_[i]; !part.empty(); part = parent(part)) {
            if (part.size() < files_[i].size() && !folderKinds_.emplace(std::string(part), FileSystem::Kind::None).second)
                break;
            const size_t depth = static_cast<size_t>(std::count(part.begin(), part.end(), '\\') + std::count(part.begin(), part.end(), '/'));
            if (levels.size() <= depth) levels.resize(depth + 1);
            levels[depth].push_back(part);
        }
    }
    const auto store = [&](std::string_view path, FileSystem::Kind kind) {
        const size_t at = byName_.Find(path);
        if (at != NameIndex::npos) states_[at].kind = kind;
        else folderKinds_[std::string(path)] = kind;
    };
    for (const std::vector<std::string_view>& level : levels) {
        std::vector<FileSystem::Kind> kinds(level.size(), FileSystem::Kind::None);
        AtOnce(level.size(), [&](size_t i) {
            const bool inFolder = KnownKind(parent(level[i])) == FileSystem::Kind::Folder;
            kinds[i] = inFolder ? fs_.KindOf(Join(fs_, folder_, std::string(level[i]))) : FileSystem::Kind::None;
        });
        for (size_t i = 0; i < level.size(); ++i) store(level[i], kinds[i]);
    }
    // The link reported is the first on the files' ways, as they come.
    auto check = [&](std::string_view relative) {
        if (KnownKind(relative) != FileSystem::Kind::Link) return true;
        result = {InstallFault::Link, Join(fs_, folder_, std::string(relative)), "is a link"};
        return false;
    };
    if (!check("")) return false;
    for (const std::string& file : files_) {
        for (std::string_view part = file; !part.empty(); part = parent(part))
            if (!check(part)) return false;
    }
    return true;
}

FileSystem::Kind Installation::KnownKind(std::string_view relative) const {
    const size_t at = byName_.Find(relative);
    if (at != NameIndex::npos) return states_[at].kind;
    const auto found = folderKinds_.find(std::string(relative));
    return found != folderKinds_.end() ? found->second : FileSystem::Kind::None;
}

FileSystem::Kind Installation::KindInFolder(const std::string& relative) {
    if (!folderThere_ && !relative.empty()) return FileSystem::Kind::None;  // the run made F, empty
    const size_t at = byName_.Find(relative);
    if (at != NameIndex::npos) return states_[at].kind;
    const auto found = folderKinds_.find(relative);
    return found != folderKinds_.end() ? found->second : fs_.KindOf(Join(fs_, folder_, relative));
}

void Installation::ListEarlierFolders() {
    earlierFolders_.clear();
    for (const std::string& f : earlier_ ? earlier_->folders : std::vector<std::string>())
        if (InsideItsFolder(f)) earlierFolders_.push_back(f);
    listings_.assign(earlierFolders_.size(), Listing());
    if (earlierFolders_.empty()) return;
    // A listing waits on the system, the restore mostly on the processor: they overlap. Nothing in F
    // changes meanwhile. A folder that may hold a file this version leaves as it is (F's file has the
    // stamp the payload's index gives it) is left to the switch, which needs no listing of a folder
    // that does.
    const auto list = [this] {
        std::set<std::string> mayHold;
        for (size_t i = 0; i < files_.size(); ++i) {
            const std::string& file = files_[i];
            const StagedFile& state = states_[byName_.Find(file)];
            if (state.kind != FileSystem::Kind::File || (state.stamped && !state.sameStamp)) continue;
            for (std::string p = ParentOf(file); !p.empty() && mayHold.insert(WindowsKey(p)).second; p = ParentOf(p)) {
            }
        }
        std::vector<size_t> chosen;
        for (size_t i = 0; i < earlierFolders_.size(); ++i)
            if (!mayHold.count(WindowsKey(earlierFolders_[i]))) chosen.push_back(i);
        AtOnce(chosen.size(), [&](size_t n) { List(chosen[n]); });
    };
    try {
        lister_ = Thread(list);
    } catch (const EThreadError&) {
        list();
    }
}

void Installation::List(size_t i) {
    const std::string path = Join(fs_, folder_, earlierFolders_[i]);
    listings_[i].listed = true;
    listings_[i].folder = fs_.KindOf(path) == FileSystem::Kind::Folder && fs_.ListFolder(path, listings_[i].names);
}

InstallResult Installation::Stage(
    const std::function<bool(FileSystem& staging, std::string& failedFile, std::string& why)>& restore,
    const std::function<bool()>& payloadWhole) {
    InstallResult result;
    if (!CheckFoldersAbove(result) || !GuardInstallFolder(result)) return result;
    switch (RecoverInstall(fs_, folder_, record_.id, rollForward_)) {
    case Recovery::NotOurs:
        return Fail(InstallFault::Folder, staging_, "algo tem o nome da \xe1rea de prepara\xe7\xe3o da instala\xe7\xe3o e n\xe3o \xe9 uma \xe1rea de prepara\xe7\xe3o desta instala\xe7\xe3o");
    case Recovery::Stays:
        return Fail(InstallFault::Folder, staging_, "o que uma instala\xe7\xe3o interrompida deixou ali n\xe3o p\xf4" "de ser completado nem desfeito");
    default:
        break;
    }
    if (!CheckOwner(result) || !CheckLinks(result)) return result;

    // The folders up to the install folder: made now, counted for the record. One that another
    // installer makes meanwhile (another product of the same maker) is theirs, and no fault.
    std::vector<std::string> missing;
    for (std::string path = folder_; path.size() > 3 && !fs_.FolderExists(path); path = ParentOf(path)) {
        if (Exists(fs_, path)) return Fail(InstallFault::Folder, path, "um arquivo est\xe1 no lugar da pasta");
        missing.push_back(path);
    }
    const int64_t free = fs_.FreeBytes(missing.empty() ? folder_ : ParentOf(missing.back()));
    const int64_t need = contentSize_ + kRoomSlack + kRoomPerFile * static_cast<int64_t>(files_.size());
    if (free >= 0 && free < need)
        return Fail(InstallFault::Room, folder_,
                    "s\xe3o precisos " + IntToStr(need) + " bytes e h\xe1 " + IntToStr(free) + " livres: os " +
                        IntToStr(contentSize_) + " bytes dos arquivos e do desinstalador, " + IntToStr(kRoomPerFile / 1024) +
                        " KiB por arquivo, a que o disco arredonda cada um, e " + IntToStr(kRoomSlack >> 20) +
                        " MiB para o registro da instala\xe7\xe3o, o seu di\xe1rio e o que o sistema grava ao lado");
    // The folders above the install folder first, then the staging area with its journal, which
    // counts the install folder among the folders made before it is made: from then on a kill leaves
    // a journal that says what to take back. Only the folders above it, made just before, can stay
    // empty after a kill before the journal is on the disk. Each is made with the administrators-only
    // list: whatever its parent passes on (authenticated users may modify what is made below C:\)
    // never reaches the install.
    const bool folderMissing = !missing.empty() && missing.front() == folder_;
    for (auto it = missing.rbegin(); it != missing.rend() && *it != folder_; ++it) {
        if (fs_.CreateGuardedFolder(*it)) made_.insert(made_.begin(), *it);
        else if (fs_.KindOf(*it) != FileSystem::Kind::Folder) return Fail(InstallFault::Folder, *it, LastSystemError());
    }
    // Counted from the install folder upwards as far as they are this run's.
    size_t made = folderMissing ? 1 : 0;
    for (std::string above = ParentOf(folder_); made > 0 && made - 1 < made_.size() && made_[made - 1] == above;
         above = ParentOf(above))
        ++made;
    record_.createdAbove = static_cast<int>(std::min<size_t>(made, 8));

    // The staging area bears its journal before anything else: it is known as this install's by it.
    const std::string novo = staging_ + "\\" + kNew;
    Journal journal;
    journal.id = record_.id;
    journal.folder = folder_;
    journal.made = madeCounted_ = static_cast<int>(made);
    // The staging area gets the list too, whatever folder it is beside; novo and antigo inherit it.
    if (!fs_.CreateGuardedFolder(staging_)) return Fail(InstallFault::Folder, staging_, LastSystemError());
    staged_ = true;
    if (WriteJournal(fs_, staging_, journal) != 2 || !fs_.CreateFolder(novo) || !fs_.CreateFolder(staging_ + "\\" + kOld))
        return Fail(InstallFault::Folder, staging_, LastSystemError());
    if (folderMissing) {
        if (fs_.CreateGuardedFolder(folder_)) made_.insert(made_.begin(), folder_);
        else return Fail(InstallFault::Folder, folder_, LastSystemError());
    }
    // Whether each file of F that the payload has bears the stamp the index gives it, asked once for
    // the listing and for the restore both: under Wine every question is a round trip to its server.
    std::vector<size_t> stamped;
    for (size_t i = 0; i < files_.size(); ++i)
        if (states_[i].kind == FileSystem::Kind::File && states_[i].stamped) stamped.push_back(i);
    AtOnce(stamped.size(), [&](size_t n) {
        StagedFile& state = states_[stamped[n]];
        int32_t stamp = 0;
        state.sameStamp = fs_.FileStamp(Join(fs_, folder_, files_[stamped[n]]), stamp) && stamp == state.stamp;
    });
    ListEarlierFolders();

    const std::string& restoreFolder = restoreFolder_.empty() ? folder_ : restoreFolder_;
    // The restore names the files in the host's form: where that is not the archive's (a POSIX host's
    // UTF-8), the names are written out once more for the stage; on Windows they are the same.
    const auto host = [&](const std::string& relative) { return Join(fs_, "", relative).substr(1); };
    std::vector<std::string> hostFiles;
    for (size_t i = 0; i < files_.size() && hostFiles.empty(); ++i)
        if (host(files_[i]) != files_[i]) {
            hostFiles.reserve(files_.size());
            for (const std::string& file : files_) hostFiles.push_back(host(file));
        }
    NameIndex hostIndex;
    if (!hostFiles.empty()) hostIndex.Build(hostFiles);
    std::map<std::string, FileSystem::Kind> hostFolderKinds;  // what F holds at each folder, by path in the host's form
    if (!hostFiles.empty())
        for (const auto& [relative, kind] : folderKinds_)
            if (!relative.empty()) hostFolderKinds[host(relative)] = kind;
    // Whether the switch will put what the stage writes on the disk in one step, the volume's flush; where
    // the system refuses it (under Wine; or to a program without the administrator's rights), each file
    // is flushed as it is closed.
    volumeFlushes_ = fs_.FlushVolume(staging_);
    StagingFileSystem staging(fs_, folder_, restoreFolder, novo, hostFiles.empty() ? byName_ : hostIndex, states_,
                              hostFiles.empty() ? folderKinds_ : hostFolderKinds, !volumeFlushes_, stageWriters_);
    std::string failed, why;
    const bool restored = restore(staging, failed, why);
    // A file the writers could not write is the one that failed, unless the payload itself is at fault.
    std::string unwritten, unwrittenWhy;
    if (!staging.AllWritten(unwritten, unwrittenWhy) && (restored || !failed.empty()))
        return Fail(InstallFault::File, folder_ + "\\" + unwritten, unwrittenWhy);
    if (!restored) {
        // The file is named where it was to go.
        if (failed.size() > restoreFolder.size() && SameWindowsPath(failed.substr(0, restoreFolder.size()), restoreFolder))
            failed = folder_ + failed.substr(restoreFolder.size());
        return Fail(failed.empty() ? InstallFault::Payload : InstallFault::File, failed, why);
    }
    if (!payloadWhole()) return Fail(InstallFault::Payload, std::string(), "o seu conte\xfa" "do n\xe3o \xe9 aquele com que o instalador foi feito");

    // The record: each file as written, every folder the product has, and what an earlier install made.
    // The record: each file as written (its lines are formatted from the stage's own list, by the
    // switch), every folder the product has, and what an earlier install made.
    if (record_.installFolder.empty()) record_.installFolder = folder_;
    record_.files.clear();
    std::set<std::string_view> folders;  // views of the files' own names: a folder's is the start of a file's
    for (const std::string& file : files_) {
        StagedFile::Written& written = states_[byName_.Find(file)].written;
        // A file the restore staged is there; one it did not write (the index names it, the data may
        // lack it) or could not stage must be found.
        if (!(written.wrote && (written.staged || written.unchanged)) &&
            fs_.KindOf(Join(fs_, novo, file)) != FileSystem::Kind::File)
            return Fail(written.wrote ? InstallFault::File : InstallFault::Payload,
                        written.wrote ? Join(fs_, folder_, file) : file,
                        written.wrote ? "n\xe3o p\xf4" "de ser gravado na \xe1rea de prepara\xe7\xe3o" : "o pacote n\xe3o o continha inteiro");
        if (!(written.wrote && written.sequential)) {
            const RecordedFile described = DescribeFile(novo, file, fs_);
            written.size = described.size;
            written.hash = WordsOfHex(described.sha256);
            written.sequential = true;
        }
        // A folder met before has its own folders in the set already.
        for (std::string_view f = file;;) {
            const size_t cut = f.find_last_of("\\/");
            if (cut == std::string_view::npos || cut == 0 || !folders.insert(f = f.substr(0, cut)).second) break;
        }
    }
    record_.folders.assign(folders.begin(), folders.end());
    if (earlier_) {
        record_ = CarryOverFolders(*earlier_, std::move(record_));
        // The earlier version's files this one drops: gone with the switch when unchanged, the user's
        // when changed.
        kept_.clear();
        dropped_ = FilesToRemoveOnUpgrade(*earlier_, files_);
        for (const std::string& stale : dropped_) {
            const auto it = std::find_if(earlier_->files.begin(), earlier_->files.end(),
                                         [&](const RecordedFile& f) { return f.path == stale; });
            if (!UnchangedSince(folder_, *it, fs_) && Exists(fs_, Join(fs_, folder_, stale))) kept_.push_back(stale);
        }
    }
    return result;
}

int Installation::FilesUnchanged() const {
    return static_cast<int>(std::count_if(states_.begin(), states_.end(), [](const StagedFile& s) { return s.written.unchanged; }));
}

InstallResult Installation::StageExtra(const std::string& name, const void* bytes, size_t size) {
    return StageFile(name, [&](TStream& file) { file.WriteBuffer(bytes, static_cast<int64_t>(size)); });
}

InstallResult Installation::StageFile(const std::string& name, const std::function<void(TStream&)>& write) {
    try {
        auto file = fs_.Open(Join(fs_, staging_ + "\\" + kNew, name), fmCreate);
        write(*file);
        file->Flush();  // the record and the uninstaller are what the commit point stands on
    } catch (const Exception& e) {
        return Fail(InstallFault::File, Join(fs_, folder_, name), ReasonOf(e));
    }
    extras_.push_back(name);
    return {};
}

// The largest folders of the earlier version below F whose every entry is a file in leaving (keys of
// paths in F) or such a folder. Only the product's own folders count: what the user made stays put.
std::vector<std::string> Installation::WholeFoldersLeaving(const std::set<std::string>& leaving, Entries& files,
                                                           std::vector<std::vector<std::string>>& folders) {
    std::map<std::string, std::vector<std::string>> below;  // the earlier version's folders by their parent's key
    for (const std::string& f : earlierFolders_) below[WindowsKey(ParentOf(f))].push_back(f);
    // A folder holding a file that stays never leaves whole, only its subfolders may (the stage found it
    // a folder). The others leave whole when they were folders holding nothing else.
    std::set<std::string> holding;
    for (size_t i = 0; i < files_.size(); ++i)
        if (states_[byName_.Find(files_[i])].written.unchanged)
            for (std::string p = ParentOf(files_[i]); !p.empty(); p = ParentOf(p)) holding.insert(WindowsKey(p));
    if (lister_.joinable()) lister_.join();
    std::vector<size_t> unlisted;
    for (size_t i = 0; i < earlierFolders_.size(); ++i)
        if (!listings_[i].listed && !holding.count(WindowsKey(earlierFolders_[i]))) unlisted.push_back(i);
    AtOnce(unlisted.size(), [&](size_t n) { List(unlisted[n]); });
    struct Found {
        const Listing* listing;
        bool holds;
    };
    std::map<std::string, Found> listed;
    for (size_t i = 0; i < earlierFolders_.size(); ++i) {
        const std::string key = WindowsKey(earlierFolders_[i]);
        listed[key] = {&listings_[i], holding.count(key) != 0};
    }
    // Whether the folder leaves whole; when it does not, out gets its largest subfolders that do.
    std::function<bool(const std::string&, std::vector<std::string>&)> leaves = [&](const std::string& relative,
                                                                                      std::vector<std::string>& out) {
        const std::string path = Join(fs_, folder_, relative);
        const auto it = listed.find(WindowsKey(relative));
        if (it == listed.end() || !(it->second.listing->folder || it->second.holds)) return false;
        const std::vector<std::string>& names = it->second.listing->names;
        std::vector<std::string> found;
        std::set<std::string> leavingFolders;
        bool all = !it->second.holds;
        for (const std::string& sub : below[WindowsKey(relative)]) {
            if (leaves(sub, found)) {
                found.push_back(sub);
                leavingFolders.insert(WindowsKey(Join(fs_, folder_, sub)));
            } else {
                all = false;
            }
        }
        for (const std::string& name : names) {
            const std::string key = WindowsKey(path + "\\" + name);
            if (!leaving.count(key) && !leavingFolders.count(key)) all = false;
        }
        if (!all) out.insert(out.end(), found.begin(), found.end());
        return all;
    };
    std::vector<std::string> whole;
    for (const std::string& top : below[std::string()])
        if (leaves(top, whole)) whole.push_back(top);
    // What they hold, as listed (paths below F, in the host's form): a name there is a file in leaving
    // or one of the earlier version's folders; folders by their depth below the whole folder.
    std::function<void(const std::string&, size_t)> collect = [&](const std::string& relative, size_t depth) {
        if (folders.size() <= depth) folders.resize(depth + 1);
        const std::string host = Join(fs_, "", relative).substr(1), path = Join(fs_, folder_, relative);
        folders[depth].push_back(host);
        for (const std::string& name : listed.at(WindowsKey(relative)).listing->names)
            if (leaving.count(WindowsKey(path + "\\" + name))) files.emplace_back(host + "\\" + name, FileSystem::Kind::File);
        for (const std::string& sub : below[WindowsKey(relative)]) collect(sub, depth + 1);
    };
    for (const std::string& w : whole) collect(w, 0);
    return whole;
}

SwitchPlan PlanSwitch(const SwitchFacts& facts) {
    SwitchPlan plan;
    const auto kind = [&](const std::string& relative) {
        const auto found = facts.kinds.find(WindowsKey(relative));
        return found == facts.kinds.end() ? FileSystem::Kind::None : found->second;
    };
    // Every path that comes in is moved in whole; what stands in its way or in the way of a folder it
    // needs goes aside first, as do the earlier version's files this one drops: the folders that
    // leave as one first, then the dropped files that are not in one.
    std::set<std::string> planned, wholeAsideKeys;
    for (const std::string& w : facts.wholeAside) wholeAsideKeys.insert(WindowsKey(w));
    const auto underWholeAside = [&](const std::string& p) {
        for (std::string f = p; !f.empty(); f = ParentOf(f))
            if (wholeAsideKeys.count(WindowsKey(f))) return true;
        return false;
    };
    plan.aside = facts.wholeAside;
    planned = wholeAsideKeys;
    const auto asideOnce = [&](const std::string& p) {
        if (planned.insert(WindowsKey(p)).second) plan.aside.push_back(p);
    };
    for (const std::string& dropped : facts.dropped)
        if (!underWholeAside(dropped)) asideOnce(dropped);

    // A folder F lacks, or no longer has once those are aside, comes in from novo as one.
    std::set<std::string> wholeIn;    // keys of the folders that come in as one
    std::vector<std::string_view> single;  // the files that come in one by one
    for (const std::string_view arriving : facts.arriving) {
        const std::string p(arriving);
        bool covered = false;
        std::vector<std::string> chain;
        for (std::string f = ParentOf(p); !f.empty(); f = ParentOf(f)) chain.push_back(f);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (wholeIn.count(WindowsKey(*it))) {
                covered = true;
                break;
            }
            const FileSystem::Kind k = underWholeAside(*it) ? FileSystem::Kind::None : kind(*it);
            if (k == FileSystem::Kind::None) {
                wholeIn.insert(WindowsKey(*it));
                plan.moves.push_back(*it);
                covered = true;
                break;
            }
            if (k != FileSystem::Kind::Folder) break;  // a file in the folder's way: see below
        }
        if (!covered) single.push_back(arriving);
    }

    // A folder where a file comes is replaced only when the switch empties it (the earlier version's
    // folder that became a file): one that holds anything else is not the product's to remove.
    for (const std::string_view view : single) {
        const std::string p(view);
        if (underWholeAside(p) || kind(p) != FileSystem::Kind::Folder) continue;
        const bool emptied = std::any_of(plan.aside.begin(), plan.aside.end(), [&](const std::string& a) {
            return a.size() > p.size() && (a[p.size()] == '\\' || a[p.size()] == '/') && SameWindowsPath(a.substr(0, p.size()), p);
        });
        if (!emptied) {
            plan.blocked = p;
            plan.why = "uma pasta que n\xe3o \xe9 do produto est\xe1 no lugar de um arquivo";
            return plan;
        }
    }
    std::set<std::string> creating;
    for (const std::string_view p : single) {
        std::vector<std::string> chain;
        for (std::string f = ParentOf(std::string(p)); !f.empty(); f = ParentOf(f)) chain.push_back(f);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const FileSystem::Kind k = kind(*it);
            if (k == FileSystem::Kind::Folder || creating.count(WindowsKey(*it))) continue;
            if (k != FileSystem::Kind::None) {
                // A file where the new version has a folder goes aside only when it was the earlier
                // version's: anything else there is not the product's to remove.
                if (std::none_of(facts.earlierFiles.begin(), facts.earlierFiles.end(),
                                 [&](const std::string& f) { return SameWindowsPath(f, *it); })) {
                    plan.blocked = *it;
                    plan.why = "um arquivo que n\xe3o \xe9 do produto est\xe1 no lugar de uma pasta";
                    return plan;
                }
                asideOnce(*it);
            }
            creating.insert(WindowsKey(*it));
            plan.create.push_back(*it);
        }
    }
    plan.moves.insert(plan.moves.end(), single.begin(), single.end());
    return plan;
}

InstallResult Installation::Switch() {
    const std::string novo = staging_ + "\\" + kNew, antigo = staging_ + "\\" + kOld;
    // The record's file lines come from the stage's own list, written a piece at a time: the text of a
    // record of many files is never held whole.
    const InstallResult staged = StageFile(kRecordFileName, [&](TStream& file) {
        FormatInstallRecord(
            record_, files_.size(),
            [&](size_t i) {
                const StagedFile::Written& written = states_[byName_.Find(files_[i])].written;
                return RecordedFile{files_[i], written.size, Sha256::Hex(written.hash)};
            },
            [&](const std::string& piece) { file.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size())); });
    });
    if (!staged.ok()) return staged;

    // What the plan is worked out from: what comes in, what the earlier version leaves, and what F
    // holds on their way (as the stage found it).
    SwitchFacts facts;
    const auto staying = [&](size_t i) { return states_[byName_.Find(files_[i])].written.unchanged; };
    size_t count = extras_.size();
    for (size_t i = 0; i < files_.size(); ++i) count += staying(i) ? 0 : 1;
    facts.arriving.reserve(count);
    for (size_t i = 0; i < files_.size(); ++i)
        if (!staying(i)) facts.arriving.emplace_back(files_[i]);
    for (const std::string& extra : extras_) facts.arriving.emplace_back(extra);
    // The plan tells apart only what F holds on the way of what comes in (a path it lacks is none, and
    // there are no entries for those) and whether F has a folder where a file comes: an arriving file's
    // own path is kept only then, so that a fresh install or an upgrade of many files keeps no entry
    // for each of them.
    // Below an install folder the stage did not find (this run made it) nothing is in the way.
    std::set<std::string> onTheWay;  // the keys of the folders on the way of what comes in (an upgrade's)
    const auto ask = [&](const std::string& relative, bool folderOnTheWay) {
        std::string key = WindowsKey(relative);
        if (folderOnTheWay && earlier_) onTheWay.insert(key);
        if (facts.kinds.count(key)) return;
        const FileSystem::Kind kind = KindInFolder(relative);
        if (kind != FileSystem::Kind::None && (folderOnTheWay || kind == FileSystem::Kind::Folder))
            facts.kinds[std::move(key)] = kind;
    };
    for (size_t i = 0; folderThere_ && i < facts.arriving.size(); ++i) {
        const std::string p(facts.arriving[i]);
        ask(p, false);
        for (std::string f = ParentOf(p); !f.empty(); f = ParentOf(f)) ask(f, true);
    }
    std::set<std::string> leaving;  // the files that go aside, by the key of their path in F
    if (earlier_) {
        // Of the earlier files, the plan asks only about those where a folder of what comes in is.
        for (const RecordedFile& f : earlier_->files)
            if (onTheWay.count(WindowsKey(f.path))) facts.earlierFiles.push_back(f.path);
        for (const std::string& stale : dropped_) {
            if (std::find(kept_.begin(), kept_.end(), stale) != kept_.end()) continue;
            ask(stale, true);
            if (!facts.kinds.count(WindowsKey(stale))) continue;
            facts.dropped.push_back(stale);
            leaving.insert(WindowsKey(Join(fs_, folder_, stale)));
        }
        for (const std::string_view p : facts.arriving)
            if (KindInFolder(std::string(p)) == FileSystem::Kind::File) leaving.insert(WindowsKey(Join(fs_, folder_, std::string(p))));
    }
    // Whole folders: one rename each instead of one per file and folder below. A folder of the earlier
    // version that holds nothing but files going aside goes aside as one (by its listing).
    Entries filesAside;
    std::vector<std::vector<std::string>> foldersAside;
    facts.wholeAside = WholeFoldersLeaving(leaving, filesAside, foldersAside);
    SwitchPlan plan = PlanSwitch(facts);
    if (!plan.blocked.empty()) return Fail(InstallFault::File, Join(fs_, folder_, plan.blocked), plan.why);
    Journal journal;
    journal.id = record_.id;
    journal.folder = folder_;
    journal.made = madeCounted_;
    journal.aside = std::move(plan.aside);
    journal.create = std::move(plan.create);
    journal.moves = std::move(plan.moves);
    const std::vector<std::string>& wholeAside = facts.wholeAside;

    // What comes in is on the disk before the first move: a power cut after the commit point would
    // otherwise leave the new version's names over content the disk never got. The installer's own
    // files were flushed as they were staged; the payload's, in one step with the volume, else each as
    // the stage closed it: one that was not (its flush failed, or the volume's fails now) is opened
    // and flushed here.
    if (!(volumeFlushes_ && fs_.FlushVolume(staging_))) {
        std::vector<std::string_view> unflushed;
        for (size_t i = 0; i < files_.size(); ++i) {
            const StagedFile::Written& written = states_[byName_.Find(files_[i])].written;
            if (!written.unchanged && !written.flushed) unflushed.emplace_back(files_[i]);
        }
        std::atomic<bool> flushed{true};
        std::string failed, why;
        Mutex failing;
        AtOnce(unflushed.size(), [&](size_t i) {
            try {
                fs_.Open(Join(fs_, novo, std::string(unflushed[i])), fmOpenWrite | fmShareDenyNone)->Flush();
            } catch (const Exception& e) {
                const MutexLock lock(failing);
                if (flushed.exchange(false)) failed = Join(fs_, folder_, std::string(unflushed[i])), why = ReasonOf(e);
            }
        });
        if (!flushed) return Fail(InstallFault::File, failed, why);
    }
    // Everything moves out of F into antigo and into F from novo by their paths: both must still be the
    // plain folders the stage made. The staging area is the administrators' alone; this is the last
    // look before anything of F moves.
    for (const std::string& part : {novo, antigo})
        if (fs_.KindOf(part) != FileSystem::Kind::Folder) return Fail(InstallFault::File, part, "j\xe1 n\xe3o \xe9 a pasta que a instala\xe7\xe3o criou");
    journal.state = Journal::State::Switching;
    if (WriteJournal(fs_, staging_, journal) != 2) return Fail(InstallFault::File, staging_ + "\\" + kJournal, LastSystemError());

    auto failSwitch = [&](const std::string& what) {
        const std::string why = LastSystemError();
        // An undo that cannot be completed now is completed by the next run, by the journal, which
        // stays for it with the staging area.
        if (!Undo(fs_, folder_, staging_, journal)) staged_ = false;
        return Fail(InstallFault::File, what, why);
    };
    // The folders of antigo made or found on the way: each is asked about once, not once per file in it.
    std::set<std::string> asideFolders;
    const auto makeAsideParents = [&](const std::string& p) {
        const std::string parent = ParentOf(p);
        if (parent.empty() || asideFolders.count(parent)) return true;
        if (!MakeParents(fs_, antigo, p)) return false;
        for (std::string f = parent; !f.empty() && asideFolders.insert(f).second; f = ParentOf(f)) {
        }
        return true;
    };
    // The earlier version's files this one drops go aside through an opening that finds them unchanged
    // once more: what moves is what was checked, whatever a folder on its way became since. One that
    // changed since the stage looked is the user's now, and stays.
    std::map<std::string, const RecordedFile*> droppedFiles;
    if (earlier_)
        for (const RecordedFile& f : earlier_->files) droppedFiles[WindowsKey(f.path)] = &f;
    std::set<std::string> dropped;
    for (const std::string& p : facts.dropped) dropped.insert(WindowsKey(p));
    for (const std::string& p : journal.aside) {
        if (!makeAsideParents(p)) return failSwitch(Join(fs_, folder_, p));
        if (!dropped.count(WindowsKey(p))) {
            if (!fs_.Move(Join(fs_, folder_, p), Join(fs_, antigo, p))) return failSwitch(Join(fs_, folder_, p));
            continue;
        }
        FileSystem::OpenedToRemove opened = fs_.OpenToRemove(folder_, fs_.FromArchiveName(p));
        using Opening = FileSystem::Opening;
        if (opened.result == Opening::Gone || opened.result == Opening::Outside || opened.result == Opening::NotPlain)
            continue;  // gone, or made a link or given another name since: not the product's to move
        const bool same = opened.result == Opening::Opened && ContentOf(*opened.file, *droppedFiles.at(WindowsKey(p))) ==
                                                                  RecordedContent::recorded;
        if (opened.result == Opening::Opened && !same) {
            kept_.push_back(p);
            continue;
        }
        if (!same || !opened.file->MoveTo(Join(fs_, antigo, p))) return failSwitch(Join(fs_, folder_, p));
    }
    for (const std::string& f : journal.create)
        if (!fs_.CreateFolder(Join(fs_, folder_, f))) return failSwitch(Join(fs_, folder_, f));
    for (const std::string& p : journal.moves) {
        const std::string target = Join(fs_, folder_, p), old = Join(fs_, antigo, p);
        // A folder that becomes a file has had its files moved aside into antigo's folder of that
        // name already: emptied, it goes (the undo brings antigo's folder back whole). One that still
        // holds files the product did not write refuses, and the switch is undone.
        const FileSystem::Kind there = fs_.KindOf(target);
        const bool emptied = there == FileSystem::Kind::Folder && fs_.FolderExists(old);
        if (emptied ? !fs_.RemoveFolder(target)
                    : there != FileSystem::Kind::None && !(makeAsideParents(p) && fs_.Move(target, old)))
            return failSwitch(target);
        if (!fs_.Move(Join(fs_, novo, p), target)) return failSwitch(target);
    }
    // The commit point, the first copy of the journal saying done: from here on the new version
    // stands, whatever happens (a second copy that cannot be written only leaves the first to be read).
    journal.state = Journal::State::Done;
    const int copies = WriteJournal(fs_, staging_, journal);
    if (copies == 0) return failSwitch(staging_ + "\\" + kJournal);
    switched_ = true;
    made_.clear();  // the product's now: the record counts them
    // Folders of the earlier version that this one no longer has, once emptied.
    if (earlier_) {
        std::set<std::string> kept;
        for (const std::string& p : files_)
            for (std::string f = ParentOf(p); !f.empty(); f = ParentOf(f)) kept.insert(WindowsKey(f));
        for (const std::string& f : DeepestFirst(earlier_->folders))
            if (!kept.count(WindowsKey(f))) fs_.RemoveFolder(Join(fs_, folder_, f));
    }
    // The earlier copies: what the whole folders held goes as the plan listed it, with no second listing;
    // anything else there (and what stays of it) goes with the staging area. They are the undo of a
    // journal whose second copy still says switching: then they stay, for the next run's recovery.
    if (copies < 2) return {};
    for (auto& [file, kind] : filesAside) file = antigo + "\\" + file;
    for (auto& level : foldersAside)
        for (std::string& f : level) f = antigo + "\\" + f;
    if (!RemoveListed(fs_, filesAside, foldersAside)) {
        std::vector<std::string> wholeHost;
        for (const std::string& w : wholeAside) wholeHost.push_back(Join(fs_, "", w).substr(1));
        ReturnUnlisted(fs_, folder_, antigo, wholeHost, filesAside, foldersAside);
    }
    return {};
}
