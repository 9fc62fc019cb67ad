// The removal of an install: exactly the recorded files and the folders the install made, never a
// user's file, a file the user changed, a link or what a link leads to; files in use wait for the
// restart, and so do the folders that hold them; an uninstaller acts only on its own install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>

#include "PortugueseText.h"
#include "ShellLinkBytes.h"
#include "archive_support.h"
#include "install/Sha256.h"
#include "install/ShortcutTarget.h"
#include "install/Uninstall.h"

using archive_test::Exists;
using archive_test::FilesBelow;
using archive_test::MakeDirs;
using archive_test::ReadFile;
using archive_test::WriteFile;

namespace {

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void Link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at; }

bool EndsWithAny(const std::vector<std::string>& ends, const std::string& p) {
    const std::string path = Slashes(p);
    return std::any_of(ends.begin(), ends.end(), [&](const std::string& end) {
        return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
    });
}

// A file opened to be removed, handed on to the file system's own, with what a test makes happen:
// a step of its own once the last read is done (the hash is then known), a read or a removal refused.
class HookedFile : public FileSystem::FileToRemove {
public:
    std::function<void()> afterHash;
    bool readFails = false;
    bool removeRefused = false;

    explicit HookedFile(std::unique_ptr<FileToRemove> file) : file_(std::move(file)) {}
    int64_t Size() const override { return file_->Size(); }
    int64_t Read(void* buffer, int64_t count) override {
        if (readFails) {
            errno = EIO;
            return -1;
        }
        const int64_t n = file_->Read(buffer, count);
        if (n == 0 && afterHash) std::exchange(afterHash, nullptr)();
        return n;
    }
    bool Remove() override {
        if (!removeRefused) return file_->Remove();
        errno = EBUSY;
        return false;
    }

private:
    std::unique_ptr<FileToRemove> file_;
};

// The host file system, where chosen files are in use and the removals arranged for the restart are
// written down in order instead. A file in use is opened but its removal refused (a running
// program's file); a file held open by another program cannot even be opened to be removed.
class InUseFileSystem : public archive_test::FaultyFileSystem {
public:
    std::vector<std::string> inUse;     // path endings, '/' separated
    std::vector<std::string> heldOpen;  // path endings, '/' separated
    bool restartWorks = true;
    std::vector<std::string> atRestart;  // '/' separated

    bool RemoveFile(const std::string& p) override { return !EndsWithAny(inUse, p) && FaultyFileSystem::RemoveFile(p); }
    bool RemoveAtRestart(const std::string& p) override {
        if (restartWorks) atRestart.push_back(Slashes(p));
        return restartWorks;
    }
    OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
        const std::string path = folder + "\\" + relative;
        if (EndsWithAny(heldOpen, path)) {
            OpenedToRemove held;
            held.result = Opening::InUse;
            held.why = "held by another program (a fault of the test)";
            return held;
        }
        OpenedToRemove opened = FaultyFileSystem::OpenToRemove(folder, relative);
        if (opened.file && EndsWithAny(inUse, path)) {
            auto file = std::make_unique<HookedFile>(std::move(opened.file));
            file->removeRefused = true;
            opened.file = std::move(file);
        }
        return opened;
    }
};

// An install as the installer leaves it: Program Files/Belmo Sistemas/VardoScan (both made by the
// install), its files and subfolders, the uninstaller with its record, and its shortcuts elsewhere (on
// the desktop and in the Start menu).
class Uninstall : public archive_test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeInstall();
    }

    void MakeInstall() {
        record_ = InstallRecord();
        files_.clear();
        folder_ = dir_ + "/pf/Belmo Sistemas/VardoScan";
        MakeDirs(folder_ + "/dados/sub");
        MakeDirs(folder_ + "/Relat\xc3\xb3rio");  // "Relatório", UTF-8 on this host
        MakeDirs(dir_ + "/desktop");
        MakeDirs(dir_ + "/menu");
        record_.id = "Belmo_Sistemas.Vardo_Scan";
        record_.installFolder = "C:\\pf\\Belmo Sistemas\\VardoScan";  // a Windows path stands for folder_
        record_.version = "1.0.0.0";
        record_.displayName = "Vardo Scan";
        record_.windowTitle = "vardo_scan";
        record_.exeName = "Vardo_Scan.exe";
        record_.entryKey = "VardoScan";
        record_.shortcut = "";
        record_.createdAbove = 2;
        record_.folders = {"dados\\sub", "dados", "Relat\xf3rio"};
        for (const std::string f : {"Vardo_Scan.exe", "dados\\a.dat", "dados\\sub\\b.dat", "leia.txt"}) {
            const std::string content = "installed " + f;
            WriteFile(folder_ + "/" + Slashes(f), content);
            record_.files.push_back({f, int64_t(content.size()), Sha256Hex(content.data(), content.size())});
            files_.push_back(f);
        }
        WriteFile(folder_ + "/" + kUninstallerFileName, "MZ");
        for (const char* place : {"/desktop", "/menu"})
            WriteFile(dir_ + place + "/Vardo Scan.lnk", ShellLinkBytes(record_.installFolder + "\\Vardo_Scan.exe"));
        // The record's shortcuts are Windows paths; here the host's own absolute paths stand for them.
        record_.shortcut = "C:\\x.lnk";
        record_.startMenuShortcut = "C:\\y.lnk";
        WriteInstallRecord(folder_, record_);
        record_.shortcut = dir_ + "/desktop/Vardo Scan.lnk";
        record_.startMenuShortcut = dir_ + "/menu/Vardo Scan.lnk";
    }

    UninstallReport RemoveAll(FileSystem& fs) {
        UninstallReport report = RemoveInstalledFiles(folder_, record_, fs);
        EXPECT_TRUE(RemoveRecordAndSelf(folder_, record_, report, fs));
        return report;
    }

    std::string folder_;
    InstallRecord record_;
    std::vector<std::string> files_;  // the recorded files' names, in the record's order
};

TEST_F(Uninstall, RemovesEverythingTheInstallMadeAndNothingAbove) {
    WriteFile(dir_ + "/pf/outro.txt", "another product's");
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_TRUE(report.Complete());
    EXPECT_EQ(report.removed, files_);
    EXPECT_TRUE(report.keptFolders.empty());
    EXPECT_TRUE(report.otherFiles.empty());
    EXPECT_FALSE(Exists(dir_ + "/pf/Belmo Sistemas"));
    EXPECT_FALSE(Exists(dir_ + "/desktop/Vardo Scan.lnk"));
    EXPECT_FALSE(Exists(dir_ + "/menu/Vardo Scan.lnk"));
    EXPECT_EQ(FilesBelow(dir_ + "/pf"), std::vector<std::string>{"outro.txt"});
}

TEST_F(Uninstall, UserFilesStayWithTheirFoldersAndAreReported) {
    WriteFile(folder_ + "/dados/sub/minhas notas.txt", "mine");
    WriteFile(folder_ + "/config.ini", "mine too");
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_TRUE(report.Complete()) << "user files do not make the removal incomplete";
    EXPECT_EQ(report.otherFiles, (std::vector<std::string>{"config.ini", "dados\\sub\\minhas notas.txt"}));
    EXPECT_EQ(report.keptFolders, (std::vector<std::string>{folder_ + "\\dados\\sub", folder_ + "\\dados", folder_}));
    EXPECT_EQ(FilesBelow(dir_ + "/pf"), (std::vector<std::string>{"Belmo Sistemas/VardoScan/config.ini",
                                                                  "Belmo Sistemas/VardoScan/dados/sub/minhas notas.txt"}));
    EXPECT_FALSE(Exists(folder_ + "/Relat\xc3\xb3rio"));
}

TEST_F(Uninstall, AFolderThatWasThereBeforeStays) {
    record_.createdAbove = 0;
    record_.folders = {"dados\\sub"};
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_TRUE(report.Complete());
    EXPECT_TRUE(Exists(folder_ + "/dados"));
    EXPECT_TRUE(Exists(folder_ + "/Relat\xc3\xb3rio"));
    EXPECT_FALSE(Exists(folder_ + "/dados/sub"));
}

TEST_F(Uninstall, AMissingRecordedFileCountsAsRemoved) {
    ASSERT_TRUE(HostFileSystem().RemoveFile(folder_ + "\\leia.txt"));
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_TRUE(report.Complete());
    EXPECT_FALSE(Exists(dir_ + "/pf/Belmo Sistemas"));
}

TEST_F(Uninstall, FilesInUseWaitForTheRestartAndSoDoTheirFoldersAfterThem) {
    InUseFileSystem fs;
    fs.inUse = {"/dados/sub/b.dat", std::string("/") + kUninstallerFileName};
    fs.heldOpen = {"/leia.txt"};
    const UninstallReport report = RemoveAll(fs);
    EXPECT_FALSE(report.Complete());
    EXPECT_EQ(report.atRestart, (std::vector<std::string>{"dados\\sub\\b.dat", "leia.txt"}));
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(report.keptFolders.empty());
    EXPECT_TRUE(report.otherFiles.empty());
    EXPECT_EQ(fs.atRestart, (std::vector<std::string>{folder_ + "/dados/sub/b.dat", folder_ + "/leia.txt", folder_ + "/dados/sub",
                                                      folder_ + "/dados", folder_ + "/" + kUninstallerFileName,
                                                      folder_, dir_ + "/pf/Belmo Sistemas"}));
    EXPECT_FALSE(Exists(folder_ + "/" + kRecordFileName));
}

// In an install folder others may change, nothing waits for the restart: by then its path could lead
// anywhere. A file in use stays, named among the failures, and so does the uninstaller.
TEST_F(Uninstall, NothingWaitsForTheRestartInAFolderOthersMayChange) {
    InUseFileSystem fs;
    fs.inUse = {"/dados/sub/b.dat", std::string("/") + kUninstallerFileName};
    ASSERT_EQ(0, chmod(folder_.c_str(), 0777));
    const UninstallReport report = RemoveAll(fs);
    EXPECT_FALSE(report.Complete());
    EXPECT_TRUE(report.atRestart.empty());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].file, "dados\\sub\\b.dat");
    EXPECT_TRUE(fs.atRestart.empty());
}

TEST_F(Uninstall, TheRunningUninstallerAloneKeepsTheRemovalComplete) {
    InUseFileSystem fs;
    fs.inUse = {std::string("/") + kUninstallerFileName};
    WriteFile(dir_ + "/pf/Belmo Sistemas/Outro Produto.txt", "another product's");
    const UninstallReport report = RemoveAll(fs);
    EXPECT_TRUE(report.Complete());
    // The maker's folder holds another product: it is not even arranged for the restart.
    EXPECT_EQ(fs.atRestart, (std::vector<std::string>{folder_ + "/" + kUninstallerFileName, folder_}));
}

TEST_F(Uninstall, AFileThatCannotGoAtAllIsReportedWithItsFolders) {
    InUseFileSystem fs;
    fs.inUse = {"/dados/a.dat"};
    fs.restartWorks = false;
    const UninstallReport report = RemoveAll(fs);
    EXPECT_FALSE(report.Complete());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].file, "dados\\a.dat");
    EXPECT_FALSE(report.failed[0].why.empty());
    EXPECT_TRUE(report.otherFiles.empty()) << "a file of the install is no user's file";
    EXPECT_EQ(report.keptFolders, (std::vector<std::string>{folder_ + "\\dados", folder_}));
    EXPECT_TRUE(Exists(folder_ + "/dados/a.dat"));
    EXPECT_FALSE(Exists(folder_ + "/dados/sub"));
}

// Either shortcut that stays makes the removal incomplete; the other goes all the same.
TEST_F(Uninstall, AShortcutThatStaysMakesTheRemovalIncomplete) {
    using Shortcut = UninstallReport::Shortcut;
    for (const bool desktop : {true, false}) {
        MakeInstall();
        InUseFileSystem fs;
        fs.inUse = {desktop ? "/desktop/Vardo Scan.lnk" : "/menu/Vardo Scan.lnk"};
        const UninstallReport report = RemoveInstalledFiles(folder_, record_, fs);
        EXPECT_EQ(report.shortcut, desktop ? Shortcut::stays : Shortcut::removed) << desktop;
        EXPECT_EQ(report.startMenuShortcut, desktop ? Shortcut::removed : Shortcut::stays) << desktop;
        EXPECT_EQ(Exists(dir_ + "/desktop/Vardo Scan.lnk"), desktop);
        EXPECT_EQ(Exists(dir_ + "/menu/Vardo Scan.lnk"), !desktop);
        EXPECT_FALSE(report.Complete()) << desktop;
    }
}

// Links: a folder link where a recorded folder was, leading to a folder that holds files named and
// filled like the install's; a link where a recorded file was, to an identical file; loops of links
// to "." and to the parent. None is followed, removed or descended, and the removal ends at once.
TEST_F(Uninstall, LinksAreNeverFollowedRemovedOrDescended) {
    const std::string outside = dir_ + "/outside";
    MakeDirs(outside + "/sub");
    for (const std::string f : {"a.dat", "sub/b.dat"}) WriteFile(outside + "/" + f, ReadFile(folder_ + "/dados/" + f));
    WriteFile(outside + "/leia.txt", ReadFile(folder_ + "/leia.txt"));
    archive_test::RemoveTree(folder_ + "/dados");
    Link(outside, folder_ + "/dados");
    ASSERT_EQ(::unlink((folder_ + "/leia.txt").c_str()), 0);
    Link(outside + "/leia.txt", folder_ + "/leia.txt");
    for (const std::string at : {"/loop1", "/loop2", "/Relat\xc3\xb3rio/loop3"}) Link(".", folder_ + at);
    Link("..", folder_ + "/Relat\xc3\xb3rio/up");

    const auto start = std::chrono::steady_clock::now();
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    EXPECT_EQ(FilesBelow(outside), (std::vector<std::string>{"a.dat", "leia.txt", "sub/b.dat"}));
    for (const std::string at : {"/dados", "/leia.txt", "/loop1", "/loop2", "/Relat\xc3\xb3rio/loop3", "/Relat\xc3\xb3rio/up"})
        EXPECT_TRUE(IsLink(folder_ + at)) << at;
    EXPECT_EQ(report.changed, std::vector<std::string>{"leia.txt"});
    EXPECT_EQ(report.otherFiles, (std::vector<std::string>{"Relat\xc3\xb3rio\\loop3", "Relat\xc3\xb3rio\\up", "dados",
                                                           "loop1", "loop2"}));
    EXPECT_TRUE(report.Complete()) << "links and changed files are the user's, not failures";
    EXPECT_FALSE(Exists(folder_ + "/Vardo_Scan.exe"));
}

// A recorded folder that became a link to an empty folder elsewhere: the link stays, and so does its
// target, and the install folder that holds the link.
TEST_F(Uninstall, ALinkWhereARecordedFolderWasStaysWithItsTarget) {
    MakeDirs(dir_ + "/empty");
    archive_test::RemoveTree(folder_ + "/dados/sub");
    Link(dir_ + "/empty", folder_ + "/dados/sub");
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_TRUE(Exists(dir_ + "/empty"));
    EXPECT_TRUE(IsLink(folder_ + "/dados/sub"));
    EXPECT_EQ(report.otherFiles, std::vector<std::string>{"dados\\sub"});
    EXPECT_EQ(report.keptFolders, (std::vector<std::string>{folder_ + "\\dados", folder_}));
}

// The user's edits survive: a file changed in content (same size) or in size stays, is named, and is
// no failure; the folders that hold it stay, and nothing is left for the restart because of it.
TEST_F(Uninstall, AChangedFileStaysAndIsNamed) {
    WriteFile(folder_ + "/leia.txt", "INSTALLED leia.txt");
    WriteFile(folder_ + "/dados/sub/b.dat", "my own notes, longer than the original");
    InUseFileSystem fs;
    fs.heldOpen = {"/leia.txt"};  // compared by its path, then: changed all the same, and never left for the restart
    const UninstallReport report = RemoveAll(fs);
    EXPECT_EQ(report.changed, (std::vector<std::string>{"dados\\sub\\b.dat", "leia.txt"}));
    EXPECT_EQ(report.removed, (std::vector<std::string>{"Vardo_Scan.exe", "dados\\a.dat"}));
    EXPECT_TRUE(report.otherFiles.empty()) << "a changed file is named once, as changed";
    EXPECT_TRUE(report.Complete());
    EXPECT_EQ(ReadFile(folder_ + "/leia.txt"), "INSTALLED leia.txt");
    EXPECT_EQ(ReadFile(folder_ + "/dados/sub/b.dat"), "my own notes, longer than the original");
    EXPECT_EQ(report.keptFolders, (std::vector<std::string>{folder_ + "\\dados\\sub", folder_ + "\\dados", folder_}));
    EXPECT_TRUE(fs.atRestart.empty());
}

// A version-1 record does not know what its files held: each may hold the user's edits, so each stays
// and is named; the rest of the removal goes on.
TEST_F(Uninstall, AVersion1RecordKeepsTheFilesItCannotCompare) {
    InstallRecord v1 = record_;
    v1.id = v1.installFolder = v1.version = "";
    for (RecordedFile& f : v1.files) f = RecordedFile{f.path, -1, ""};
    UninstallReport report = RemoveInstalledFiles(folder_, v1, HostFileSystem());
    EXPECT_EQ(report.changed, files_);
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(FilesBelow(folder_).size(), files_.size() + 2) << "the files, the uninstaller and the record";
}

// A recorded file that cannot be read cannot be compared: it stays as a failure, so that the record
// stays and the removal can be run again, never as the user's.
TEST_F(Uninstall, AFileThatCannotBeReadIsAFailureNotTheUsers) {
    class Unreadable : public InUseFileSystem {
    public:
        OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
            OpenedToRemove opened = InUseFileSystem::OpenToRemove(folder, relative);
            if (opened.file && EndsWithAny({"/dados/a.dat"}, folder + "\\" + relative)) {
                auto file = std::make_unique<HookedFile>(std::move(opened.file));
                file->readFails = true;
                opened.file = std::move(file);
            }
            return opened;
        }
    } fs;
    const UninstallReport report = RemoveInstalledFiles(folder_, record_, fs);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].file, "dados\\a.dat");
    EXPECT_TRUE(report.changed.empty());
    EXPECT_TRUE(Exists(folder_ + "/dados/a.dat"));
}

// Swaps made while the uninstaller works on dados\\sub\\b.dat, as a user who can write the install
// folder would make them: its folder renamed and a link to a folder outside put in its place (which
// holds a file of that name) right after the file was opened, or right after it was hashed; or the
// file itself renamed after the hash and another put under its name.
enum class Swap { FolderAfterOpen, FolderAfterHash, FileAfterHash };

class SwappingFileSystem : public ForwardingFileSystem {
public:
    SwappingFileSystem(Swap swap, std::string folder, std::string outside)
        : swap_(swap), folder_(std::move(folder)), outside_(std::move(outside)) {}

    OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
        OpenedToRemove opened = ForwardingFileSystem::OpenToRemove(folder, relative);
        if (!opened.file || relative != "dados\\sub\\b.dat") return opened;
        if (swap_ == Swap::FolderAfterOpen) {
            SwapFolder();
            return opened;
        }
        auto file = std::make_unique<HookedFile>(std::move(opened.file));
        file->afterHash = [this] { swap_ == Swap::FolderAfterHash ? SwapFolder() : SwapFile(); };
        opened.file = std::move(file);
        return opened;
    }

private:
    void SwapFolder() {
        ASSERT_EQ(::rename((folder_ + "/dados/sub").c_str(), (folder_ + "/dados/sub.old").c_str()), 0);
        Link(outside_, folder_ + "/dados/sub");
    }
    void SwapFile() {
        ASSERT_EQ(::rename((folder_ + "/dados/sub/b.dat").c_str(), (folder_ + "/dados/sub/b.old").c_str()), 0);
        WriteFile(folder_ + "/dados/sub/b.dat", "another file");
    }
    Swap swap_;
    std::string folder_, outside_;
};

// The file is opened once, hashed and removed through that one opening: a swap after the check
// cannot turn the removal onto another file. The file outside stays whole; the file the uninstaller
// checked is the one that goes (on POSIX, only while its name still holds it).
TEST_F(Uninstall, ASwapAfterTheCheckNeverTurnsTheRemovalOntoAnotherFile) {
    const struct {
        Swap swap;
        const char* what;
    } cases[] = {
        {Swap::FolderAfterOpen, "the folder made a link after the open"},
        {Swap::FolderAfterHash, "the folder made a link after the hash"},
        {Swap::FileAfterHash, "the file replaced after the hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        archive_test::RemoveTree(dir_ + "/pf");
        archive_test::RemoveTree(dir_ + "/outside");
        archive_test::RemoveTree(dir_ + "/desktop");
        MakeInstall();
        MakeDirs(dir_ + "/outside");
        WriteFile(dir_ + "/outside/b.dat", "victim");
        SwappingFileSystem fs(c.swap, folder_, dir_ + "/outside");
        const UninstallReport report = RemoveAll(fs);
        EXPECT_EQ(ReadFile(dir_ + "/outside/b.dat"), "victim");
        EXPECT_FALSE(Exists(folder_ + "/leia.txt")) << "the rest of the removal went on";
        if (c.swap == Swap::FileAfterHash) {
            EXPECT_EQ(ReadFile(folder_ + "/dados/sub/b.dat"), "another file");
            EXPECT_TRUE(Exists(folder_ + "/dados/sub/b.old")) << "its name no longer held it: it stays, and says so";
            ASSERT_EQ(report.failed.size(), 1u);
            EXPECT_EQ(report.failed[0].file, "dados\\sub\\b.dat");
        } else {
            EXPECT_FALSE(Exists(folder_ + "/dados/sub.old/b.dat")) << "the file that was checked went";
            EXPECT_TRUE(IsLink(folder_ + "/dados/sub"));
            EXPECT_TRUE(report.failed.empty());
            EXPECT_EQ(report.removed, files_);
        }
    }
}

// What the host opens to remove: only a plain file of one name, reached through no link, and the
// removal goes through that opening.
TEST_F(Uninstall, OpensToRemoveOnlyAPlainFileReachedThroughNoLink) {
    using Opening = FileSystem::Opening;
    MakeDirs(dir_ + "/outside");
    WriteFile(dir_ + "/outside/x.dat", "outside");
    Link(dir_ + "/outside", folder_ + "/fora");
    Link(dir_ + "/outside/x.dat", folder_ + "/ligado.dat");
    ASSERT_EQ(::link((folder_ + "/leia.txt").c_str(), (folder_ + "/dados/outro nome.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder_ + "/fila").c_str(), 0600), 0);
    const struct {
        const char* relative;
        Opening expected;
    } cases[] = {
        {"Vardo_Scan.exe", Opening::Opened},
        {"dados\\a.dat", Opening::Opened},
        {"fora\\x.dat", Opening::Outside},          // a link on the way
        {"dados\\..\\fora\\x.dat", Opening::Outside},
        {"ligado.dat", Opening::NotPlain},           // the name itself a link
        {"leia.txt", Opening::NotPlain},             // two names
        {"dados", Opening::NotPlain},
        {"fila", Opening::NotPlain},
        {"nada.txt", Opening::Gone},
        {"nada\\x.dat", Opening::Gone},
    };
    for (const auto& c : cases) {
        FileSystem::OpenedToRemove opened = HostFileSystem().OpenToRemove(folder_, c.relative);
        EXPECT_EQ(opened.result, c.expected) << c.relative << ": " << opened.why;
        EXPECT_EQ(opened.file != nullptr, c.expected == Opening::Opened) << c.relative;
    }
    FileSystem::OpenedToRemove opened = HostFileSystem().OpenToRemove(folder_, "dados\\a.dat");
    ASSERT_TRUE(opened.file);
    std::string content(size_t(opened.file->Size()), '\0');
    EXPECT_EQ(opened.file->Read(&content[0], int64_t(content.size()) + 1), opened.file->Size());
    EXPECT_EQ(content, "installed dados\\a.dat");
    EXPECT_TRUE(opened.file->Remove());
    EXPECT_FALSE(Exists(folder_ + "/dados/a.dat"));
    EXPECT_EQ(ReadFile(dir_ + "/outside/x.dat"), "outside");
}

// A recorded shortcut, the desktop's or the Start menu's, goes only when it is a shell link into the
// install folder; the other place's, ours, goes beside it.
TEST_F(Uninstall, OnlyAShortcutIntoTheInstallFolderIsRemoved) {
    using Shortcut = UninstallReport::Shortcut;
    const struct {
        const char* what;
        std::string content;  // empty: a link to the product instead of a file
        Shortcut expected;
    } cases[] = {
        {"into the install folder", ShellLinkBytes(record_.installFolder + "\\Vardo_Scan.exe"), Shortcut::removed},
        {"other case, item list first", ShellLinkBytes("c:\\PF\\belmo sistemas\\vardoscan\\x.exe", 40), Shortcut::removed},
        {"elsewhere", ShellLinkBytes("C:\\Windows\\notepad.exe"), Shortcut::notOurs},
        {"a sibling folder", ShellLinkBytes(record_.installFolder + "2\\Vardo_Scan.exe"), Shortcut::notOurs},
        {"out through ..", ShellLinkBytes(record_.installFolder + "\\..\\..\\x.exe"), Shortcut::notOurs},
        {"no shell link", "L", Shortcut::notOurs},
        {"a symbolic link", "", Shortcut::notOurs},
    };
    for (const bool desktop : {true, false}) {
        const std::string lnk = desktop ? record_.shortcut : record_.startMenuShortcut;
        const std::string ours = desktop ? record_.startMenuShortcut : record_.shortcut;
        for (const auto& c : cases) {
            ::unlink(lnk.c_str());
            ::unlink(ours.c_str());  // the other place's case before may have left a link there
            if (c.content.empty()) Link(folder_ + "/Vardo_Scan.exe", lnk);
            else WriteFile(lnk, c.content);
            WriteFile(ours, ShellLinkBytes(record_.installFolder + "\\Vardo_Scan.exe"));
            const UninstallReport report = RemoveInstalledFiles(folder_, record_, HostFileSystem());
            EXPECT_EQ(desktop ? report.shortcut : report.startMenuShortcut, c.expected) << c.what << ", " << lnk;
            EXPECT_EQ(desktop ? report.startMenuShortcut : report.shortcut, Shortcut::removed) << c.what << ", " << lnk;
            EXPECT_EQ(IsLink(lnk) || Exists(lnk), c.expected != Shortcut::removed) << c.what << ", " << lnk;
            EXPECT_FALSE(Exists(ours)) << c.what << ", " << lnk;
            EXPECT_TRUE(report.Complete()) << c.what;
        }
    }
}

// CreatedAbove never takes more folders than lie between the install folder and the folder below the
// drive's root, whatever the record says; a link where a made folder was stops the climb.
TEST_F(Uninstall, FoldersAboveGoOnlyAsFarAsThePathAllows) {
    record_.createdAbove = 8;
    const UninstallReport report = RemoveAll(HostFileSystem());
    EXPECT_TRUE(report.Complete());
    EXPECT_FALSE(Exists(dir_ + "/pf/Belmo Sistemas"));
    EXPECT_TRUE(Exists(dir_ + "/pf")) << "C:\\pf, right below the drive, stays although empty";
}

TEST(ShortcutTarget, ReadsTheLocalPathAndNothingBeyondTheBytes) {
    const std::string target = "C:\\Program Files\\Belmo Sistemas\\VardoScan\\Vardo_Scan.exe";
    EXPECT_EQ(ShortcutLocalTarget(ShellLinkBytes(target)), target);
    EXPECT_EQ(ShortcutLocalTarget(ShellLinkBytes(target, 300)), target);
    std::string network = ShellLinkBytes(target);
    network[0x4C + 8] = 2;  // LinkInfo names a share, not a local path
    EXPECT_EQ(ShortcutLocalTarget(network), "");
    std::string wrongClass = ShellLinkBytes(target);
    wrongClass[4] ^= 1;
    EXPECT_EQ(ShortcutLocalTarget(wrongClass), "");
    std::string farOffset = ShellLinkBytes(target);
    farOffset[0x4C + 16] = '\x7F';  // the local base path's offset beyond LinkInfo
    EXPECT_EQ(ShortcutLocalTarget(farOffset), "");
    // Every prefix of a link, and every byte altered: the whole target or nothing, never a read past the end.
    const std::string whole = ShellLinkBytes(target, 6);
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::string got = ShortcutLocalTarget(whole.substr(0, n));
        EXPECT_TRUE(got.empty() || got == target) << n;
        std::string altered = whole;
        altered[n] = '\xFF';
        ShortcutLocalTarget(altered);
    }
}

TEST(ShortcutTarget, PathInsideFolder) {
    const std::string folder = "C:\\Program Files\\Belmo Sistemas\\VardoScan";
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"C:\\Program Files\\Belmo Sistemas\\VardoScan\\Vardo_Scan.exe", true},
        {"c:\\PROGRAM FILES\\belmo sistemas\\vardoscan\\bin\\x.exe", true},
        {"C:\\Program Files\\Belmo Sistemas\\VardoScan", false},
        {"C:\\Program Files\\Belmo Sistemas\\VardoScan\\", false},
        {"C:\\Program Files\\Belmo Sistemas\\VardoScanner\\x.exe", false},
        {"C:\\Program Files\\Belmo Sistemas\\VardoScan\\..\\x.exe", false},
        {"C:\\Program Files\\Belmo Sistemas\\VardoScan\\bin\\...\\x.exe", false},
        {"D:\\Program Files\\Belmo Sistemas\\VardoScan\\x.exe", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathInsideFolder(c.path, folder), c.inside) << c.path;
}

// An uninstaller acts only where its record and the list entry both say the install is: where it runs.
TEST_F(Uninstall, OnlyItsOwnInstall) {
    InstallRecord v2 = record_;
    v2.installFolder = folder_;
    v2.entryKey = v2.id;
    InstallRecord v1 = record_;
    v1.id = v1.installFolder = v1.version = "";
    const std::string upper = Slashes(folder_).substr(0, folder_.size() - 4) + "SCAN";
    MakeDirs(dir_ + "/copy");
    Link(folder_, dir_ + "/linked");
    const ListedInstall listed{true, folder_};
    const struct {
        const char* what;
        InstallRecord record;
        std::string running;
        ListedInstall entry;
        bool acts;
    } cases[] = {
        {"its own", v2, folder_, listed, true},
        {"its own, other case", [&] { auto r = v2; r.installFolder = upper; return r; }(), folder_, {true, upper}, true},
        {"key as the folder's name", [&] { auto r = v2; r.entryKey = "VardoScan"; return r; }(), folder_, listed, true},
        {"copied elsewhere with its record", v2, dir_ + "/copy", listed, false},
        {"record and copy moved together", [&] { auto r = v2; r.installFolder = dir_ + "/copy"; return r; }(),
         dir_ + "/copy", listed, false},
        {"another product's key", [&] { auto r = v2; r.entryKey = "Acme.Tool"; return r; }(), folder_, listed, false},
        {"no entry", v2, folder_, {false, ""}, false},
        {"an entry of another folder", v2, folder_, {true, dir_ + "/copy"}, false},
        {"run through a link", [&] { auto r = v2; r.installFolder = dir_ + "/linked"; return r; }(), dir_ + "/linked",
         {true, dir_ + "/linked"}, false},
        {"version 1, its own", v1, folder_, listed, true},
        {"version 1, another key", [&] { auto r = v1; r.entryKey = "Outro"; return r; }(), folder_, listed, false},
        {"version 1, copied elsewhere", v1, dir_ + "/copy", listed, false},
    };
    for (const auto& c : cases) {
        const std::string why = WhyNotOwnInstall(c.record, c.running, c.entry);
        EXPECT_EQ(why.empty(), c.acts) << c.what << ": " << why;
        EXPECT_EQ(portuguese_text::EnglishWord(why), "") << c.what << ": the box shows " << why;
    }
}

}  // namespace
