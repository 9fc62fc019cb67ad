// The install as a transaction: a fresh install and an upgrade, each failure before the switch leaving
// the folder as it was, and a kill after every single file-system operation recovered to one version
// whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "archive_support.h"
#include "install/Install.h"
#include "install/Uninstall.h"

using archive_test::Exists;
using archive_test::FilesBelow;
using archive_test::MakeDirs;
using archive_test::ReadFile;
using archive_test::Stamp;
using archive_test::StampOf;
using archive_test::TempDirTest;
using archive_test::WriteFile;

namespace {

using Version = std::map<std::string, std::string>;  // path below the install folder ('/') -> content
using Stamps = std::map<std::string, int32_t>;        // path -> stamp, where it is not kStamp

const int32_t kStamp = Stamp(2024, 5, 6, 7, 8, 10);

// Version 1 and version 2 of a product: v2 changes files (after an equal start, longer, shorter),
// adds one in a new folder, drops two, turns a file into a folder ("modelo") and a folder into a file
// ("extra"), and keeps others as they were: a folder of them ("docs"), and one with a new stamp only
// (kV2Stamps).
const Version kV1 = {
    {"app.exe", "program 1"}, {"leia.txt", "read me 1"}, {"dados/a.dat", "data a"},
    {"dados/velho.dat", "dropped"}, {"modelo", "a file in v1"}, {"extra/x.txt", "under a folder in v1"},
    {"notas.txt", "dropped, edited later"}, {"curto.txt", "a long line of text"}, {"mesmo.txt", "same bytes"},
    {"config.ini", "setting=1"}, {"docs/guia.txt", "guide"}, {"docs/sub/faq.txt", "questions"},
};
const Version kV2 = {
    {"app.exe", "program 2, longer"}, {"leia.txt", "read me 1"}, {"dados/a.dat", "data a, new"},
    {"novo/sub/b.dat", "new file"}, {"modelo/m.txt", "a folder in v2"}, {"extra", "a file in v2"},
    {"curto.txt", "a long line"}, {"mesmo.txt", "same bytes"}, {"config.ini", "setting=1"},
    {"docs/guia.txt", "guide"}, {"docs/sub/faq.txt", "questions"},
};
const Stamps kV2Stamps = {{"mesmo.txt", Stamp(2025, 1, 2, 3, 4, 6)}};

int32_t StampIn(const Stamps& stamps, const std::string& path) {
    const auto found = stamps.find(path);
    return found == stamps.end() ? kStamp : found->second;
}

std::string Backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

InstallRecord Identity(const std::string& version, const std::string& id = "Acme.Tool") {
    InstallRecord r;
    r.id = id;
    r.version = version;
    r.displayName = "Acme Tool";
    r.windowTitle = "acme";
    r.exeName = "app.exe";
    r.entryKey = id;
    r.installFolder = "C:\\pf\\Acme\\Tool";  // the record's Windows path stands for the test's folder
    return r;
}

// Writes a version through the staging file system as the restore engine does: open, a few pieces,
// stamp, close.
bool Restore(FileSystem& fs, const std::string& folder, const Version& v, std::string& failed, std::string& why,
             const Stamps& stamps = {}) {
    for (const auto& [path, content] : v) {
        const std::string name = Backslashes(path);
        std::vector<std::string> chain;
        for (std::string p = ParentOf(name); !p.empty(); p = ParentOf(p)) chain.insert(chain.begin(), p);
        for (const std::string& p : chain)
            if (!fs.FolderExists(folder + "\\" + p) && !fs.CreateFolder(folder + "\\" + p)) {
                failed = folder + "\\" + p;
                why = "cannot make the folder";
                return false;
            }
        try {
            const auto file = fs.Open(folder + "\\" + name, fmCreate | fmShareExclusive);
            for (size_t at = 0; at < content.size(); at += 4)
                file->WriteBuffer(content.data() + at, static_cast<int64_t>(std::min<size_t>(4, content.size() - at)));
            fs.SetFileStamp(*file, StampIn(stamps, path));
        } catch (const Exception& e) {
            failed = folder + "\\" + name;
            why = ReasonOf(e);  // as the restore engine gives it
            return false;
        }
    }
    return true;
}

std::vector<std::string> Names(const Version& v) {
    std::vector<std::string> names;
    for (const auto& [path, content] : v) names.push_back(Backslashes(path));
    return names;
}

int64_t SizeOf(const Version& v) {
    int64_t n = 0;
    for (const auto& [path, content] : v) n += static_cast<int64_t>(content.size());
    return n;
}

// The stamps of v as the payload's index gives them, in the order of Names(v).
std::vector<int32_t> IndexStamps(const Version& v, const Stamps& stamps) {
    std::vector<int32_t> index;
    for (const auto& [path, content] : v) index.push_back(StampIn(stamps, path));
    return index;
}

InstallResult InstallVersion(FileSystem& fs, const std::string& folder, const Version& v, const std::string& version,
                             bool whole = true, const std::string& id = "Acme.Tool", const Stamps& stamps = {},
                             int writers = 2) {
    Installation install(fs, folder, Identity(version, id), Names(v), SizeOf(v));
    install.SetIndexStamps(IndexStamps(v, stamps));
    install.SetStageWriters(writers);
    InstallResult r = install.Stage(
        [&](FileSystem& staging, std::string& failed, std::string& why) {
            return Restore(staging, folder, v, failed, why, stamps);
        },
        [&] { return whole; });
    if (!r.ok()) return r;
    r = install.StageExtra("Desinstalar.exe", "MZ", 2);
    if (r.ok()) r = install.Switch();
    if (r.ok()) install.Finish();
    return r;
}

// A journal as an install writes it, with its steps (lines such as "Move=a\\b").
std::string JournalText(const std::string& state, const std::string& folder, const std::vector<std::string>& steps = {},
                        const std::string& id = "Acme.Tool", int made = 0) {
    std::string text = "Install journal 2\r\nState=" + state + "\r\nId=" + id + "\r\nFolder=" + folder +
                       "\r\nMade=" + std::to_string(made) + "\r\n";
    for (const std::string& step : steps) text += step + "\r\n";
    return text + "End\r\n";
}

// Whether the recovery of a killed run left the folder with no staging area.
bool RecoveredWhole(FileSystem& fs, const std::string& folder, const std::string& id = "Acme.Tool") {
    const Recovery r = RecoverInstall(fs, folder, id);
    return r == Recovery::Clean || r == Recovery::Recovered;
}

class InstallTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDirs(dir_ + "/pf");
        folder_ = dir_ + "/pf/Acme/Tool";
    }
    // The folder's files and their contents, without the uninstaller and the record.
    Version Found() const {
        Version found;
        for (const std::string& f : FilesBelow(folder_))
            if (f != "Desinstalar.exe" && f != "Desinstalar.dat") found[f] = ReadFile(folder_ + "/" + f);
        return found;
    }
    // The paths of v whose stamps are not the ones given.
    std::vector<std::string> MisStamped(const Version& v, const Stamps& stamps = {}) const {
        std::vector<std::string> wrong;
        for (const auto& [path, content] : v)
            if (StampOf(folder_ + "/" + path) != StampIn(stamps, path)) wrong.push_back(path);
        return wrong;
    }
    // What tells a file apart from a copy put in its place: its inode, and the time its inode last
    // changed (a rename sets it).
    std::pair<ino_t, int64_t> FileIdOf(const std::string& path) const {
        struct stat st {};
        EXPECT_EQ(0, lstat((folder_ + "/" + path).c_str(), &st)) << path;
        return {st.st_ino, int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    }
    std::string folder_;
};

TEST_F(InstallTest, AFreshInstallPutsEveryFileInPlaceAndRecordsIt) {
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    EXPECT_EQ(Found(), kV1);
    EXPECT_FALSE(Exists(StagingFolderOf(folder_)));
    const InstallRecord r = ReadInstallRecord(folder_);
    EXPECT_EQ(r.id, "Acme.Tool");
    EXPECT_EQ(r.createdAbove, 2);  // Acme and Tool
    EXPECT_EQ(r.files.size(), kV1.size());
    for (const RecordedFile& f : r.files) EXPECT_TRUE(UnchangedSince(folder_, f)) << f.path;
    EXPECT_EQ(ReadFile(folder_ + "/Desinstalar.exe"), "MZ");
}

TEST_F(InstallTest, AnUpgradeSwitchesEveryPathAndKeepsWhatTheUserChanged) {
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    WriteFile(folder_ + "/notas.txt", "the user's own notes");
    WriteFile(folder_ + "/meu.txt", "a file the user added");
    WriteFile(folder_ + "/config.ini", "setting=2");  // v2 has it as v1 had it: v2's comes back
    const auto leia = FileIdOf("leia.txt"), faq = FileIdOf("docs/sub/faq.txt"), mesmo = FileIdOf("mesmo.txt");
    const InstallResult upgraded = InstallVersion(HostFileSystem(), folder_, kV2, "2.0.0.0", true, "Acme.Tool", kV2Stamps);
    ASSERT_TRUE(upgraded.ok()) << int(upgraded.fault) << " " << upgraded.what << ": " << upgraded.why;
    Version expected = kV2;
    expected["notas.txt"] = "the user's own notes";  // dropped by v2, but changed: the user's now
    expected["meu.txt"] = "a file the user added";
    EXPECT_EQ(Found(), expected);
    EXPECT_EQ(MisStamped(kV2, kV2Stamps), std::vector<std::string>());
    EXPECT_EQ(FileIdOf("leia.txt"), leia) << "unchanged files stay where they are";
    EXPECT_EQ(FileIdOf("docs/sub/faq.txt"), faq);
    EXPECT_NE(FileIdOf("mesmo.txt"), mesmo) << "the same bytes with another stamp are replaced";
    const InstallRecord r = ReadInstallRecord(folder_);
    EXPECT_EQ(r.version, "2.0.0.0");
    EXPECT_EQ(r.createdAbove, 2) << "carried over from the first install";
    EXPECT_EQ(r.files.size(), kV2.size());
    for (const RecordedFile& f : r.files) EXPECT_TRUE(UnchangedSince(folder_, f)) << f.path << ": recorded as it is";
    EXPECT_FALSE(Exists(folder_ + "/dados/velho.dat"));
    EXPECT_FALSE(Exists(StagingFolderOf(folder_)));
}

// Which of the install folder's files an upgrade opens to read: each one whose bytes it compares.
class ReadsOfTheFolder : public ForwardingFileSystem {
public:
    explicit ReadsOfTheFolder(std::string folder) : folder_(std::move(folder) + "/") {}
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        std::string path = p;
        std::replace(path.begin(), path.end(), '\\', '/');
        if ((mode & 0xFF00) != fmCreate && (mode & 3) == fmOpenRead && path.rfind(folder_, 0) == 0)
            read.insert(path.substr(folder_.size()));
        return ForwardingFileSystem::Open(p, mode);
    }
    std::set<std::string> read;

private:
    std::string folder_;
};

// A file whose stamp is not the one the payload's index gives cannot be left as it is: it is replaced
// without being read. Without an index every earlier file is compared; the result is the same.
TEST_F(InstallTest, AnEarlierFileWithAnotherStampThanTheIndexSaysIsNotReadToBeCompared) {
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "with the index's stamps" : "without an index");
        archive_test::RemoveTree(dir_ + "/pf");
        MakeDirs(dir_ + "/pf");
        ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
        const auto leia = FileIdOf("leia.txt");
        ReadsOfTheFolder fs(folder_);
        Installation install(fs, folder_, Identity("2.0.0.0"), Names(kV2), SizeOf(kV2));
        if (indexed) install.SetIndexStamps(IndexStamps(kV2, kV2Stamps));
        InstallResult r = install.Stage(
            [&](FileSystem& staging, std::string& failed, std::string& why) {
                return Restore(staging, folder_, kV2, failed, why, kV2Stamps);
            },
            [] { return true; });
        if (r.ok()) r = install.StageExtra("Desinstalar.exe", "MZ", 2);
        if (r.ok()) r = install.Switch();
        if (r.ok()) install.Finish();
        ASSERT_TRUE(r.ok()) << r.what << ": " << r.why;
        EXPECT_EQ(Found(), kV2);
        EXPECT_EQ(MisStamped(kV2, kV2Stamps), std::vector<std::string>());
        EXPECT_EQ(FileIdOf("leia.txt"), leia);
        EXPECT_TRUE(fs.read.count("leia.txt")) << "an unchanged file is known by its bytes";
        EXPECT_EQ(fs.read.count("mesmo.txt"), indexed ? 0u : 1u);
    }
}

// An install into a folder of the administrator's choice: the payload's paths still name its own
// folder; the files land in the chosen one, and a file that fails is named where it was to go.
TEST_F(InstallTest, TheRestoreFolderIsMappedOntoTheInstallFolder) {
    const std::string payloadFolder = "c:\\Acme\\Tool";
    const auto install = [&](const Version& v, std::string& failed) {
        Installation installation(HostFileSystem(), folder_, Identity("1.0.0.0"), Names(v), SizeOf(v));
        installation.SetRestoreFolder(payloadFolder);
        InstallResult r = installation.Stage(
            [&](FileSystem& staging, std::string& f, std::string& why) { return Restore(staging, payloadFolder, v, f, why); },
            [] { return true; });
        failed = r.what;
        if (r.ok()) r = installation.Switch();
        if (r.ok()) installation.Finish();
        return r;
    };
    std::string failed;
    Version broken = kV1;
    broken["dados/a.dat/x"] = "a file under a file";
    EXPECT_EQ(install(broken, failed).fault, InstallFault::File);
    EXPECT_EQ(failed, folder_ + "\\dados\\a.dat");
    EXPECT_FALSE(Exists(folder_));
    ASSERT_TRUE(install(kV1, failed).ok()) << failed;
    EXPECT_EQ(Found(), kV1);
}

// Any failure before the switch leaves the folder exactly as it was, and no staging area.
TEST_F(InstallTest, AFailureBeforeTheSwitchChangesNothing) {
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    const std::string before = ReadFile(folder_ + "/Desinstalar.dat");
    Version broken = kV2;
    broken["dados/a.dat/x"] = "a file under a file: it cannot be written";
    const struct {
        const char* what;
        std::function<InstallResult()> run;
        InstallFault fault;
    } cases[] = {
        {"a damaged payload", [&] { return InstallVersion(HostFileSystem(), folder_, kV2, "2.0.0.0", false); }, InstallFault::Payload},
        {"a file that cannot be written", [&] { return InstallVersion(HostFileSystem(), folder_, broken, "2.0.0.0"); }, InstallFault::File},
        {"another product's folder", [&] { return InstallVersion(HostFileSystem(), folder_, kV2, "2.0.0.0", true, "Other.Product"); },
         InstallFault::OtherProduct},
    };
    for (const auto& c : cases) {
        const InstallResult r = c.run();
        EXPECT_EQ(r.fault, c.fault) << c.what << ": " << r.what << " " << r.why;
        EXPECT_EQ(Found(), kV1) << c.what;
        EXPECT_EQ(ReadFile(folder_ + "/Desinstalar.dat"), before) << c.what;
        EXPECT_FALSE(Exists(StagingFolderOf(folder_))) << c.what;
    }
}

// A file the stage cannot make (the disk is full) fails the install on that file, named where it was
// to go, with the system's reason, whether the stage's writers write it out after the restore has gone
// on or the restore writes it itself; nothing of the folder changes.
TEST_F(InstallTest, AFileTheStageCannotMakeIsNamedWithTheSystemsReason) {
    static const char kFull[] = "There is not enough space on the disk.";
    class FullDisk : public ForwardingFileSystem {
    public:
        std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
            const std::string file = "b.dat";
            if ((mode & 0xFF00) == fmCreate && p.find(".~inst") != std::string::npos &&
                p.compare(p.size() - file.size(), file.size(), file) == 0)
                throw EFCreateError("Cannot create file \"" + p + "\". " + kFull, kFull);
            return ForwardingFileSystem::Open(p, mode);
        }
    } fs;
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    const std::string before = ReadFile(folder_ + "/Desinstalar.dat");
    for (const int writers : {2, 0}) {
        SCOPED_TRACE(writers);
        const InstallResult r = InstallVersion(fs, folder_, kV2, "2.0.0.0", true, "Acme.Tool", kV2Stamps, writers);
        EXPECT_EQ(r.fault, InstallFault::File);
        EXPECT_EQ(r.what, folder_ + "\\novo\\sub\\b.dat");
        EXPECT_EQ(r.why, kFull);
        EXPECT_EQ(Found(), kV1);
        EXPECT_EQ(ReadFile(folder_ + "/Desinstalar.dat"), before);
        EXPECT_FALSE(Exists(StagingFolderOf(folder_)));
    }
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV2, "2.0.0.0", true, "Acme.Tool", kV2Stamps, 0).ok());
    EXPECT_EQ(Found(), kV2);
}

// Nothing is written through a link, nor taken for the product's file: a link to a folder where the
// product has one, and a link to a file as the product would write it (its bytes and stamp) where the
// product has that file.
TEST_F(InstallTest, NothingIsWrittenThroughALink) {
    const struct {
        const char* path;  // below the install folder, replaced by a link to elsewhere/<path>
        bool folder;
    } cases[] = {{"dados", true}, {"leia.txt", false}};
    for (const auto& c : cases) {
        archive_test::RemoveTree(dir_ + "/pf");
        archive_test::RemoveTree(dir_ + "/elsewhere");
        MakeDirs(dir_ + "/pf");
        ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
        const std::string link = folder_ + "/" + c.path, target = dir_ + "/elsewhere/" + c.path;
        const std::string content = c.folder ? "not the product's" : kV2.at(c.path);
        MakeDirs(c.folder ? target : dir_ + "/elsewhere");
        WriteFile(c.folder ? target + "/a.dat" : target, content);
        if (!c.folder) archive_test::SetStamp(target, kStamp);
        ASSERT_EQ(0, system(("rm -r '" + link + "' && ln -s '" + target + "' '" + link + "'").c_str()));
        const InstallResult r = InstallVersion(HostFileSystem(), folder_, kV2, "2.0.0.0");
        EXPECT_EQ(r.fault, InstallFault::Link) << c.path;
        EXPECT_NE(r.what.find(c.path), std::string::npos) << r.what;
        EXPECT_EQ(ReadFile(c.folder ? target + "/a.dat" : target), content) << c.path;
        struct stat st {};
        EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << c.path;
    }
}

// The host file system until the cut: from the chosen operation on, the process is dead and nothing
// more reaches the disk (every change refused, nothing written). Removals run on several threads at
// once: the count is shared.
//
// With a power cut, the disk's cache goes too: each file written since its last flush holds again
// what it held then (one never flushed is empty), wherever it was renamed to; names made, renamed
// and removed stay as they were, as the file system's own journal keeps them. PowerCut applies it.
class CutFileSystem : public ForwardingFileSystem {
public:
    explicit CutFileSystem(int cut) : left_(cut) {}
    bool Dead() const { return left_ < 0; }
    // False: the volume cannot be flushed in one step (as under Wine), and each file must be.
    bool volumeFlushes = true;
    bool CreateFolder(const std::string& p) override { return Step() && ForwardingFileSystem::CreateFolder(p); }
    bool SetFileStamp(TStream& f, int32_t s) override {
        auto* tracked = dynamic_cast<TrackedStream*>(&f);
        return Step() && ForwardingFileSystem::SetFileStamp(tracked ? *tracked->inner : f, s);
    }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        const bool writes = mode != (fmOpenRead | fmShareDenyWrite) && mode != fmOpenRead;
        if (writes && !Step()) throw EFCreateError("Cannot create file \"" + p + "\". The process is dead");
        auto stream = ForwardingFileSystem::Open(p, mode);  // a file made before the cut may still be written whole: one step
        if (!writes) return stream;
        auto tracked = std::make_unique<TrackedStream>(*this, std::move(stream));
        if ((mode & 0xFF00) == fmCreate) tracked->Dirty();
        return tracked;
    }
    bool RemoveFile(const std::string& p) override { return Step() && ForwardingFileSystem::RemoveFile(p); }
    bool RemoveFolder(const std::string& p) override { return Step() && ForwardingFileSystem::RemoveFolder(p); }
    bool RenameFile(const std::string& a, const std::string& b) override {
        return Step() && ForwardingFileSystem::RenameFile(a, b);
    }
    bool Move(const std::string& a, const std::string& b) override { return Step() && ForwardingFileSystem::Move(a, b); }
    bool RemoveAtRestart(const std::string& p) override { return Step() && ForwardingFileSystem::RemoveAtRestart(p); }
    OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
        OpenedToRemove opened = ForwardingFileSystem::OpenToRemove(folder, relative);
        if (opened.file) opened.file = std::make_unique<CutFileToRemove>(*this, std::move(opened.file));
        return opened;
    }
    bool CreateGuardedFolder(const std::string& p) override {
        return Step() && ForwardingFileSystem::CreateGuardedFolder(p);
    }
    bool GuardFolder(const std::string& p) override { return Step() && ForwardingFileSystem::GuardFolder(p); }
    bool FlushVolume(const std::string&) override {
        if (!volumeFlushes || !Step()) return false;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [inode, file] : files_) file.durable = Content(file.fd), file.dirty = false;
        return true;
    }
    // What the disk holds after the power cut, below root.
    void PowerCut(const std::string& root) {
        for (const std::string& f : FilesBelow(root)) {
            const std::string path = root + "/" + f;
            struct stat st {};
            const auto found = lstat(path.c_str(), &st) == 0 ? files_.find(st.st_ino) : files_.end();
            if (found != files_.end() && found->second.dirty) WriteFile(path, found->second.durable);
        }
    }
    ~CutFileSystem() override {
        for (auto& [inode, file] : files_) close(file.fd);
    }

private:
    // A file opened to be removed or moved: each of those is a step, refused once the process is dead.
    class CutFileToRemove : public FileToRemove {
    public:
        CutFileToRemove(CutFileSystem& owner, std::unique_ptr<FileToRemove> file) : owner_(owner), file_(std::move(file)) {}
        int64_t Size() const override { return file_->Size(); }
        int64_t Read(void* b, int64_t n) override { return file_->Read(b, n); }
        bool Remove() override { return owner_.Step() && file_->Remove(); }
        bool MoveTo(const std::string& to) override { return owner_.Step() && file_->MoveTo(to); }

    private:
        CutFileSystem& owner_;
        std::unique_ptr<FileToRemove> file_;
    };
    // A file written through this file system: what the disk holds of it, and whether the cache holds
    // more. Its own descriptor reads it wherever it has been renamed to, and keeps its inode its own.
    struct Tracked {
        int fd = -1;
        std::string durable;
        bool dirty = false;
    };
    static std::string Content(int fd) {
        struct stat st {};
        fstat(fd, &st);
        std::string content(static_cast<size_t>(st.st_size), '\0');
        const ssize_t n = pread(fd, &content[0], content.size(), 0);
        content.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return content;
    }
    class TrackedStream : public TStream {
    public:
        TrackedStream(CutFileSystem& owner, std::unique_ptr<TStream> file) : inner(std::move(file)), owner_(owner) {}
        int64_t Read(void* b, int64_t n) override { return inner->Read(b, n); }
        int64_t Write(const void* b, int64_t n) override {
            if (owner_.Dead()) throw EWriteError("The process is dead");
            Dirty();
            return inner->Write(b, n);
        }
        int64_t Seek(int64_t o, SeekOrigin w) override { return inner->Seek(o, w); }
        int64_t Size() override { return inner->Size(); }
        void SetSize(int64_t n) override {
            Dirty();
            inner->SetSize(n);
        }
        void Flush() override {
            if (!owner_.Step()) throw EWriteError("The process is dead");
            inner->Flush();
            const std::lock_guard<std::mutex> lock(owner_.mutex_);
            Tracked& file = owner_.Track(Fd());
            file.durable = Content(file.fd);
            file.dirty = false;
        }
        void Dirty() {
            const std::lock_guard<std::mutex> lock(owner_.mutex_);
            owner_.Track(Fd()).dirty = true;
        }
        std::unique_ptr<TStream> inner;

    private:
        int Fd() { return static_cast<int>(static_cast<TFileStream&>(*inner).Handle()); }
        CutFileSystem& owner_;
    };
    // The file open as fd, tracked from now on (what it holds now is on the disk).
    Tracked& Track(int fd) {
        struct stat st {};
        fstat(fd, &st);
        Tracked& file = files_[st.st_ino];
        if (file.fd < 0) {
            file.fd = dup(fd);
            file.durable = Content(fd);
        }
        return file;
    }

    bool Step() { return --left_ >= 0; }
    std::atomic<int> left_;
    std::mutex mutex_;
    std::map<ino_t, Tracked> files_;
};

// How a run is cut: killed; the power cut, which takes the disk's cache too, on a volume that is
// flushed in one step or on one whose files must each be flushed; or killed with the journal's first
// copy found zeroed afterwards, as a damaged disk may leave a file.
enum class Cut { Kill, PowerCut, PowerCutEachFileFlushed, JournalLost };
const struct {
    Cut how;
    const char* name;
} kCuts[] = {{Cut::Kill, "kill"},
             {Cut::PowerCut, "power cut"},
             {Cut::PowerCutEachFileFlushed, "power cut, no flush of the volume"},
             {Cut::JournalLost, "journal lost"}};

// The file system a run is cut on.
void Prepare(CutFileSystem& fs, Cut how) { fs.volumeFlushes = how != Cut::PowerCutEachFileFlushed; }

void AfterCut(CutFileSystem& fs, Cut how, const std::string& root, const std::string& folder) {
    if (how == Cut::PowerCut || how == Cut::PowerCutEachFileFlushed) fs.PowerCut(root);
    const std::string journal = StagingFolderOf(folder) + "/diario";
    if (how == Cut::JournalLost && Exists(journal)) WriteFile(journal, std::string(ReadFile(journal).size(), '\0'));
}

// A cut after every single operation of an upgrade, then the next run's recovery: the folder holds
// version 1 or version 2 whole, stamps included, the record says which, and no staging area stays;
// then the same installer, the other version's or the uninstaller, in turn, does its whole work there.
// The files both versions have as they were are never moved. The user's own stay through all of it:
// a file in a product folder ("dados"), a folder of their own, and a link where a file v2 drops was;
// a file both versions have that the user changed is v2's again once v2 stands.
TEST_F(InstallTest, AKillAtAnyPointIsRecoveredToOneVersionWhole) {
    const Version users = {{"dados/usuario.txt", "the user's file"}, {"meus/nota.txt", "the user's folder"},
                           {"config.ini", "setting=2"}};
    Version v1 = kV1, v2 = kV2;
    v1.erase("dados/velho.dat");  // a link now
    Version v1Stamped = v1;       // the product's files as v1 stamped them
    v1Stamped.erase("config.ini");
    for (const auto& [path, content] : users) {
        v1[path] = content;
        v2.insert({path, content});
    }
    const std::vector<std::string> asTheyWere = {"leia.txt", "docs/guia.txt", "docs/sub/faq.txt"};
    MakeDirs(dir_ + "/elsewhere");
    WriteFile(dir_ + "/elsewhere/velho.dat", "dropped");
    for (const auto& [how, name] : kCuts) {
    SCOPED_TRACE(name);
    int versions[3] = {0, 0, 0};
    for (int cut = 0;; ++cut) {
        archive_test::RemoveTree(dir_ + "/pf");
        MakeDirs(dir_ + "/pf");
        ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
        MakeDirs(folder_ + "/meus");
        for (const auto& [path, content] : users) WriteFile(folder_ + "/" + path, content);
        ASSERT_EQ(0, unlink((folder_ + "/dados/velho.dat").c_str()));
        ASSERT_EQ(0, symlink((dir_ + "/elsewhere/velho.dat").c_str(), (folder_ + "/dados/velho.dat").c_str()));
        std::map<std::string, std::pair<ino_t, int64_t>> ids;
        for (const std::string& path : asTheyWere) ids[path] = FileIdOf(path);
        CutFileSystem fs(cut);
        Prepare(fs, how);
        const bool finished = InstallVersion(fs, folder_, kV2, "2.0.0.0", true, "Acme.Tool", kV2Stamps).ok() && !fs.Dead();
        AfterCut(fs, how, dir_ + "/pf", folder_);
        ASSERT_TRUE(RecoveredWhole(HostFileSystem(), folder_)) << "cut " << cut;
        EXPECT_FALSE(Exists(StagingFolderOf(folder_))) << "cut " << cut;
        const std::string version = ReadInstallRecord(folder_).version;
        const Version found = Found();
        if (version == "1.0.0.0") {
            EXPECT_EQ(found, v1) << "cut " << cut;
            EXPECT_EQ(MisStamped(v1Stamped), std::vector<std::string>()) << "cut " << cut;
            ++versions[1];
        } else {
            EXPECT_EQ(version, "2.0.0.0") << "cut " << cut;
            EXPECT_EQ(found, v2) << "cut " << cut;
            EXPECT_EQ(MisStamped(kV2, kV2Stamps), std::vector<std::string>()) << "cut " << cut;
            ++versions[2];
        }
        for (const std::string& path : asTheyWere) EXPECT_EQ(FileIdOf(path), ids[path]) << path << ", cut " << cut;
        struct stat link {};
        EXPECT_TRUE(lstat((folder_ + "/dados/velho.dat").c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << "cut " << cut;
        EXPECT_EQ(ReadFile(dir_ + "/elsewhere/velho.dat"), "dropped") << "cut " << cut;
        // Then whoever comes next, in turn: the same installer, the other version's, or the
        // uninstaller, each on what the recovery left; the user's own files outlive all three.
        const int next = cut % 3;
        if (next == 0) {
            const InstallResult r = InstallVersion(HostFileSystem(), folder_, kV2, "2.0.0.0", true, "Acme.Tool", kV2Stamps);
            EXPECT_TRUE(r.ok()) << "cut " << cut << ", then version 2: " << r.what << ": " << r.why;
            EXPECT_EQ(Found(), v2) << "cut " << cut;
        } else if (next == 1) {
            // Version 1 writes where the user's link now stands: it refuses, and changes nothing.
            const InstallResult r = InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0");
            EXPECT_EQ(r.fault, InstallFault::Link) << "cut " << cut << ", then version 1: " << r.what << ": " << r.why;
            EXPECT_EQ(ReadInstallRecord(folder_).version, version) << "cut " << cut;
            EXPECT_EQ(Found(), found) << "cut " << cut;
        } else {
            const InstallRecord record = ReadInstallRecord(folder_);
            UninstallReport report = RemoveInstalledFiles(folder_, record);
            EXPECT_TRUE(report.failed.empty()) << "cut " << cut;
            EXPECT_TRUE(RemoveRecordAndSelf(folder_, record, report)) << "cut " << cut;
            EXPECT_FALSE(Exists(folder_ + "/app.exe")) << "cut " << cut;
        }
        EXPECT_FALSE(Exists(StagingFolderOf(folder_))) << "cut " << cut;
        EXPECT_EQ(ReadFile(folder_ + "/dados/usuario.txt"), "the user's file") << "cut " << cut;
        EXPECT_EQ(ReadFile(folder_ + "/meus/nota.txt"), "the user's folder") << "cut " << cut;
        if (finished) break;
        ASSERT_LT(cut, 500) << "the upgrade never finished";
    }
    EXPECT_GT(versions[1], 10) << "cuts before the commit point give version 1";
    EXPECT_GT(versions[2], 0);
    }
}

// The same for a first install: after any cut and the recovery, the product is there whole or not
// at all, and then neither are the folders it made: only the maker's folder may stay, empty, after
// the few cuts between its making and the journal reaching the disk.
TEST_F(InstallTest, AKilledFirstInstallIsWholeOrAbsent) {
    for (const auto& [how, name] : kCuts) {
    SCOPED_TRACE(name);
    int makersLeft = 0;
    for (int cut = 0;; ++cut) {
        archive_test::RemoveTree(dir_ + "/pf");
        MakeDirs(dir_ + "/pf");
        CutFileSystem fs(cut);
        Prepare(fs, how);
        const bool finished = InstallVersion(fs, folder_, kV1, "1.0.0.0").ok() && !fs.Dead();
        AfterCut(fs, how, dir_ + "/pf", folder_);
        ASSERT_TRUE(RecoveredWhole(HostFileSystem(), folder_)) << "cut " << cut;
        EXPECT_FALSE(Exists(StagingFolderOf(folder_))) << "cut " << cut;
        const Version found = Found();
        EXPECT_TRUE(found.empty() || found == kV1) << "cut " << cut << ": " << found.size() << " files";
        if (!fs.Dead()) {
            EXPECT_EQ(Exists(folder_), finished) << "a failure leaves no folder it made; cut " << cut;
        }
        EXPECT_EQ(Exists(folder_ + "/Desinstalar.dat"), !found.empty()) << "cut " << cut;
        if (found.empty()) {
            EXPECT_FALSE(Exists(folder_)) << "cut " << cut;
            if (Exists(dir_ + "/pf/Acme")) ++makersLeft;
        }
        if (finished) break;
        ASSERT_LT(cut, 500);
    }
    // The cuts between the maker's folder and the journal's first copy on the disk: the staging area,
    // and the copy's making, flush and rename; with that copy lost, the second copy's three too.
    EXPECT_LE(makersLeft, how == Cut::JournalLost ? 7 : 4);
    }
}

// A killed run's staging area goes, however large, cut anywhere and then recovered: never through a
// link, whose target stays whole.
TEST_F(InstallTest, AStagingAreaGoesWholeButNeverThroughALink) {
    const std::string staging = StagingFolderOf(folder_);
    MakeDirs(dir_ + "/elsewhere/inner");
    WriteFile(dir_ + "/elsewhere/inner/keep.txt", "not the product's");
    WriteFile(dir_ + "/elsewhere/file.txt", "not the product's either");
    for (int cut = 0;; cut += 7) {
        for (int f = 0; f < 12; ++f) {
            const std::string folder = staging + "/novo/pasta" + std::to_string(f) + "/sub";
            MakeDirs(folder);
            for (int n = 0; n < 10; ++n) WriteFile(folder + "/arquivo" + std::to_string(n), "x");
        }
        ASSERT_EQ(0, symlink((dir_ + "/elsewhere").c_str(), (staging + "/novo/pasta3/link").c_str()));
        ASSERT_EQ(0, symlink((dir_ + "/elsewhere/file.txt").c_str(), (staging + "/antigo.txt").c_str()));
        WriteFile(staging + "/diario", JournalText("staging", folder_));
        CutFileSystem fs(cut);
        const bool whole = RecoveredWhole(fs, folder_) && !fs.Dead();
        ASSERT_TRUE(RecoveredWhole(HostFileSystem(), folder_)) << "cut " << cut;
        EXPECT_FALSE(Exists(staging)) << "cut " << cut;
        EXPECT_EQ(ReadFile(dir_ + "/elsewhere/inner/keep.txt"), "not the product's") << "cut " << cut;
        EXPECT_EQ(ReadFile(dir_ + "/elsewhere/file.txt"), "not the product's either") << "cut " << cut;
        if (whole) break;
        ASSERT_LT(cut, 1000);
    }
}

// The switch moves whole folders: a product's folders that the install folder lacks come in with one
// rename each, and an upgrade that changes every file moves each top folder aside and in once, so the
// switch stays short however many files there are. An upgrade that changes a few files moves only
// those, and lists and removes nothing else of the install folder.
// A file someone puts into a folder that leaves whole, after the folder was listed (here: as the
// switch writes its journal), is not the product's: it stays in the install folder.
TEST_F(InstallTest, AFilePutIntoALeavingFolderAfterItsListingStays) {
    class PutsAFile : public ForwardingFileSystem {
    public:
        explicit PutsAFile(std::string file) : file_(std::move(file)) {}
        bool RenameFile(const std::string& a, const std::string& b) override {
            if (!put_ && b.size() > 7 && b.compare(b.size() - 7, 7, "\\diario") == 0) {
                put_ = true;
                WriteFile(file_, "mine");
            }
            return ForwardingFileSystem::RenameFile(a, b);
        }

    private:
        std::string file_;
        bool put_ = false;
    };
    const Version v1 = {{"app.exe", "1"}, {"pasta/sub/dados.bin", "1"}};
    const Version v2 = {{"app.exe", "2"}, {"pasta/sub/dados.bin", "2"}};
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, v1, "1.0.0.0").ok());
    PutsAFile fs(folder_ + "/pasta/sub/usuario.txt");
    const Stamps newer = {{"app.exe", kStamp + 1}, {"pasta/sub/dados.bin", kStamp + 1}};
    ASSERT_TRUE(InstallVersion(fs, folder_, v2, "2.0.0.0", true, "Acme.Tool", newer).ok());
    Version expected = v2;
    expected["pasta/sub/usuario.txt"] = "mine";
    EXPECT_EQ(Found(), expected);
    EXPECT_FALSE(Exists(StagingFolderOf(folder_)));
}

TEST_F(InstallTest, TheSwitchMovesWholeFolders) {
    auto product = [](const std::string& content) {
        Version v = {{"app.exe", content}};
        for (int f = 0; f < 5; ++f)
            for (int n = 0; n < 20; ++n) v["pasta" + std::to_string(f) + "/sub/arquivo" + std::to_string(n)] = content;
        return v;
    };
    class MoveCounter : public CutFileSystem {
    public:
        explicit MoveCounter(std::string folder) : CutFileSystem(1 << 30), folder_(std::move(folder)) {}  // no kill
        bool Move(const std::string& a, const std::string& b) override {
            ++moves;
            Touch(a);
            return CutFileSystem::Move(a, b);
        }
        bool ListFolder(const std::string& p, std::vector<std::string>& names) override {
            if (Touch(p) && std::this_thread::get_id() == installing_) ++listedInline;
            return CutFileSystem::ListFolder(p, names);
        }
        bool RemoveFile(const std::string& p) override { return Touch(p), CutFileSystem::RemoveFile(p); }
        bool RemoveFolder(const std::string& p) override { return Touch(p), CutFileSystem::RemoveFolder(p); }
        int moves = 0;
        int listedInline = 0;  // folders of the install folder listed by the thread that installs
        std::set<std::string> touched;  // what of the install folder was moved out, listed or removed

    private:
        bool Touch(const std::string& p) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (p.rfind(folder_ + "\\", 0) != 0) return false;
            touched.insert(p.substr(folder_.size() + 1));
            return true;
        }
        std::string folder_;
        std::thread::id installing_ = std::this_thread::get_id();
        std::mutex mutex_;
    };
    MoveCounter fresh(folder_);
    ASSERT_TRUE(InstallVersion(fresh, folder_, product("1"), "1.0.0.0").ok());
    EXPECT_EQ(Found(), product("1"));
    EXPECT_EQ(fresh.moves, 5 + 3) << "five folders, the program, the uninstaller and the record";
    MoveCounter upgrade(folder_);
    ASSERT_TRUE(InstallVersion(upgrade, folder_, product("2"), "2.0.0.0").ok());
    EXPECT_EQ(Found(), product("2"));
    EXPECT_EQ(upgrade.moves, 2 * (5 + 3)) << "each aside, then in";

    const std::set<std::string> installers = {"Desinstalar.dat", "Desinstalar.exe"};
    MoveCounter same(folder_);
    ASSERT_TRUE(InstallVersion(same, folder_, product("2"), "3.0.0.0").ok());
    EXPECT_EQ(Found(), product("2"));
    EXPECT_EQ(same.touched, installers);
    EXPECT_EQ(same.moves, 2 * 2);
    Version v4 = product("2");
    v4["pasta2/sub/arquivo7"] = "4";
    MoveCounter one(folder_);
    ASSERT_TRUE(InstallVersion(one, folder_, v4, "4.0.0.0").ok());
    EXPECT_EQ(Found(), v4);
    std::set<std::string> touched = installers;
    touched.insert("pasta2\\sub\\arquivo7");
    EXPECT_EQ(one.touched, touched);
    EXPECT_EQ(one.moves, 2 * 3);

    // Every file changed, each with the new stamp the index gives: the folders leave whole, and they were
    // listed beside the restore, none by the install's own thread (a few folders list on one thread).
    Stamps newer;
    for (const auto& [path, content] : product("5")) newer[path] = kStamp + 1;
    MoveCounter all(folder_);
    ASSERT_TRUE(InstallVersion(all, folder_, product("5"), "5.0.0.0", true, "Acme.Tool", newer).ok());
    EXPECT_EQ(Found(), product("5"));
    EXPECT_EQ(all.moves, 2 * (5 + 3));
    EXPECT_EQ(all.listedInline, 0);
    EXPECT_EQ(upgrade.listedInline, 10) << "the same stamps: the switch lists the folders that may have stayed";
}

// A file system whose chosen folders others may change, as their access lists would say, until the
// list is set (when setting works); every call on the way is logged in order.
class OthersMayChange : public ForwardingFileSystem {
public:
    std::map<std::string, std::vector<std::string>> others;  // by path: who, until guarded
    bool guardWorks = true, guardChangesNothing = false;
    std::vector<std::string> calls;  // "guard P", "make P", "make guarded P", "open P"

    bool OthersWhoMayChange(const std::string& p, FolderChange c, std::vector<std::string>& who) override {
        const auto it = others.find(p);
        if (it == others.end()) return ForwardingFileSystem::OthersWhoMayChange(p, c, who);
        who = it->second;
        return true;
    }
    bool GuardFolder(const std::string& p) override {
        Log("guard " + p);
        if (!guardWorks) {
            errno = EPERM;
            return false;
        }
        if (!guardChangesNothing) others.erase(p);
        return ForwardingFileSystem::GuardFolder(p);
    }
    bool CreateGuardedFolder(const std::string& p) override {
        Log("make guarded " + p);
        return ForwardingFileSystem::CreateGuardedFolder(p);
    }
    bool CreateFolder(const std::string& p) override {
        Log("make " + p);
        return ForwardingFileSystem::CreateFolder(p);
    }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        Log("open " + p);
        return ForwardingFileSystem::Open(p, mode);
    }

private:
    void Log(const std::string& call) {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back(call);
    }
    std::mutex mutex_;
};

TEST_F(InstallTest, EveryFolderTheInstallMakesHasTheAdministratorsOnlyList) {
    OthersMayChange fs;
    ASSERT_TRUE(InstallVersion(fs, folder_, kV1, "1.0.0.0").ok());
    std::vector<std::string> made;
    for (const std::string& call : fs.calls)
        if (call.rfind("make", 0) == 0 && call.find("\\novo\\") == std::string::npos) made.push_back(call);
    // The maker's folder, the staging area (which bears the journal first) and the install folder;
    // novo and antigo inherit the staging area's list, and the product's folders novo's.
    const std::vector<std::string> expected = {"make guarded " + dir_ + "/pf/Acme",
                                               "make guarded " + StagingFolderOf(folder_),
                                               "make " + StagingFolderOf(folder_) + "\\novo",
                                               "make " + StagingFolderOf(folder_) + "\\antigo",
                                               "make guarded " + folder_};
    EXPECT_EQ(made, expected);
}

// An install folder others may change gets the list before anything in it is read (its record), and
// the upgrade goes on; when the list cannot be set, or is still not the one it must be once set,
// the install is refused naming who may change the folder, and nothing is written.
TEST_F(InstallTest, AnInstallFolderOthersMayChangeIsTakenOverBeforeItIsReadOrRefused) {
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    const struct {
        bool works, changesNothing;
        const char* why;  // empty: installed
    } cases[] = {
        {true, false, ""},
        {false, false, "pode ser alterada por Users (S-1-5-32-545), Everyone (S-1-1-0), e a sua lista de acesso n\xe3o "
                       "p\xf4" "de ser trocada: "},
        {true, true, "pode ser alterada por Users (S-1-5-32-545), Everyone (S-1-1-0), e ainda por Users (S-1-5-32-545), "
                     "Everyone (S-1-1-0) depois de trocada a sua lista de acesso"},
    };
    for (const auto& c : cases) {
        OthersMayChange fs;
        fs.others[folder_] = {"Users (S-1-5-32-545)", "Everyone (S-1-1-0)"};
        fs.guardWorks = c.works;
        fs.guardChangesNothing = c.changesNothing;
        const InstallResult r = InstallVersion(fs, folder_, kV2, "2.0.0.0", true, "Acme.Tool", kV2Stamps);
        ASSERT_FALSE(fs.calls.empty()) << c.why;
        EXPECT_EQ(fs.calls.front(), "guard " + folder_) << c.why << ": the first call that touches the folder";
        if (!*c.why) {
            ASSERT_TRUE(r.ok()) << r.what << ": " << r.why;
            EXPECT_EQ(ReadInstallRecord(folder_).version, "2.0.0.0");
            continue;
        }
        EXPECT_EQ(r.fault, InstallFault::Unsafe) << c.why;
        EXPECT_EQ(r.what, folder_);
        EXPECT_EQ(r.why.substr(0, std::string(c.why).size()), c.why);
        EXPECT_EQ(fs.calls.size(), 1u) << c.why << ": nothing is read or made after the refusal";
        EXPECT_EQ(ReadInstallRecord(folder_).version, "2.0.0.0") << "the install before stays";
        EXPECT_FALSE(Exists(StagingFolderOf(folder_)));
    }
}

// A folder above the install folder that others may rename is refused before anything is made; an
// access list that cannot be read counts as one that lets others in.
TEST_F(InstallTest, AFolderAboveThatOthersMayRenameRefusesTheInstall) {
    OthersMayChange fs;
    fs.others[dir_ + "/pf"] = {"Authenticated Users (S-1-5-11)"};
    const InstallResult r = InstallVersion(fs, folder_, kV1, "1.0.0.0");
    EXPECT_EQ(r.fault, InstallFault::Unsafe);
    EXPECT_EQ(r.what, dir_ + "/pf");
    EXPECT_EQ(r.why, "pode ser renomeada por Authenticated Users (S-1-5-11)");
    EXPECT_EQ(fs.calls, std::vector<std::string>());
    EXPECT_FALSE(Exists(dir_ + "/pf/Acme"));

    class Unreadable : public OthersMayChange {
        bool OthersWhoMayChange(const std::string&, FolderChange, std::vector<std::string>&) override {
            errno = EACCES;
            return false;
        }
    } unreadable;
    const InstallResult u = InstallVersion(unreadable, folder_, kV1, "1.0.0.0");
    EXPECT_EQ(u.fault, InstallFault::Unsafe);
    EXPECT_EQ(u.why, "a sua lista de acesso n\xe3o p\xf4" "de ser lida: " + std::string(std::strerror(EACCES)))
        << "the system's own reason";
    EXPECT_FALSE(Exists(dir_ + "/pf/Acme"));
}

// The host's own model: mode bits. A folder others may write is given the owner's alone by the
// install, through its handle; the folders the install makes allow others nothing.
TEST_F(InstallTest, OnThisHostAFolderOthersMayWriteLosesTheirWrite) {
    MakeDirs(folder_);
    ASSERT_EQ(0, chmod(folder_.c_str(), 0777));
    std::vector<std::string> who;
    ASSERT_TRUE(HostFileSystem().OthersWhoMayChange(folder_, FolderChange::Contents, who));
    EXPECT_EQ(who.size(), 2u) << "its group and the others";
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    struct stat st {};
    ASSERT_EQ(0, stat(folder_.c_str(), &st));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_TRUE(HostFileSystem().OthersWhoMayChange(folder_, FolderChange::Contents, who));
    EXPECT_EQ(who, std::vector<std::string>());
    ASSERT_TRUE(HostFileSystem().OthersWhoMayChange(folder_ + "/dados", FolderChange::Contents, who));
    EXPECT_EQ(who, std::vector<std::string>());
    // A sticky folder lets others rename only what is theirs.
    ASSERT_EQ(0, chmod((dir_ + "/pf").c_str(), 01777));
    ASSERT_TRUE(HostFileSystem().OthersWhoMayChange(dir_ + "/pf", FolderChange::Names, who));
    EXPECT_EQ(who, std::vector<std::string>());
    ASSERT_TRUE(HostFileSystem().OthersWhoMayChange(dir_ + "/pf", FolderChange::Contents, who));
    EXPECT_EQ(who.size(), 2u);
}

}  // namespace

namespace {

// A recovery follows every journal line, whatever its kind, only through plain folders: a journal
// whose steps pass through a link (here "sys", leading elsewhere) moves, makes and removes nothing
// there, and its staging area stays for a look.
TEST_F(InstallTest, NoJournalLineIsFollowedThroughALink) {
    const struct {
        const char* step;
        const char* stagedFile;  // put in the staging area first, below it
    } cases[] = {
        {"Create=sys\\vazia", nullptr},
        {"Move=sys\\alvo.txt", nullptr},
        {"Aside=sys\\novo.txt", "antigo/sys/novo.txt"},
        {"Move=dados\\a.dat", "novo/dados"},  // novo's own folder a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        archive_test::RemoveTree(dir_ + "/pf");
        archive_test::RemoveTree(dir_ + "/elsewhere");
        MakeDirs(dir_ + "/pf");
        ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
        MakeDirs(dir_ + "/elsewhere/vazia");
        WriteFile(dir_ + "/elsewhere/alvo.txt", "not the product's");
        ASSERT_EQ(0, symlink((dir_ + "/elsewhere").c_str(), (folder_ + "/sys").c_str()));
        const std::string staging = StagingFolderOf(folder_);
        MakeDirs(staging + "/novo");
        MakeDirs(staging + "/antigo");
        if (c.stagedFile && std::string(c.stagedFile) == "novo/dados") {
            ASSERT_EQ(0, symlink((dir_ + "/elsewhere").c_str(), (staging + "/novo/dados").c_str()));
        } else if (c.stagedFile) {
            MakeDirs(staging + "/antigo/sys");
            WriteFile(staging + "/" + c.stagedFile, "staged");
        }
        WriteFile(staging + "/diario", JournalText("switching", folder_, {c.step}));
        EXPECT_EQ(RecoverInstall(HostFileSystem(), folder_, "Acme.Tool"), Recovery::Stays);
        EXPECT_TRUE(Exists(dir_ + "/elsewhere/vazia"));
        EXPECT_EQ(ReadFile(dir_ + "/elsewhere/alvo.txt"), "not the product's");
        EXPECT_EQ(FilesBelow(dir_ + "/elsewhere"), std::vector<std::string>{"alvo.txt"});
        EXPECT_EQ(ReadFile(folder_ + "/dados/a.dat"), kV1.at("dados/a.dat"));
    }
}

// Only a staging area its own journal names is acted on: one of another folder or product, or a
// folder of that name holding what no install stages (another product installed under that name),
// is left as it is, and the install stops before it writes anything. A staging area cut before its
// journal reached the disk holds nothing but the journal's temporary files, and goes.
TEST_F(InstallTest, AStagingAreaIsKnownByItsJournalNotByItsName) {
    const std::string staging = StagingFolderOf(folder_);
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // below the staging area
        Recovery recovery;
    } cases[] = {
        {"another folder's journal", {{"diario", JournalText("staging", dir_ + "/pf/Acme/Other")}, {"novo/x", "x"}}, Recovery::NotOurs},
        {"another product's journal", {{"diario", JournalText("staging", folder_, {}, "Other.Product")}}, Recovery::NotOurs},
        {"another product installed there", {{"Desinstalar.dat", "its record"}, {"novo/app.exe", "its program"}}, Recovery::NotOurs},
        {"a journal that does not read, beside files", {{"diario", "Install journal 2\r\nState=sta"}, {"antigo/a", "a"}}, Recovery::NotOurs},
        {"cut before its journal", {{"diario.new", "Install journal 2\r\nSta"}}, Recovery::Recovered},
        {"its journal lost before anything was staged", {{"diario", std::string(40, '\0')}}, Recovery::Recovered},
        {"an earlier installer's, staging", {{"novo/app.exe", "1"}, {"antigo/x", "x"}}, Recovery::Recovered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        archive_test::RemoveTree(dir_ + "/pf");
        MakeDirs(staging);
        for (const auto& [path, content] : c.files) {
            MakeDirs(ParentOf(staging + "/" + path));
            WriteFile(staging + "/" + path, content);
        }
        EXPECT_EQ(RecoverInstall(HostFileSystem(), folder_, "Acme.Tool"), c.recovery);
        if (c.recovery == Recovery::NotOurs) {
            std::map<std::string, std::string> found;
            for (const std::string& f : FilesBelow(staging)) found[f] = ReadFile(staging + "/" + f);
            EXPECT_EQ(found, c.files);
            const InstallResult r = InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0");
            EXPECT_EQ(r.fault, InstallFault::Folder);
            EXPECT_EQ(r.what, staging);
            EXPECT_FALSE(Exists(folder_));
        } else {
            EXPECT_FALSE(Exists(staging));
        }
    }
}

// Two products of one maker installed at once: the maker's folder, missing when each looked, is made
// by the other meanwhile. That is no fault, and the folder is the other's: not counted as made.
TEST_F(InstallTest, AFolderAnotherInstallerMakesMeanwhileIsNoFault) {
    class OtherMakesIt : public ForwardingFileSystem {
    public:
        bool CreateGuardedFolder(const std::string& p) override {
            if (p.size() > 5 && p.compare(p.size() - 5, 5, "/Acme") == 0) ForwardingFileSystem::CreateGuardedFolder(p);
            return ForwardingFileSystem::CreateGuardedFolder(p);
        }
    } fs;
    const InstallResult r = InstallVersion(fs, folder_, kV1, "1.0.0.0");
    ASSERT_TRUE(r.ok()) << r.what << ": " << r.why;
    EXPECT_EQ(Found(), kV1);
    EXPECT_EQ(ReadInstallRecord(folder_).createdAbove, 1);
}

// Switched but not finished (its list entry not yet written), the install is known as whole by its
// journal, which names the product and the folder; finished, the staging area is gone.
TEST_F(InstallTest, ASwitchedInstallIsKnownByItsJournalUntilFinished) {
    Installation install(HostFileSystem(), folder_, Identity("1.0.0.0"), Names(kV1), SizeOf(kV1));
    ASSERT_TRUE(install.Stage([&](FileSystem& staging, std::string& f, std::string& why) { return Restore(staging, folder_, kV1, f, why); },
                              [] { return true; })
                    .ok());
    EXPECT_FALSE(ReadStagingMarks(HostFileSystem(), folder_).committed) << "staging";
    ASSERT_TRUE(install.Switch().ok());
    const StagingMarks marks = ReadStagingMarks(HostFileSystem(), folder_);
    EXPECT_TRUE(marks.found && marks.committed);
    EXPECT_EQ(marks.id, "Acme.Tool");
    EXPECT_EQ(Found(), kV1);
    install.Finish();
    EXPECT_FALSE(Exists(StagingFolderOf(folder_)));
    EXPECT_FALSE(ReadStagingMarks(HostFileSystem(), folder_).found);
}

}  // namespace

namespace {

// The switch's plan, worked out from what the install folder holds alone: what goes aside, what is
// made, what moves in, or what stands in the way.
TEST(PlanSwitchTest, ThePlanFollowsFromWhatTheFolderHolds) {
    using K = FileSystem::Kind;
    using Paths = std::vector<std::string>;
    const struct {
        const char* what;
        Paths arriving, dropped, earlierFiles, wholeAside;
        std::map<std::string, K> kinds;  // by path below the folder as the plan names it
        Paths aside, create, moves;
        const char* blocked;
    } cases[] = {
        {"a fresh install: the folders come in whole, then the top files",
         {"app.exe", "dados\\a.dat", "dados\\sub\\b.dat"}, {}, {}, {}, {},
         {}, {}, {"dados", "app.exe"}, ""},
        {"a changed file in a folder F has", {"dados\\a.dat"}, {}, {"dados\\a.dat"}, {},
         {{"dados", K::Folder}, {"dados\\a.dat", K::File}}, {}, {}, {"dados\\a.dat"}, ""},
        {"a new folder inside one F has", {"dados\\novo\\b.dat"}, {}, {}, {}, {{"dados", K::Folder}},
         {}, {}, {"dados\\novo"}, ""},
        {"a file that becomes a folder goes aside, and the folder is made", {"modelo\\m.txt"}, {"modelo"}, {"modelo"}, {},
         {{"modelo", K::File}}, {"modelo"}, {"modelo"}, {"modelo\\m.txt"}, ""},
        {"a folder that becomes a file is emptied first", {"extra"}, {"extra\\x.txt"}, {"extra\\x.txt"}, {},
         {{"extra", K::Folder}, {"extra\\x.txt", K::File}}, {"extra\\x.txt"}, {}, {"extra"}, ""},
        {"a folder that leaves whole goes as one, its files with it", {"app.exe"}, {"docs\\a", "docs\\sub\\b", "velho"},
         {"docs\\a", "docs\\sub\\b", "velho"}, {"docs"}, {{"app.exe", K::File}, {"docs", K::Folder}},
         {"docs", "velho"}, {}, {"app.exe"}, ""},
        {"a folder that leaves whole and comes back comes in as one", {"docs\\a"}, {"docs\\b"}, {"docs\\a", "docs\\b"}, {"docs"},
         {{"docs", K::Folder}, {"docs\\a", K::File}}, {"docs"}, {}, {"docs"}, ""},
        {"a file of someone else's where a folder goes", {"modelo\\m.txt"}, {}, {}, {}, {{"modelo", K::File}},
         {}, {}, {}, "modelo"},
        {"a folder that still holds something where a file goes", {"extra"}, {}, {}, {}, {{"extra", K::Folder}},
         {}, {}, {}, "extra"},
        {"a link where a folder goes is in the way like a file", {"dados\\a.dat"}, {}, {}, {}, {{"dados", K::Link}},
         {}, {}, {}, "dados"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchFacts facts{{c.arriving.begin(), c.arriving.end()}, c.dropped, c.earlierFiles, c.wholeAside, {}};
        for (const auto& [path, kind] : c.kinds) facts.kinds[WindowsKey(path)] = kind;
        const SwitchPlan plan = PlanSwitch(facts);
        EXPECT_EQ(plan.blocked, c.blocked);
        if (*c.blocked) continue;
        EXPECT_EQ(plan.aside, c.aside);
        EXPECT_EQ(plan.create, c.create);
        EXPECT_EQ(plan.moves, c.moves);
    }
}

}  // namespace

namespace {

// A file the new version drops goes aside through an opening that finds it unchanged once more: one
// the user changed after the stage looked at it is the user's, and stays where it is.
TEST_F(InstallTest, ADroppedFileChangedAfterTheStageLookedStays) {
    ASSERT_TRUE(InstallVersion(HostFileSystem(), folder_, kV1, "1.0.0.0").ok());
    Installation install(HostFileSystem(), folder_, Identity("2.0.0.0"), Names(kV2), SizeOf(kV2));
    install.SetIndexStamps(IndexStamps(kV2, kV2Stamps));
    ASSERT_TRUE(install
                    .Stage([&](FileSystem& staging, std::string& f, std::string& why) {
                        return Restore(staging, folder_, kV2, f, why, kV2Stamps);
                    },
                           [] { return true; })
                    .ok());
    WriteFile(folder_ + "/notas.txt", "the user's, since");
    ASSERT_TRUE(install.StageExtra("Desinstalar.exe", "MZ", 2).ok());
    const InstallResult r = install.Switch();
    ASSERT_TRUE(r.ok()) << r.what << ": " << r.why;
    install.Finish();
    EXPECT_EQ(ReadFile(folder_ + "/notas.txt"), "the user's, since");
    EXPECT_FALSE(Exists(folder_ + "/dados/velho.dat")) << "the other dropped file goes";
    EXPECT_EQ(install.KeptFiles(), std::vector<std::string>{"notas.txt"});
}

}  // namespace
