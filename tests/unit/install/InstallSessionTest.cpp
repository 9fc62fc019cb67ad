// The install session over every way it ends: each exit code with the system's answers standing in,
// what it writes (and, for a failure, that it writes nothing), its texts and its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "ShellLinkBytes.h"
#include "archive_support.h"
#include "install/Install.h"
#include "install/InstallRecord.h"
#include "install/InstallSession.h"

using archive_test::Exists;
using archive_test::FilesBelow;
using archive_test::MakeDirs;
using archive_test::ReadFile;
using archive_test::TempDirTest;
using archive_test::WriteFile;

namespace {

// The host file system with drive C: at a folder of its own, so that the install works with the
// Windows paths it is made for ("C:\pf\Acme Ltda\AcmeTool") and the 259-character limit of Win32.
class DriveFileSystem : public ForwardingFileSystem {
public:
    // root: where C:\ is; read at each call (a fixture sets it up after making this).
    explicit DriveFileSystem(const std::string& root) : root_(root) {}
    // Others than the administrators may change these folders (paths on C:); GuardFolder fails on them.
    std::map<std::string, std::vector<std::string>> others;
    int64_t free = -1;

    bool FileExists(const std::string& p) override { return ForwardingFileSystem::FileExists(On(p)); }
    bool FolderExists(const std::string& p) override { return ForwardingFileSystem::FolderExists(On(p)); }
    bool CreateFolder(const std::string& p) override { return ForwardingFileSystem::CreateFolder(On(p)); }
    bool FileStamp(const std::string& p, int32_t& s) override { return ForwardingFileSystem::FileStamp(On(p), s); }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        return ForwardingFileSystem::Open(On(p), mode);
    }
    size_t MaxPathLength() const override { return 259; }
    bool RemoveFile(const std::string& p) override { return ForwardingFileSystem::RemoveFile(On(p)); }
    bool RemoveFolder(const std::string& p) override { return ForwardingFileSystem::RemoveFolder(On(p)); }
    bool RenameFile(const std::string& a, const std::string& b) override {
        return ForwardingFileSystem::RenameFile(On(a), On(b));
    }
    bool ListFolder(const std::string& p, std::vector<std::string>& n) override {
        return ForwardingFileSystem::ListFolder(On(p), n);
    }
    Kind KindOf(const std::string& p) override { return ForwardingFileSystem::KindOf(On(p)); }
    bool Move(const std::string& a, const std::string& b) override { return ForwardingFileSystem::Move(On(a), On(b)); }
    int64_t FreeBytes(const std::string& p) override { return free >= 0 ? free : ForwardingFileSystem::FreeBytes(On(p)); }
    bool FlushVolume(const std::string&) override { return true; }
    bool OthersWhoMayChange(const std::string& p, FolderChange c, std::vector<std::string>& who) override {
        const auto found = others.find(p);
        if (found != others.end()) return who = found->second, true;
        return ForwardingFileSystem::OthersWhoMayChange(On(p), c, who);
    }
    bool CreateGuardedFolder(const std::string& p) override { return ForwardingFileSystem::CreateGuardedFolder(On(p)); }
    bool GuardFolder(const std::string& p) override {
        return !others.count(p) && ForwardingFileSystem::GuardFolder(On(p));
    }

private:
    std::string On(const std::string& p) const {
        if (p.size() >= 3 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':' && p[2] == '\\')
            return root_ + "/" + p.substr(3);
        return p;
    }
    const std::string& root_;
};

const ProductConstants kProduct = {"acme.exe", "Acme Tool", "AcmeTool", "acme_tool", "Acme Ltda",
                                   "Instala_Acme_Tool", "2.3.1.0", "Acme_Ltda.Acme_Tool"};
const char kFolder[] = "C:\\pf\\Acme Ltda\\AcmeTool";
const std::map<std::string, std::string> kFiles = {
    {"acme.exe", "MZ the program"}, {"leia.txt", "read me"}, {"dados\\a.dat", "data"}};

// The system's answers, each one a setting; what the session asked for is written down.
class StandInSystem : public InstallSystem {
public:
    explicit StandInSystem(FileSystem& fs) : fs_(&fs) {}
    std::string programFiles = "C:\\pf";
    std::map<std::string, std::string> listed;  // the list's entries: key -> InstallLocation
    bool listable = true, whole = true, hasUninstaller = true, shortcutWorks = true, entryWorks = true;
    std::string failOn;  // the payload file whose writing fails ("the disk is full")
    std::vector<ListEntry> entries;
    std::vector<std::string> shortcuts;

    std::string ProgramFilesFolder() override { return programFiles; }
    std::string ListedFolder(const std::string& key) override { return listed.count(key) ? listed[key] : ""; }
    bool ListPayload(const std::string& payloadFolder, PayloadContents& contents) override {
        EXPECT_EQ(payloadFolder, "c:\\Acme Ltda\\AcmeTool");
        for (const auto& [path, content] : kFiles) {
            contents.files.push_back(path);
            contents.stamps.push_back(archive_test::Stamp(2024, 5, 6, 7, 8, 10));
            contents.contentSize += static_cast<int64_t>(content.size());
        }
        return listable;
    }
    bool PayloadWhole() override { return whole; }
    bool Restore(FileSystem& staging, std::string& failedFile, std::string& why) override {
        const std::string below = "c:\\Acme Ltda\\AcmeTool\\";
        staging.CreateFolder("c:\\Acme Ltda\\AcmeTool\\dados");
        for (const auto& [path, content] : kFiles) {
            if (path == failOn) {
                failedFile = below + path;
                why = "There is not enough space on the disk: \"" + below + path + "\"";
                return false;
            }
            const auto file = staging.Open(below + path, fmCreate);
            file->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
            staging.SetFileStamp(*file, archive_test::Stamp(2024, 5, 6, 7, 8, 10));
        }
        return true;
    }
    bool Uninstaller(std::vector<uint8_t>& bytes, std::string& why) override {
        if (!hasUninstaller) return why = "The installer carries no uninstaller", false;
        bytes = {'M', 'Z'};
        return true;
    }
    std::string ShortcutPath(const std::string& name) override { return "C:\\desk\\" + name + ".lnk"; }
    bool WriteShortcut(const std::string& path, const std::string& target, const std::string&, std::string& why) override {
        if (!shortcutWorks) return why = "Access is denied.", false;
        const auto file = fs_->Open(path, fmCreate);
        const std::string bytes = ShellLinkBytes(target);
        file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        shortcuts.push_back(path);
        return true;
    }
    bool WriteEntry(const ListEntry& entry, std::string& why) override {
        if (!entryWorks) return why = "Access is denied.", false;
        entries.push_back(entry);
        listed[entry.key] = entry.installLocation;
        return true;
    }
    bool DeleteEntry(const std::string& key) override { return listed.erase(key), true; }
    void WithdrawPendingRemovals(const std::string&) override {}

private:
    FileSystem* fs_;
};

class InstallSessionTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDirs(dir_ + "/pf");
        MakeDirs(dir_ + "/desk");
    }
    std::string OnDisk(const std::string& windowsPath) const {
        std::string p = windowsPath.substr(3);
        std::replace(p.begin(), p.end(), '\\', '/');
        return dir_ + "/" + p;
    }
    InstallOutcome Run(const std::string& chosen = std::string(), const ProductConstants& product = kProduct) {
        log_.clear();
        InstallSession session(system_, fs_, product, chosen, [this](const std::string& line) { log_ += line + "\n"; });
        return session.Run();
    }
    DriveFileSystem fs_{dir_};
    StandInSystem system_{fs_};
    std::string log_;
};

TEST_F(InstallSessionTest, AFreshInstallWritesEverythingThenListsIt) {
    const InstallOutcome outcome = Run();
    ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
    EXPECT_EQ(outcome.folder, kFolder);
    EXPECT_EQ(outcome.failureText, "");
    EXPECT_EQ(outcome.filesInstalled, 3);
    for (const auto& [path, content] : kFiles) EXPECT_EQ(ReadFile(OnDisk(std::string(kFolder) + "\\" + path)), content);
    const InstallRecord record = ReadInstallRecord(kFolder, fs_);
    EXPECT_EQ(record.shortcut, "C:\\desk\\Acme Tool.lnk");
    EXPECT_EQ(record.createdAbove, 2);
    EXPECT_EQ(outcome.shortcut, record.shortcut);
    ASSERT_EQ(system_.entries.size(), 1u);
    const ListEntry& entry = system_.entries[0];
    EXPECT_EQ(entry.key, kProduct.id);
    EXPECT_EQ(entry.publisher, "Acme Ltda");
    EXPECT_EQ(entry.uninstaller, std::string(kFolder) + "\\Desinstalar.exe");
    EXPECT_EQ(entry.size, 14u + 7 + 4 + 2);
    EXPECT_TRUE(outcome.listed);
    EXPECT_FALSE(Exists(OnDisk(StagingFolderOf(kFolder))));
    for (const char* line : {"Instala\xe7\xe3o silenciosa: Acme Tool 2.3.1.0", "Pasta de instala\xe7\xe3o: C:\\pf\\Acme Ltda\\AcmeTool",
                             "Arquivos instalados: 3", "Atalho criado na \xe1rea de trabalho: C:\\desk\\Acme Tool.lnk"})
        EXPECT_NE(log_.find(line), std::string::npos) << line << " in\n" << log_;

    // Run again, it upgrades in place; a run that names another folder is refused.
    EXPECT_EQ(Run().exit, InstallExit::Installed);
    const InstallOutcome elsewhere = Run("C:\\outra\\Acme");
    EXPECT_EQ(elsewhere.exit, InstallExit::InstalledElsewhere);
    EXPECT_NE(elsewhere.failureText.find("j\xe1 est\xe1 instalado em C:\\pf\\Acme Ltda\\AcmeTool"), std::string::npos)
        << elsewhere.failureText;
    EXPECT_FALSE(Exists(dir_ + "/outra"));
}

// Every way an install ends that changes nothing: its code, its words, and not one file or folder
// written (the shortcut and the entry least).
TEST_F(InstallSessionTest, EachFailureHasItsCodeAndWritesNothing) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string chosen;
        InstallExit exit;
        const char* text;  // a part of the failure's text
    } cases[] = {
        {"no Program Files", [&] { system_.programFiles.clear(); }, "", InstallExit::NoProgramFiles,
         "Program Files"},
        {"an unreadable payload", [&] { system_.listable = false; }, "",
         InstallExit::PackageUnreadable, "n\xe3o p\xf4" "de ser lido"},
        {"a damaged payload", [&] { system_.whole = false; }, "", InstallExit::PackageUnreadable,
         "n\xe3o p\xf4" "de ser lido"},
        {"a folder named as a staging area", [] {}, "C:\\pf\\Acme.~inst", InstallExit::FolderRefused,
         "~inst"},
        {"a relative folder", [] {}, "pf\\Acme", InstallExit::FolderRefused, "caminho completo"},
        {"a full disk", [&] { system_.failOn = "dados\\a.dat"; }, "", InstallExit::FileNotInstalled,
         "C:\\pf\\Acme Ltda\\AcmeTool\\dados\\a.dat"},
        {"too little room", [&] { fs_.free = 1000; }, "", InstallExit::NoRoom, "espa\xe7o"},
        {"a file where the maker's folder goes", [&] { WriteFile(dir_ + "/pf/Acme Ltda", "x"); }, "",
         InstallExit::FolderNotMade, "n\xe3o cria folder: C:\\pf\\Acme Ltda\\AcmeTool"},
        {"another product's folder",
         [&] {
             MakeDirs(dir_ + "/pf/Acme Ltda/AcmeTool");
             InstallRecord other;
             other.id = other.entryKey = "Other.Product";
             other.installFolder = kFolder;
             other.displayName = other.windowTitle = other.exeName = "x";
             other.version = "1.0.0.0";
             WriteInstallRecord(kFolder, other, fs_);
         },
         "", InstallExit::OtherProduct, "outro produto"},
        {"a folder others may change",
         [&] {
             MakeDirs(dir_ + "/pf/Acme Ltda/AcmeTool");
             fs_.others[kFolder] = {"Users (S-1-5-32-545)"};
         },
         "", InstallExit::OthersMayChange, "Users (S-1-5-32-545)"},
        {"no uninstaller", [&] { system_.hasUninstaller = false; }, "", InstallExit::NotStarted,
         "carries no uninstaller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        archive_test::RemoveTree(dir_ + "/pf");
        MakeDirs(dir_ + "/pf");
        system_ = StandInSystem(fs_);
        fs_.others.clear();
        fs_.free = -1;
        c.arrange();
        const std::vector<std::string> before = FilesBelow(dir_);
        const InstallOutcome outcome = Run(c.chosen);
        EXPECT_EQ(outcome.exit, c.exit) << outcome.failureText;
        EXPECT_NE(outcome.failureText.find(c.text), std::string::npos) << outcome.failureText;
        EXPECT_EQ(outcome.failureText.find(".~inst\\novo"), std::string::npos) << outcome.failureText;
        EXPECT_EQ(outcome.failureText.find("c:\\Acme Ltda"), std::string::npos) << outcome.failureText;
        EXPECT_NE(log_.find(outcome.failureText), std::string::npos) << "the log says it too";
        EXPECT_EQ(FilesBelow(dir_), before);
        EXPECT_EQ(Exists(dir_ + "/pf/Acme Ltda/AcmeTool.~inst"), false);
        EXPECT_TRUE(system_.entries.empty());
        EXPECT_TRUE(system_.shortcuts.empty());
        EXPECT_FALSE(outcome.listed);
    }
}

// An install whose files are in place but whose entry cannot be written is no success (1013): its
// journal stays, saying the folder holds the product whole, for the uninstaller and the next run,
// which lists it. A shortcut that cannot be written is only a line of the text.
TEST_F(InstallSessionTest, WhatFailsAfterTheCommitPointIsSaidAndTheFilesStay) {
    system_.entryWorks = false;
    system_.shortcutWorks = false;
    const InstallOutcome unlisted = Run();
    EXPECT_EQ(unlisted.exit, InstallExit::NotListed);
    EXPECT_NE(unlisted.failureText.find("atalho"), std::string::npos) << unlisted.failureText;
    EXPECT_NE(unlisted.failureText.find("Access is denied."), std::string::npos) << unlisted.failureText;
    EXPECT_EQ(unlisted.shortcut, "");
    EXPECT_EQ(ReadFile(OnDisk(std::string(kFolder) + "\\acme.exe")), "MZ the program");
    const StagingMarks marks = ReadStagingMarks(fs_, kFolder);
    EXPECT_TRUE(marks.found && marks.committed);
    system_.entryWorks = system_.shortcutWorks = true;
    const InstallOutcome listed = Run();
    EXPECT_EQ(listed.exit, InstallExit::Installed) << listed.failureText;
    EXPECT_FALSE(ReadStagingMarks(fs_, kFolder).found);
}

// A shortcut of the product's name that leads to another program is another product's: ours takes
// the maker's name beside it, and the other one stays as it was.
TEST_F(InstallSessionTest, AnotherProductsShortcutIsNotTakenOver) {
    const std::string other = ShellLinkBytes("C:\\Outro\\outro.exe");
    WriteFile(dir_ + "/desk/Acme Tool.lnk", other);
    const InstallOutcome outcome = Run();
    ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
    EXPECT_EQ(outcome.shortcut, "C:\\desk\\Acme Tool (Acme Ltda).lnk");
    EXPECT_EQ(ReadFile(dir_ + "/desk/Acme Tool.lnk"), other);
}

// A run cut after its commit point, or one whose shortcut and entry could not be written, leaves its
// journal saying done: the product's next run rolls those steps forward from the record it
// committed, before anything else, so that the list says what the folder holds even when that next
// run fails (here on a damaged payload, and of a newer version).
TEST_F(InstallSessionTest, ACommittedRunsStepsAreRolledForwardByTheNextRun) {
    system_.entryWorks = system_.shortcutWorks = false;
    ASSERT_EQ(Run().exit, InstallExit::NotListed);
    ASSERT_TRUE(system_.shortcuts.empty());
    system_.entryWorks = system_.shortcutWorks = true;
    system_.whole = false;
    ProductConstants newer = kProduct;
    newer.version = "2.4.0.0";
    EXPECT_EQ(Run("", newer).exit, InstallExit::PackageUnreadable);
    ASSERT_EQ(system_.entries.size(), 1u);
    EXPECT_EQ(system_.entries[0].displayVersion, "2.3.1.0") << "the committed version's";
    EXPECT_EQ(system_.entries[0].installLocation, kFolder);
    EXPECT_EQ(system_.shortcuts, std::vector<std::string>{"C:\\desk\\Acme Tool.lnk"});
    EXPECT_FALSE(Exists(OnDisk(StagingFolderOf(kFolder))));
    EXPECT_EQ(ReadFile(OnDisk(std::string(kFolder) + "\\acme.exe")), "MZ the program");
}

// /NOICONS: no shortcut is made or recorded, and an upgrade so takes away the one an earlier version
// made (no record would name it, and nothing would remove it).
TEST_F(InstallSessionTest, WithoutShortcutsNoneIsMadeOrKept) {
    ASSERT_EQ(Run().exit, InstallExit::Installed);
    ASSERT_TRUE(Exists(dir_ + "/desk/Acme Tool.lnk"));
    system_.shortcuts.clear();
    log_.clear();
    InstallSession session(system_, fs_, kProduct, "", [this](const std::string& line) { log_ += line + "\n"; });
    session.makeShortcut = false;
    const InstallOutcome outcome = session.Run();
    ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
    EXPECT_EQ(outcome.shortcut, "");
    EXPECT_EQ(outcome.failureText, "") << "no shortcut asked is no failure";
    EXPECT_TRUE(system_.shortcuts.empty());
    EXPECT_FALSE(Exists(dir_ + "/desk/Acme Tool.lnk"));
    EXPECT_EQ(ReadInstallRecord(kFolder, fs_).shortcut, "");
}

}  // namespace
