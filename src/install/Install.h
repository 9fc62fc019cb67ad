// The install as a transaction over the file-system interface: the new files are staged beside the
// install folder, proved whole, then switched in by moves that a journal lets the next run finish or
// undo (portable; the installer's window, its silent run and the uninstaller call it).
//
//   <maker>\<folder>\             the install folder F: the product as the user sees it
//   <maker>\<folder>.~inst\       the staging area S, on the same volume, made by the run and removed by it
//       novo\                     the new version's files, restored here first, then moved into F
//       antigo\                   what the switch moved out of F: the earlier version's files
//       diario                    the journal: written before the first move, renamed into its final
//                                 state at the commit point
//
// The road:  Recover (a killed run's staging area is finished or undone)
//            Stage   (files into novo; nothing of F changes; any failure removes S)
//            Switch  (journal "switching"; per path: F\p -> antigo\p, novo\p -> F\p; journal "done":
//                     the commit point; then antigo and S are removed)
// A kill before the commit point leaves, once recovered, the earlier version exactly; after it, the new
// one. Every move is a rename on one volume, so the switch takes as long as a few thousand renames.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/FileSystem.h"
#include "framework/Threads.h"
#include "install/InstallRecord.h"
#include "install/WindowsPaths.h"
#include "install/Sha256.h"

// The payload's files by name: each path is kept once, in the list the index is built over, and
// found by a binary search over positions (a map would keep a second copy of every path).
class NameIndex {
public:
    static constexpr size_t npos = size_t(-1);
    void Build(const std::vector<std::string>& names);
    size_t Find(std::string_view name) const;  // the first position of name, or npos

private:
    const std::vector<std::string>* names_ = nullptr;
    std::vector<uint32_t> order_;
};

// What an install knows of one payload file, by its position: what the install folder held at its
// path, the stamp the payload's index gives it, and what the restore wrote.
// One is kept for each file, so the widest fields come first: no padding between them.
struct StagedFile {
    struct Written {
        Sha256::Words hash{};
        int64_t size = 0;
        bool wrote = false;       // the restore opened it for writing
        bool sequential = true;   // only appended to: hash and size are the content's
        bool staged = true;       // the file is in novo
        bool unchanged = false;   // the install folder's file is this one, stamp included: nothing was staged
        bool flushed = false;     // put on the disk through the handle that wrote it, as it was closed
    };
    Written written;
    int32_t stamp = 0;
    FileSystem::Kind kind = FileSystem::Kind::None;
    bool stamped = false;    // the index gives a stamp
    bool sameStamp = false;  // and the install folder's file has it
};

// How an install failed; what the installer's message and exit code are chosen by.
enum class InstallFault {
    None,
    Folder,        // the install folder or the staging area cannot be made
    Payload,       // the payload is damaged or cannot be read: nothing was installed
    File,          // a file cannot be written (staged) or switched in
    Room,          // the volume has too little free space for what the install writes
    OtherProduct,  // the folder holds another product's install
    Link,          // a folder on the way into the install folder is a link: nothing is written through it
    // Others than the administrators and the system may change the install folder (and it could not be
    // given the administrators-only list), or rename a folder above it: what names the uninstaller
    // there could be made to run theirs. `why` names them.
    Unsafe,
};

struct InstallResult {
    InstallFault fault = InstallFault::None;
    std::string what;  // the file or folder concerned
    std::string why;   // the system's reason, or what was wrong
    bool ok() const { return fault == InstallFault::None; }
};

// StagingFolderOf and StagedPathLength, the staging area's rules, are in WindowsPaths.h.

// What the recovery of a killed run found and did.
enum class Recovery {
    Clean,      // there is no staging area
    Recovered,  // a killed run's staging area was finished or undone, and is gone
    NotOurs,    // something has the staging area's name, but no journal of its own says it is this
                // install's: it is left as it is
    Stays,      // the staging area could not be recovered whole: something of it stays
};
// Finishes or undoes what a killed run left beside installFolder, by the journal of its staging area,
// then removes the staging area: after the commit point only the leftovers go; before it the earlier
// version comes back, and the folders the run made go when empty. A staging area is this install's
// only when its journal names installFolder and (when id is not empty) the product id; one whose
// journal is not on the disk yet holds nothing but the journal's temporary files (or, left by an
// earlier installer while it staged, novo and antigo alone). Nothing is ever followed through a link.
// committed, when given, is told the record of a run that passed its commit point (as the install
// folder holds it), before its staging area goes: what that run did not live to do after its commit
// point (its shortcut, its list entry) is rolled forward from it.
Recovery RecoverInstall(FileSystem& fs, const std::string& installFolder, const std::string& id,
                        const std::function<void(const InstallRecord&)>& committed = nullptr);

// What the journal of the staging area beside installFolder says, when it reads and names that
// folder: the product's id, and whether its run passed the commit point (its files, uninstaller and
// record are the ones in the folder, whether or not a list entry names them yet).
struct StagingMarks {
    bool found = false;
    bool committed = false;
    std::string id;
};
StagingMarks ReadStagingMarks(FileSystem& fs, const std::string& installFolder);

// Whether no folder above folder lets others than the administrators, the system and this program's
// account rename it or its entries (a folder that is not there is not asked about): else an Unsafe
// result naming the first that does, and who.
InstallResult CheckFoldersAbove(FileSystem& fs, const std::string& folder);
// The same, and that nobody else may change folder itself or what is made in it.
InstallResult CheckGuarded(FileSystem& fs, const std::string& folder);

// The switch worked out as data, from what the install folder F holds on the way of what comes in
// and of what leaves: so it is tested as data, and one executor carries out any plan.
struct SwitchFacts {
    std::vector<std::string_view> arriving;  // paths below F that come in from novo (the payload's files
                                             // that changed, then the installer's own), as views of the
                                             // install's own list: a copy of each would double its paths
    std::vector<std::string> dropped;       // the earlier version's files this one drops, there and not the user's
    std::vector<std::string> earlierFiles;  // every file the earlier install wrote
    std::vector<std::string> wholeAside;    // the earlier version's folders that leave as one: all they hold leaves
    std::map<std::string, FileSystem::Kind> kinds;  // what F holds at each path asked, by WindowsKey; none when not asked
};
struct SwitchPlan {
    std::vector<std::string> aside;   // moved out of F into antigo, in this order: the folders that leave
                                      // whole, the dropped files, the earlier files in a new folder's way
    std::vector<std::string> create;  // folders made in F, parents first
    std::vector<std::string> moves;   // moved out of F if there (into antigo), then in from novo: the
                                      // folders F lacks as one, then the files one by one
    std::string blocked, why;         // a path in the way that is not the product's, and why: no switch
};
SwitchPlan PlanSwitch(const SwitchFacts& facts);

// One install or upgrade of a product into its folder.
class Installation {
public:
    // record: the product's identity (id, version, names, exe, entry key); the install fills in the
    // rest (its installFolder, when empty, is installFolder). files: the payload's files, relative to the install folder, as the archive names them;
    // contentSize: their sizes added up.
    Installation(FileSystem& fs, std::string installFolder, InstallRecord record, std::vector<std::string> files,
                 int64_t contentSize);
    ~Installation();  // a staging area that was not switched in is removed

    // Checks the folder (another product's install, links on the way, free space), makes the folders
    // up to it and the staging area, and has restore write the payload through the file system it is
    // given: paths below the install folder land in the staging area. restore returns false with
    // the file that failed (empty when the payload itself is at fault) and the reason. Then
    // payloadWhole is asked: false means the payload is damaged. Nothing of the install folder
    // changes in this step.
    InstallResult Stage(const std::function<bool(FileSystem& staging, std::string& failedFile, std::string& why)>& restore,
                        const std::function<bool()>& payloadWhole);
    // The folder the payload's own paths name as the install folder, when that is not the install
    // folder (the archive says "c:\maker\product" and the install goes elsewhere): Stage's file system
    // takes the restore's paths below it as paths below the install folder.
    void SetRestoreFolder(std::string folder) { restoreFolder_ = std::move(folder); }
    // How many threads of its own Stage writes the files the restore makes afresh on, each held in
    // memory until the restore closes it (0: each is written as the restore writes it). Two keep the
    // restore as busy as four or eight did; under Wine each thread adds some 1 MB to the install's peak.
    void SetStageWriters(int writers) { stageWriters_ = writers; }
    // The stamps the payload's index gives its files: stamps[i] is the stamp of files[i] (none given:
    // empty). An earlier file with another stamp cannot stay unchanged, so it is written without being
    // read to be compared.
    void SetIndexStamps(std::vector<int32_t> stamps);
    // Told, as RecoverInstall tells it, the record of a killed run of the product that passed its
    // commit point, when Stage finds its staging area.
    void SetRollForward(std::function<void(const InstallRecord&)> committed) { rollForward_ = std::move(committed); }
    // Adds a file of the installer's own (the uninstaller) to the staged files.
    InstallResult StageExtra(const std::string& name, const void* bytes, size_t size);

    // The record the switch will leave (complete after Stage but for its files, which the switch
    // formats from the stage's own list; the shortcut may still be set).
    InstallRecord& Record() { return record_; }
    // The earlier install of the same product that the folder holds, if any.
    const InstallRecord* Earlier() const { return earlier_.get(); }
    // Files of the earlier version that this one no longer has and that the user changed: they stay.
    const std::vector<std::string>& KeptFiles() const { return kept_; }
    // How many of the payload's files the stage wrote.
    int FilesStaged() const { return static_cast<int>(files_.size()); }
    // Of them, those the install folder already held as this version has them: not written again.
    int FilesUnchanged() const;

    // Moves the staged files into the install folder and the earlier ones out, journaled; writes the
    // record; at the commit point the earlier copies are deleted. A failure before the commit point
    // puts the earlier version back. The staging area stays, its journal saying done, until Finish.
    InstallResult Switch();
    // After a switch, once what the install does beyond its files is done (its list entry): the
    // staging area goes. Until then, a kill leaves the journal saying that the folder holds a whole
    // install of the product, which the uninstaller trusts in place of the list entry.
    void Finish();

private:
    InstallResult Fail(InstallFault fault, const std::string& what, const std::string& why);
    // Stages a file of the installer's own that write writes (a fault it throws fails the stage on it).
    InstallResult StageFile(const std::string& name, const std::function<void(TStream&)>& write);
    // files and folders get what those folders hold, as listed: below F, in the host's form; folders by
    // their depth below the folder that leaves.
    std::vector<std::string> WholeFoldersLeaving(const std::set<std::string>& leaving,
                                                 std::vector<std::pair<std::string, FileSystem::Kind>>& files,
                                                 std::vector<std::vector<std::string>>& folders);
    bool CheckFoldersAbove(InstallResult& result);
    bool GuardInstallFolder(InstallResult& result);
    bool CheckOwner(InstallResult& result);
    bool CheckLinks(InstallResult& result);
    // What the install folder holds at relative, as the stage found it (asked anew for a path it did not see).
    FileSystem::Kind KindInFolder(const std::string& relative);
    // The same, or None for a path the stage did not see.
    FileSystem::Kind KnownKind(std::string_view relative) const;
    // Starts listing the earlier version's folders in F; the restore goes on meanwhile.
    void ListEarlierFolders();
    void List(size_t earlierFolder);  // lists earlierFolders_[earlierFolder] into its listing

    FileSystem& fs_;
    std::string folder_, staging_, restoreFolder_;
    int stageWriters_ = 2;
    InstallRecord record_;
    std::unique_ptr<InstallRecord> earlier_;
    std::vector<std::string> files_;
    NameIndex byName_;                 // files_ by name
    std::vector<StagedFile> states_;   // by position in files_
    std::vector<std::string> extras_;
    std::vector<std::string> kept_;
    std::vector<std::string> dropped_;  // the earlier version's files this one no longer has
    // What the install folder held at each folder on the way of the payload's files, by path below it
    // ("" for the folder itself), as Stage found it.
    std::map<std::string, FileSystem::Kind> folderKinds_;
    bool folderThere_ = false;  // the stage found F a folder: else it has no entry below F, which held nothing
    std::vector<std::string> made_;  // folders up to the install folder this run made, deepest first
    int madeCounted_ = 0;            // of them, those from the install folder upwards, as the journal counts them
    int64_t contentSize_;
    std::function<void(const InstallRecord&)> rollForward_;
    bool staged_ = false, switched_ = false;
    // The volume could be flushed in one step when the stage began: else each file is put on the disk
    // as the stage closes it.
    bool volumeFlushes_ = false;
    // The earlier version's folders below F, and what each held: the switch finds the folders that
    // leave whole by them. Most are listed while the restore runs; the switch lists the rest.
    struct Listing {
        bool listed = false, folder = false;  // folder: it was one, and its names are all there
        std::vector<std::string> names;
    };
    std::vector<std::string> earlierFolders_;
    std::vector<Listing> listings_;
    Thread lister_;  // last: a lister still running ends before what it fills goes
};
