// The install session over every way it ends: each exit code with the system's answers standing in,
// what it writes (and, for a failure, that it writes nothing), its texts and its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "PortugueseText.h"
#include "ShellLinkBytes.h"
#include "archive_support.h"
#include "install/Install.h"
#include "install/InstallRecord.h"
#include "install/InstallSession.h"
#include "install/Uninstall.h"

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
    // From 0 on, the changes the process still makes before it is killed; -1: it lives on.
    int changesLeft = -1;
    bool Dead() const { return killed_; }
    void Revive() { changesLeft = -1, killed_ = false; }

    bool FileExists(const std::string& p) override { return ForwardingFileSystem::FileExists(On(p)); }
    bool FolderExists(const std::string& p) override { return ForwardingFileSystem::FolderExists(On(p)); }
    bool CreateFolder(const std::string& p) override { return Change() && ForwardingFileSystem::CreateFolder(On(p)); }
    bool FileStamp(const std::string& p, int32_t& s) override { return ForwardingFileSystem::FileStamp(On(p), s); }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        const bool writes = mode != (fmOpenRead | fmShareDenyWrite) && mode != fmOpenRead;
        if (writes && !Change()) throw EFCreateError("Cannot create file \"" + p + "\". The process is dead");
        return ForwardingFileSystem::Open(On(p), mode);
    }
    size_t MaxPathLength() const override { return 259; }
    bool RemoveFile(const std::string& p) override { return Change() && ForwardingFileSystem::RemoveFile(On(p)); }
    bool RemoveFolder(const std::string& p) override { return Change() && ForwardingFileSystem::RemoveFolder(On(p)); }
    bool RenameFile(const std::string& a, const std::string& b) override {
        return Change() && ForwardingFileSystem::RenameFile(On(a), On(b));
    }
    bool ListFolder(const std::string& p, std::vector<std::string>& n) override {
        return ForwardingFileSystem::ListFolder(On(p), n);
    }
    Kind KindOf(const std::string& p) override { return ForwardingFileSystem::KindOf(On(p)); }
    bool Move(const std::string& a, const std::string& b) override {
        return Change() && ForwardingFileSystem::Move(On(a), On(b));
    }
    OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
        return ForwardingFileSystem::OpenToRemove(On(folder), relative);
    }
    int64_t FreeBytes(const std::string& p) override { return free >= 0 ? free : ForwardingFileSystem::FreeBytes(On(p)); }
    bool FlushVolume(const std::string&) override { return true; }
    bool OthersWhoMayChange(const std::string& p, FolderChange c, std::vector<std::string>& who) override {
        const auto found = others.find(p);
        if (found != others.end()) return who = found->second, true;
        return ForwardingFileSystem::OthersWhoMayChange(On(p), c, who);
    }
    bool CreateGuardedFolder(const std::string& p) override {
        return Change() && ForwardingFileSystem::CreateGuardedFolder(On(p));
    }
    bool GuardFolder(const std::string& p) override {
        if (others.count(p)) return errno = EACCES, false;
        return Change() && ForwardingFileSystem::GuardFolder(On(p));
    }

private:
    // The stage writes its files on several threads: the count is shared.
    bool Change() {
        const std::lock_guard<std::mutex> lock(changing_);
        if (changesLeft < 0) return true;
        if (changesLeft == 0) return !(killed_ = true);
        --changesLeft;
        return true;
    }
    std::mutex changing_;
    std::atomic<bool> killed_{false};
    std::string On(const std::string& p) const {
        if (p.size() >= 3 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':' && p[2] == '\\')
            return root_ + "/" + p.substr(3);
        return p;
    }
    const std::string& root_;
};

const ProductConstants kProduct = {"acme.exe", "Acme Tool", "AcmeTool", "acme_tool", "Acme Ltda",
                                   "Instala_Acme_Tool", "2.3.1.0", "Acme_Ltda.Acme_Tool", "desktop, start menu", "", ""};
// What the stand-ins answer as the system would, in its own words (English under Wine).
const char kDiskFull[] = "There is not enough space on the disk.";
const char kDenied[] = "Access is denied.";

// A word of English in a text of the session's, the system's own words taken out.
std::string EnglishWord(const std::string& text) {
    return portuguese_text::EnglishWord(text, {kDiskFull, kDenied, std::strerror(EACCES)});
}
const char kFolder[] = "C:\\pf\\Acme Ltda\\AcmeTool";
const std::map<std::string, std::string> kFiles = {
    {"acme.exe", "MZ the program"}, {"leia.txt", "read me"}, {"dados\\a.dat", "data"}};

// The system's answers, each one a setting; what the session asked for is written down.
class StandInSystem : public InstallSystem {
public:
    explicit StandInSystem(FileSystem& fs) : fs_(&fs) {}
    std::string programFiles = "C:\\pf";
    std::map<std::string, std::string> listed;  // the list's entries: key -> InstallLocation
    std::map<std::string, std::string> listedOther;  // the same in the other width's view
    bool listable = true, whole = true, hasUninstaller = true, shortcutWorks = true, entryWorks = true;
    int uninstallerReads = 0, unreadableUninstallerRead = 0;  // which read of the uninstaller fails (0: none)
    std::string failOn;  // the payload file whose writing fails ("the disk is full")
    std::vector<ListEntry> entries;
    std::vector<std::string> shortcuts;
    std::function<bool()> dead;  // whether the process is killed by now: it writes no entry

    std::string ProgramFilesFolder() override { return programFiles; }
    std::string ListedFolder(const std::string& key, EntryView view) override {
        std::map<std::string, std::string>& list = view == EntryView::Own ? listed : listedOther;
        return list.count(key) ? list[key] : "";
    }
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
                why = kDiskFull;
                return false;
            }
            try {  // as the restore engine, which says which file failed and why
                const auto file = staging.Open(below + path, fmCreate);
                file->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
                staging.SetFileStamp(*file, archive_test::Stamp(2024, 5, 6, 7, 8, 10));
            } catch (const Exception& e) {
                failedFile = below + path;
                why = e.Message();
                return false;
            }
        }
        return true;
    }
    bool Uninstaller(std::vector<uint8_t>& bytes, std::string& why) override {
        ++uninstallerReads;
        if (!hasUninstaller || uninstallerReads == unreadableUninstallerRead)
            return why = "o instalador n\xe3o traz o desinstalador", false;
        bytes = {'M', 'Z'};
        return true;
    }
    static std::string FolderOf(ShortcutPlace place) { return place == ShortcutPlace::Desktop ? "C:\\desk\\" : "C:\\menu\\"; }
    std::string ShortcutPath(ShortcutPlace place, const std::string& name) override { return FolderOf(place) + name + ".lnk"; }
    bool WriteShortcut(ShortcutPlace place, const std::string& path, const std::string& target, const std::string&,
                       std::string& why) override {
        if (!shortcutWorks) return why = kDenied, false;
        if (path.compare(0, FolderOf(place).size(), FolderOf(place)) != 0) return why = path + " is not in its place", false;
        try {
            const auto file = fs_->Open(path, fmCreate);
            const std::string bytes = ShellLinkBytes(target);
            file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        } catch (const Exception& e) {
            return why = e.Message(), false;
        }
        shortcuts.push_back(path);
        return true;
    }
    bool WriteEntry(const ListEntry& entry, EntryView view, std::string& why) override {
        if (!entryWorks) return why = kDenied, false;
        if (dead && dead()) return why = "The process is dead", false;
        entries.push_back(entry);
        (view == EntryView::Own ? listed : listedOther)[entry.key] = entry.installLocation;
        return true;
    }
    bool DeleteEntry(const std::string& key, EntryView view) override {
        return (view == EntryView::Own ? listed : listedOther).erase(key), true;
    }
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
        MakeDirs(dir_ + "/menu");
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
    EXPECT_EQ(record.startMenuShortcut, "C:\\menu\\Acme Tool.lnk");
    EXPECT_EQ(record.createdAbove, 2);
    EXPECT_EQ(outcome.shortcut, record.shortcut);
    EXPECT_EQ(outcome.startMenuShortcut, record.startMenuShortcut);
    EXPECT_EQ(system_.shortcuts, (std::vector<std::string>{record.shortcut, record.startMenuShortcut}));
    ASSERT_EQ(system_.entries.size(), 1u);
    const ListEntry& entry = system_.entries[0];
    EXPECT_EQ(entry.key, kProduct.id);
    EXPECT_EQ(entry.publisher, "Acme Ltda");
    EXPECT_EQ(entry.uninstaller, std::string(kFolder) + "\\Desinstalar.exe");
    EXPECT_EQ(entry.size, 14u + 7 + 4 + 2);
    EXPECT_TRUE(outcome.listed);
    EXPECT_FALSE(Exists(OnDisk(StagingFolderOf(kFolder))));
    for (const char* line : {"Instala\xe7\xe3o silenciosa: Acme Tool 2.3.1.0", "Pasta de instala\xe7\xe3o: C:\\pf\\Acme Ltda\\AcmeTool",
                             "Arquivos instalados: 3\n", "Atalho criado na \xe1rea de trabalho: C:\\desk\\Acme Tool.lnk",
                             "Atalho criado no menu Iniciar: C:\\menu\\Acme Tool.lnk"})
        EXPECT_NE(log_.find(line), std::string::npos) << line << " in\n" << log_;

    // Run again, it upgrades in place; a run that names another folder is refused.
    EXPECT_EQ(Run().exit, InstallExit::Installed);
    const InstallOutcome elsewhere = Run("C:\\outra\\Acme");
    EXPECT_EQ(elsewhere.exit, InstallExit::InstalledElsewhere);
    EXPECT_NE(elsewhere.failureText.find("j\xe1 est\xe1 instalado em C:\\pf\\Acme Ltda\\AcmeTool"), std::string::npos)
        << elsewhere.failureText;
    EXPECT_FALSE(Exists(dir_ + "/outra"));
}

// The installers of both widths on one machine list the product in the machine's two views under one
// key: whichever comes finds the other's install, upgrades it where it is and keeps it listed where it
// was, once; two installs in two folders are refused, naming the other. The views stand in here, as
// this machine runs no 32-bit program beside the 64-bit Wine.
TEST_F(InstallSessionTest, AnInstallOfTheOtherWidthIsUpgradedWhereItIs) {
    const std::string x86 = "C:\\pf86\\Acme Ltda\\AcmeTool";
    const struct {
        const char* what;
        bool ownInstall;           // this width installed it below C:\pf, listed in the own view
        bool otherInstall;         // the other width installed it below C:\pf86, listed in the other view
        bool otherNamesOwnFolder;  // the other view names C:\pf's install (listed twice, one folder)
        InstallExit exit;
        std::string folder;        // where this run installs
        std::string own, other;    // what the views name afterwards ("": nothing)
    } cases[] = {
        {"the other width's install", false, true, false, InstallExit::Installed, x86, "", x86},
        {"one install listed in both views", true, false, true, InstallExit::Installed, kFolder, kFolder, ""},
        {"an install in each view", true, true, false, InstallExit::InstalledElsewhere, kFolder, kFolder, x86},
        {"neither", false, false, false, InstallExit::Installed, kFolder, kFolder, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* root : {"/pf", "/pf86"}) archive_test::RemoveTree(dir_ + root), MakeDirs(dir_ + root);
        system_ = StandInSystem(fs_);
        // Each install made while the other view is still empty, as two installers of two widths
        // that knew nothing of each other did.
        std::map<std::string, std::string> other;
        if (c.otherInstall) {
            system_.programFiles = "C:\\pf86";
            ASSERT_EQ(Run().exit, InstallExit::Installed);
            other.swap(system_.listed);
            system_.programFiles = "C:\\pf";
        }
        if (c.ownInstall) {
            ASSERT_EQ(Run().exit, InstallExit::Installed);
        }
        system_.listedOther = other;
        if (c.otherNamesOwnFolder) system_.listedOther[kProduct.id] = kFolder;
        system_.entries.clear();
        const std::vector<std::string> before = FilesBelow(dir_);

        const InstallOutcome outcome = Run();
        EXPECT_EQ(outcome.exit, c.exit) << outcome.failureText;
        EXPECT_EQ(outcome.folder, c.folder);
        EXPECT_EQ(system_.ListedFolder(kProduct.id, EntryView::Own), c.own);
        EXPECT_EQ(system_.ListedFolder(kProduct.id, EntryView::Other), c.other);
        if (c.otherInstall && !c.ownInstall) {
            EXPECT_FALSE(Exists(dir_ + "/pf/Acme Ltda")) << "no second copy below the own width's folder";
            EXPECT_NE(log_.find("outra largura (32 ou 64 bits) e \xe9 atualizado onde est\xe1: " + x86), std::string::npos)
                << log_;
        }
        if (c.exit == InstallExit::InstalledElsewhere) {
            EXPECT_NE(outcome.failureText.find("tamb\xe9m est\xe1 instalado em " + x86), std::string::npos)
                << outcome.failureText;
            EXPECT_NE(log_.find(outcome.failureText), std::string::npos);
            EXPECT_EQ(FilesBelow(dir_), before);
            EXPECT_TRUE(system_.entries.empty());
        }
    }
}

// Every way an install ends that changes nothing: its code, its words (Portuguese around the system's
// own), and not one file or folder written (the shortcut and the entry least).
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
         "n\xe3o p\xf4" "de ser lido; nada foi instalado. (o seu conte\xfa" "do n\xe3o \xe9 aquele com que o instalador foi feito)"},
        {"a folder named as a staging area", [] {}, "C:\\pf\\Acme.~inst", InstallExit::FolderRefused,
         "~inst"},
        {"a relative folder", [] {}, "pf\\Acme", InstallExit::FolderRefused, "caminho completo"},
        {"a full disk", [&] { system_.failOn = "dados\\a.dat"; }, "", InstallExit::FileNotInstalled,
         "o arquivo n\xe3o p\xf4" "de ser instalado: C:\\pf\\Acme Ltda\\AcmeTool\\dados\\a.dat (There is not enough space on the disk.)"},
        {"too little room", [&] { fs_.free = 1000; }, "", InstallExit::NoRoom,
         "n\xe3o h\xe1 espa\xe7o em disco para C:\\pf\\Acme Ltda\\AcmeTool (s\xe3o precisos 4206619 bytes e h\xe1 1000 livres: "
         "os 27 bytes dos arquivos e do desinstalador, 4 KiB por arquivo"},
        {"a file where the maker's folder goes", [&] { WriteFile(dir_ + "/pf/Acme Ltda", "x"); }, "",
         InstallExit::FolderNotMade,
         "n\xe3o cria folder: C:\\pf\\Acme Ltda\\AcmeTool (C:\\pf\\Acme Ltda: um arquivo est\xe1 no lugar da pasta)"},
        {"something else named as the staging area", [&] { MakeDirs(dir_ + "/pf/Acme Ltda/AcmeTool.~inst/x"); }, "",
         InstallExit::FolderNotMade, "AcmeTool.~inst: algo tem o nome da \xe1rea de prepara\xe7\xe3o"},
        {"a file of the user's where the product's folder goes",
         [&] {
             MakeDirs(dir_ + "/pf/Acme Ltda/AcmeTool");
             WriteFile(dir_ + "/pf/Acme Ltda/AcmeTool/dados", "the user's");
         },
         "", InstallExit::FileNotInstalled,
         "C:\\pf\\Acme Ltda\\AcmeTool\\dados (um arquivo que n\xe3o \xe9 do produto est\xe1 no lugar de uma pasta)"},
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
         "", InstallExit::OthersMayChange, "AcmeTool (pode ser alterada por Users (S-1-5-32-545), e a sua lista de acesso"},
        {"a folder above others may rename", [&] { fs_.others["C:\\pf"] = {"Users (S-1-5-32-545)"}; }, "",
         InstallExit::OthersMayChange, "C:\\pf (pode ser renomeada por Users (S-1-5-32-545))"},
        {"no uninstaller", [&] { system_.hasUninstaller = false; }, "", InstallExit::NotStarted,
         "n\xe3o traz o desinstalador"},
        // Read once to start and again once the files are staged, when the restore's memory is free.
        {"an uninstaller unreadable after the files are staged", [&] { system_.unreadableUninstallerRead = 2; }, "",
         InstallExit::PackageUnreadable, "n\xe3o traz o desinstalador"},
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
        const bool stagingBefore = Exists(dir_ + "/pf/Acme Ltda/AcmeTool.~inst");  // someone else's, which stays
        const InstallOutcome outcome = Run(c.chosen);
        EXPECT_EQ(outcome.exit, c.exit) << outcome.failureText;
        EXPECT_NE(outcome.failureText.find(c.text), std::string::npos) << outcome.failureText;
        EXPECT_EQ(EnglishWord(outcome.failureText), "") << outcome.failureText;
        EXPECT_EQ(outcome.failureText.find(".~inst\\novo"), std::string::npos) << outcome.failureText;
        EXPECT_EQ(outcome.failureText.find("c:\\Acme Ltda"), std::string::npos) << outcome.failureText;
        EXPECT_NE(log_.find(outcome.failureText), std::string::npos) << "the log says it too";
        EXPECT_EQ(FilesBelow(dir_), before);
        EXPECT_EQ(Exists(dir_ + "/pf/Acme Ltda/AcmeTool.~inst"), stagingBefore);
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
    for (const std::string& words : {std::string(kNoShortcut) + " (C:\\desk\\Acme Tool.lnk: Access is denied.)",
                                    std::string(kNoStartMenuShortcut) + " (C:\\menu\\Acme Tool.lnk: Access is denied.)"})
        EXPECT_NE(unlisted.failureText.find(words), std::string::npos) << unlisted.failureText;
    EXPECT_EQ(unlisted.shortcut, "");
    EXPECT_EQ(unlisted.startMenuShortcut, "");
    EXPECT_EQ(ReadFile(OnDisk(std::string(kFolder) + "\\acme.exe")), "MZ the program");
    const StagingMarks marks = ReadStagingMarks(fs_, kFolder);
    EXPECT_TRUE(marks.found && marks.committed);
    system_.entryWorks = system_.shortcutWorks = true;
    const InstallOutcome listed = Run();
    EXPECT_EQ(listed.exit, InstallExit::Installed) << listed.failureText;
    EXPECT_FALSE(ReadStagingMarks(fs_, kFolder).found);
}

// A shortcut of the product's name that leads to another program is another product's, on the
// desktop as in the Start menu: ours takes the maker's name beside it, the other one stays as it was,
// and the log says so. The other place's shortcut keeps the product's name. When the maker's name is
// taken too, that place gets no shortcut, and the text says why.
TEST_F(InstallSessionTest, AnotherProductsShortcutIsNotTakenOver) {
    const std::string other = ShellLinkBytes("C:\\Outro\\outro.exe");
    for (const char* place : {"desk", "menu"}) {
        for (const bool makersNameTaken : {false, true}) {
            SCOPED_TRACE(std::string(place) + (makersNameTaken ? ", the maker's name taken too" : ""));
            for (const char* folder : {"/pf", "/desk", "/menu"}) {
                archive_test::RemoveTree(dir_ + folder);
                MakeDirs(dir_ + folder);
            }
            const std::string theirs = "C:\\" + std::string(place) + "\\Acme Tool.lnk";
            const std::string besideTheirs = "C:\\" + std::string(place) + "\\Acme Tool (Acme Ltda).lnk";
            WriteFile(OnDisk(theirs), other);
            if (makersNameTaken) WriteFile(OnDisk(besideTheirs), other);
            const InstallOutcome outcome = Run();
            ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
            const bool desk = std::string(place) == "desk";
            const std::string ours = makersNameTaken ? "" : besideTheirs;
            EXPECT_EQ(desk ? outcome.shortcut : outcome.startMenuShortcut, ours);
            EXPECT_EQ(desk ? outcome.startMenuShortcut : outcome.shortcut,
                      desk ? "C:\\menu\\Acme Tool.lnk" : "C:\\desk\\Acme Tool.lnk");
            const InstallRecord record = ReadInstallRecord(kFolder, fs_);
            EXPECT_EQ(desk ? record.shortcut : record.startMenuShortcut, ours);
            EXPECT_EQ(ReadFile(OnDisk(theirs)), other);
            EXPECT_NE(log_.find("Atalho de outro programa com o mesmo nome, deixado como est\xe1: " + theirs + "\n"),
                      std::string::npos)
                << log_;
            if (makersNameTaken) {
                EXPECT_EQ(ReadFile(OnDisk(besideTheirs)), other);
                EXPECT_NE(outcome.failureText.find(besideTheirs + " leva a outro programa"), std::string::npos)
                    << outcome.failureText;
            }
        }
    }
}

// The description's shortcuts choose the places, and an upgrade to fewer places takes away the
// shortcut it no longer makes (no record would name it, and nothing would remove it).
TEST_F(InstallSessionTest, TheProductChoosesWhereItsShortcutsGo) {
    const struct {
        const char* shortcuts;
        bool desktop, startMenu;
    } cases[] = {
        {"desktop, start menu", true, true}, {"Start Menu", false, true}, {"desktop", true, false},
        {" start menu ,DESKTOP", true, true}, {"none", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortcuts);
        ProductConstants product = kProduct;
        product.shortcuts = c.shortcuts;
        ASSERT_EQ(Run("", kProduct).exit, InstallExit::Installed);
        const InstallOutcome outcome = Run("", product);
        ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
        EXPECT_EQ(outcome.failureText, "");
        const InstallRecord record = ReadInstallRecord(kFolder, fs_);
        EXPECT_EQ(record.shortcut, c.desktop ? "C:\\desk\\Acme Tool.lnk" : "");
        EXPECT_EQ(record.startMenuShortcut, c.startMenu ? "C:\\menu\\Acme Tool.lnk" : "");
        EXPECT_EQ(outcome.shortcut, record.shortcut);
        EXPECT_EQ(outcome.startMenuShortcut, record.startMenuShortcut);
        EXPECT_EQ(Exists(dir_ + "/desk/Acme Tool.lnk"), c.desktop);
        EXPECT_EQ(Exists(dir_ + "/menu/Acme Tool.lnk"), c.startMenu);
    }
}

// The value is read by one rule, for packaging and the installer alike: each fault with the item at
// fault.
TEST(ShortcutPlacesTest, AValueThatNamesNoPlacesIsRefused) {
    using Fault = ShortcutPlacesFault;
    const struct {
        const char* text;
        Fault fault;
        const char* item;
    } cases[] = {
        {"", Fault::EmptyItem, ""},
        {"desktop,", Fault::EmptyItem, ""},
        {"desktop,,start menu", Fault::EmptyItem, ""},
        {"startmenu", Fault::Unknown, "startmenu"},
        {"desktop, start  menu", Fault::Unknown, "start  menu"},
        {"desktop, Desktop", Fault::Twice, "Desktop"},
        {"none, desktop", Fault::NoneWithOthers, "none"},
        {"desktop, none", Fault::NoneWithOthers, "none"},
        {"none", Fault::None, "none"},
    };
    for (const auto& c : cases) {
        ShortcutPlaces places;
        std::string item;
        EXPECT_EQ(ReadShortcutPlaces(c.text, places, &item), c.fault) << "\"" << c.text << "\"";
        EXPECT_EQ(item, c.item) << "\"" << c.text << "\"";
        if (c.fault == Fault::None) {
            EXPECT_FALSE(places.desktop || places.startMenu) << c.text;
        }
    }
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
    EXPECT_EQ(system_.shortcuts, (std::vector<std::string>{"C:\\desk\\Acme Tool.lnk", "C:\\menu\\Acme Tool.lnk"}));
    EXPECT_TRUE(Exists(dir_ + "/desk/Acme Tool.lnk") && Exists(dir_ + "/menu/Acme Tool.lnk"));
    EXPECT_FALSE(Exists(OnDisk(StagingFolderOf(kFolder))));
    EXPECT_EQ(ReadFile(OnDisk(std::string(kFolder) + "\\acme.exe")), "MZ the program");
}

// /NOICONS: no shortcut is made or recorded, and an upgrade so takes away those an earlier version
// made (no record would name them, and nothing would remove them).
TEST_F(InstallSessionTest, WithoutShortcutsNoneIsMadeOrKept) {
    ASSERT_EQ(Run().exit, InstallExit::Installed);
    ASSERT_TRUE(Exists(dir_ + "/desk/Acme Tool.lnk") && Exists(dir_ + "/menu/Acme Tool.lnk"));
    system_.shortcuts.clear();
    log_.clear();
    InstallSession session(system_, fs_, kProduct, "", [this](const std::string& line) { log_ += line + "\n"; });
    session.makeShortcut = false;
    const InstallOutcome outcome = session.Run();
    ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
    EXPECT_EQ(outcome.shortcut, "");
    EXPECT_EQ(outcome.startMenuShortcut, "");
    EXPECT_EQ(outcome.failureText, "") << "no shortcut asked is no failure";
    EXPECT_TRUE(system_.shortcuts.empty());
    EXPECT_FALSE(Exists(dir_ + "/desk/Acme Tool.lnk"));
    EXPECT_FALSE(Exists(dir_ + "/menu/Acme Tool.lnk"));
    EXPECT_EQ(ReadInstallRecord(kFolder, fs_).shortcut, "");
    EXPECT_EQ(ReadInstallRecord(kFolder, fs_).startMenuShortcut, "");
}

// A run killed after any single change leaves no shortcut its record does not name: they are made
// after the commit point, from the record it committed. The product's next run then rolls a committed
// run's steps forward, or installs afresh; either way both shortcuts are there and recorded, and the
// uninstall takes both.
TEST_F(InstallSessionTest, AKilledRunLeavesNoShortcutItsRecordDoesNotName) {
    bool killedAfterItsCommitPoint = false;
    for (int changes = 0;; ++changes) {
        SCOPED_TRACE("killed after " + std::to_string(changes) + " changes");
        for (const char* folder : {"/pf", "/desk", "/menu"}) {
            archive_test::RemoveTree(dir_ + folder);
            MakeDirs(dir_ + folder);
        }
        system_ = StandInSystem(fs_);
        system_.dead = [this] { return fs_.Dead(); };
        fs_.Revive();
        fs_.changesLeft = changes;
        Run();
        const bool killed = fs_.Dead();
        fs_.Revive();
        // What the killed run left: a shortcut only beside a record that has passed its commit point
        // (its journal says so, or the run finished) and names it.
        const StagingMarks marks = ReadStagingMarks(fs_, kFolder);
        const bool recorded = Exists(OnDisk(std::string(kFolder) + "\\" + kRecordFileName));
        const bool committed = marks.found ? marks.committed : recorded;
        InstallRecord record;
        if (committed) record = ReadInstallRecord(kFolder, fs_);
        for (const std::string& lnk : FilesBelow(dir_ + "/desk")) EXPECT_EQ("C:\\desk\\" + lnk, record.shortcut);
        for (const std::string& lnk : FilesBelow(dir_ + "/menu")) EXPECT_EQ("C:\\menu\\" + lnk, record.startMenuShortcut);
        killedAfterItsCommitPoint = killedAfterItsCommitPoint || (killed && committed);

        ASSERT_EQ(Run().exit, InstallExit::Installed);
        record = ReadInstallRecord(kFolder, fs_);
        EXPECT_EQ(record.shortcut, "C:\\desk\\Acme Tool.lnk");
        EXPECT_EQ(record.startMenuShortcut, "C:\\menu\\Acme Tool.lnk");
        EXPECT_EQ(FilesBelow(dir_ + "/desk"), std::vector<std::string>{"Acme Tool.lnk"});
        EXPECT_EQ(FilesBelow(dir_ + "/menu"), std::vector<std::string>{"Acme Tool.lnk"});
        UninstallReport report = RemoveInstalledFiles(kFolder, record, fs_);
        EXPECT_TRUE(report.Complete());
        EXPECT_TRUE(FilesBelow(dir_ + "/desk").empty() && FilesBelow(dir_ + "/menu").empty());
        if (!killed) break;
        ASSERT_LT(changes, 500) << "the install never finished";
    }
    EXPECT_TRUE(killedAfterItsCommitPoint) << "some kills fall after the commit point";
}

}  // namespace

namespace {
// Every install over another version names the version it replaces, and says when that one was the
// newer; a run that writes nothing again says how many files it found in place.
TEST_F(InstallSessionTest, EachRunOverAnotherVersionNamesTheOneItReplaces) {
    const auto product = [](const char* version) {
        ProductConstants p = kProduct;
        p.version = version;
        return p;
    };
    const struct {
        const char* version;
        const char* line;  // empty: no line names an earlier version
    } runs[] = {
        {"2.3.1.0", nullptr},
        {"2.10.0.0", "Atualiza\xe7\xe3o: a vers\xe3o instalada, 2.3.1.0, \xe9 substitu\xed" "da pela 2.10.0.0"},
        {"2.9.0.0", "Vers\xe3o mais antiga sobre uma mais nova: a vers\xe3o instalada, 2.10.0.0, \xe9 substitu\xed"
                    "da pela 2.9.0.0, mais antiga"},
        {"2.9.0.0", "Reinstala\xe7\xe3o da vers\xe3o instalada, 2.9.0.0"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.version);
        const InstallOutcome outcome = Run("", product(run.version));
        ASSERT_EQ(outcome.exit, InstallExit::Installed) << outcome.failureText;
        if (run.line) EXPECT_NE(log_.find(run.line), std::string::npos) << log_;
        else EXPECT_EQ(log_.find("vers\xe3o instalada"), std::string::npos) << log_;
        EXPECT_EQ(system_.entries.back().displayVersion, run.version);
    }
    // The same files with the same stamps are all found in place: none is written again.
    EXPECT_NE(log_.find("Arquivos instalados: 3 (destes, 3 j\xe1 estavam na pasta como esta vers\xe3o os tem e n\xe3o foram "
                        "regravados)"),
              std::string::npos) << log_;
}

// The product's pages reach its list entry when they are web links the list can open; any other
// value is left out (packaging refuses it first).
TEST_F(InstallSessionTest, TheProductsPagesReachTheListEntryWhenTheyAreWebLinks) {
    const struct {
        const char* url;
        const char* help;
        const char* listedUrl;
        const char* listedHelp;
    } cases[] = {
        {"https://acme.example/tool", "http://acme.example/ajuda?p=1", "https://acme.example/tool",
         "http://acme.example/ajuda?p=1"},
        {"", "", "", ""},
        {"file:///C:/Windows/System32/calc.exe", "https://acme.example/a b", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ProductConstants product = kProduct;
        product.url = c.url;
        product.help = c.help;
        system_.entries.clear();
        ASSERT_EQ(Run("", product).exit, InstallExit::Installed);
        ASSERT_EQ(system_.entries.size(), 1u);
        EXPECT_EQ(system_.entries[0].urlInfoAbout, c.listedUrl);
        EXPECT_EQ(system_.entries[0].helpLink, c.listedHelp);
    }
}
}  // namespace
