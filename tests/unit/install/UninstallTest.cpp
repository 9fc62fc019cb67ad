// The removal of an install: exactly the recorded files and the folders the install made, never a
// user's file; files in use wait for the restart, and so do the folders that hold them.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_support.h"
#include "install/Sha256.h"
#include "install/Uninstall.h"

using archive_test::Exists;
using archive_test::FilesBelow;
using archive_test::MakeDirs;
using archive_test::WriteFile;

namespace {

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The host file system, where chosen files are in use (they cannot be removed) and the removals
// arranged for the restart are written down in order instead.
class InUseFileSystem : public archive_test::FaultyFileSystem {
public:
    std::vector<std::string> inUse;   // path endings, '/' separated
    bool restartWorks = true;
    std::vector<std::string> atRestart;  // '/' separated

    bool RemoveFile(const std::string& p) override {
        return !Busy(p) && HostFileSystem().RemoveFile(p);
    }
    bool RemoveFolder(const std::string& p) override { return HostFileSystem().RemoveFolder(p); }
    bool ListFolder(const std::string& p, std::vector<std::string>& names) override {
        return HostFileSystem().ListFolder(p, names);
    }
    bool RemoveAtRestart(const std::string& p) override {
        if (restartWorks) atRestart.push_back(Slashes(p));
        return restartWorks;
    }

private:
    bool Busy(const std::string& p) const {
        const std::string path = Slashes(p);
        return std::any_of(inUse.begin(), inUse.end(), [&](const std::string& end) {
            return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
        });
    }
};

// An install as the installer leaves it: Program Files/Belmo Sistemas/VardoScan (both made by the
// install), its files and subfolders, the uninstaller with its record, and a shortcut elsewhere.
class Uninstall : public archive_test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        folder_ = dir_ + "/pf/Belmo Sistemas/VardoScan";
        MakeDirs(folder_ + "/dados/sub");
        MakeDirs(folder_ + "/Relat\xc3\xb3rio");  // "Relatório", UTF-8 on this host
        MakeDirs(dir_ + "/desktop");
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
        WriteFile(dir_ + "/desktop/Vardo Scan.lnk", "L");
        // The record's shortcut is a Windows path; here the host's own absolute path stands for it.
        record_.shortcut = "C:\\x.lnk";
        WriteInstallRecord(folder_, record_);
        record_.shortcut = dir_ + "/desktop/Vardo Scan.lnk";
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
    const UninstallReport report = RemoveAll(fs);
    EXPECT_FALSE(report.Complete());
    EXPECT_EQ(report.atRestart, std::vector<std::string>{"dados\\sub\\b.dat"});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(report.keptFolders.empty());
    EXPECT_TRUE(report.otherFiles.empty());
    EXPECT_EQ(fs.atRestart, (std::vector<std::string>{folder_ + "/dados/sub/b.dat", folder_ + "/dados/sub",
                                                      folder_ + "/dados", folder_ + "/" + kUninstallerFileName,
                                                      folder_, dir_ + "/pf/Belmo Sistemas"}));
    EXPECT_FALSE(Exists(folder_ + "/" + kRecordFileName));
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

TEST_F(Uninstall, AShortcutThatStaysMakesTheRemovalIncomplete) {
    InUseFileSystem fs;
    fs.inUse = {"/Vardo Scan.lnk"};
    const UninstallReport report = RemoveInstalledFiles(folder_, record_, fs);
    EXPECT_FALSE(report.shortcutRemoved);
    EXPECT_FALSE(report.Complete());
}

}  // namespace
