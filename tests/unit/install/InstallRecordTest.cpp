// The install record: round trip, the strict reader against damaged records, the atomic writer, the
// upgrade rule and the folders an install makes.
#include <gtest/gtest.h>

#include <cstring>

#include "archive_support.h"
#include "install/InstallRecord.h"

using archive_test::Exists;
using archive_test::MakeDirs;
using archive_test::ReadFile;
using archive_test::TempDirTest;
using archive_test::WriteFile;

namespace {

// Names in code page 1252, as the archive stores them: "Relatório\Ação.txt", "Índice.dat".
InstallRecord Sample() {
    InstallRecord r;
    r.displayName = "Vardo Scan";
    r.windowTitle = "vardo_scan";
    r.exeName = "Vardo_Scan.exe";
    r.entryKey = "VardoScan";
    r.shortcut = "C:\\users\\Jo\xe3o\\Desktop\\Vardo Scan.lnk";
    r.createdAbove = 2;
    r.folders = {"Relat\xf3rio", "dados\\sub"};  // not deepest first: the writer orders them
    r.files = {"Vardo_Scan.exe", "Relat\xf3rio\\A\xe7\xe3o.txt", "dados\\sub\\\xcdndice.dat", "vazio.txt"};
    return r;
}

const char kSampleText[] =
    "Install record 1\r\n"
    "DisplayName=Vardo Scan\r\n"
    "WindowTitle=vardo_scan\r\n"
    "ExeName=Vardo_Scan.exe\r\n"
    "EntryKey=VardoScan\r\n"
    "Shortcut=C:\\users\\Jo\xe3o\\Desktop\\Vardo Scan.lnk\r\n"
    "CreatedAbove=2\r\n"
    "Folder=dados\\sub\r\n"
    "Folder=Relat\xf3rio\r\n"
    "File=Vardo_Scan.exe\r\n"
    "File=Relat\xf3rio\\A\xe7\xe3o.txt\r\n"
    "File=dados\\sub\\\xcdndice.dat\r\n"
    "File=vazio.txt\r\n"
    "End\r\n";

void ExpectSame(const InstallRecord& a, const InstallRecord& b) {
    EXPECT_EQ(a.displayName, b.displayName);
    EXPECT_EQ(a.windowTitle, b.windowTitle);
    EXPECT_EQ(a.exeName, b.exeName);
    EXPECT_EQ(a.entryKey, b.entryKey);
    EXPECT_EQ(a.shortcut, b.shortcut);
    EXPECT_EQ(a.createdAbove, b.createdAbove);
    EXPECT_EQ(a.folders, b.folders);
    EXPECT_EQ(a.files, b.files);
}

class InstallRecordFiles : public TempDirTest {};

TEST_F(InstallRecordFiles, RoundTripKeepsCp1252NamesAndOrdersFoldersDeepestFirst) {
    WriteInstallRecord(dir_, Sample());
    EXPECT_EQ(ReadFile(dir_ + "/" + kRecordFileName), kSampleText);
    InstallRecord expected = Sample();
    expected.folders = {"dados\\sub", "Relat\xf3rio"};
    ExpectSame(ReadInstallRecord(dir_), expected);
    EXPECT_FALSE(Exists(dir_ + "/" + kRecordFileName + ".new"));
}

TEST_F(InstallRecordFiles, EmptyShortcutAndNoFoldersRoundTrip) {
    InstallRecord r = Sample();
    r.shortcut.clear();
    r.folders.clear();
    r.createdAbove = 0;
    WriteInstallRecord(dir_, r);
    ExpectSame(ReadInstallRecord(dir_), r);
}

// The host file system, except that renaming fails.
class NoRename : public archive_test::FaultyFileSystem {
public:
    bool RemoveFile(const std::string& p) override { return HostFileSystem().RemoveFile(p); }
    bool RenameFile(const std::string&, const std::string&) override { return false; }
};

TEST_F(InstallRecordFiles, AFailedWriteLeavesTheOldRecordWhole) {
    WriteInstallRecord(dir_, Sample());
    InstallRecord next = Sample();
    next.files = {"outro.exe"};
    NoRename fs;
    EXPECT_THROW(WriteInstallRecord(dir_, next, fs), EInstallRecordError);
    EXPECT_EQ(ReadFile(dir_ + "/" + kRecordFileName), kSampleText);
    EXPECT_FALSE(Exists(dir_ + "/" + kRecordFileName + ".new"));
}

TEST_F(InstallRecordFiles, MissingOrDamagedRecordFileIsAnErrorNamingIt) {
    try {
        ReadInstallRecord(dir_);
        FAIL() << "a missing record was read";
    } catch (const EInstallRecordError& e) {
        EXPECT_NE(e.Message().find(kRecordFileName), std::string::npos) << e.Message();
    }
    WriteFile(dir_ + "/" + kRecordFileName, std::string(kSampleText).substr(0, 200));
    EXPECT_THROW(ReadInstallRecord(dir_), EInstallRecordError);
}

// Every prefix of a sound record is damaged: a record cut anywhere is never taken for a shorter one.
TEST(InstallRecordText, EveryTruncationIsRefused) {
    const std::string text = kSampleText;
    for (size_t n = 0; n < text.size(); ++n)
        EXPECT_THROW(ParseInstallRecord(text.substr(0, n)), EInstallRecordError) << "prefix of " << n << " bytes";
    EXPECT_NO_THROW(ParseInstallRecord(text));
}

struct Damage {
    const char* what;
    const char* from;  // replaced, once, in the sample text
    const char* to;
    const char* reason;  // part of the error's message
};

const Damage kDamages[] = {
    {"another version", "Install record 1", "Install record 2", "line 1"},
    {"bare line feeds", "\r\nDisplayName", "\nDisplayName", "line 1"},
    {"a key missing", "WindowTitle=vardo_scan\r\n", "", "line 3: expected WindowTitle"},
    {"keys out of order", "ExeName=Vardo_Scan.exe\r\nEntryKey=VardoScan\r\n", "EntryKey=VardoScan\r\nExeName=Vardo_Scan.exe\r\n", "expected ExeName"},
    {"a key twice", "EntryKey=VardoScan\r\n", "EntryKey=VardoScan\r\nEntryKey=VardoScan\r\n", "line 6: expected Shortcut"},
    {"an unknown key", "File=vazio.txt\r\n", "Registry=HKLM\r\n", "line 13: \"Registry=HKLM\" is out of place"},
    {"a folder after the files", "File=vazio.txt\r\n", "Folder=x\r\n", "line 13"},
    {"text after End", "End\r\n", "End\r\nFile=x\r\n", "line 15: follows End"},
    {"an empty display name", "DisplayName=Vardo Scan", "DisplayName=", "DisplayName \"\" is empty"},
    {"a control character", "WindowTitle=vardo_scan", "WindowTitle=vardo\tscan", "control character"},
    {"an exe outside the folder", "ExeName=Vardo_Scan.exe", "ExeName=..\\Vardo_Scan.exe", "leads out of the folder"},
    {"a key path", "EntryKey=VardoScan", "EntryKey=..\\Outro", "holds a backslash"},
    {"a relative shortcut", "Shortcut=C:\\users", "Shortcut=users", "not a full path"},
    {"a shortcut to a program", "Vardo Scan.lnk", "Vardo Scan.exe", "not name a shortcut"},
    {"a shortcut leaving its folder", "Desktop\\Vardo", "Desktop\\..\\..\\Vardo", "leads out of the folder"},
    {"CreatedAbove too large", "CreatedAbove=2", "CreatedAbove=9", "not a number of 0..8"},
    {"CreatedAbove not a number", "CreatedAbove=2", "CreatedAbove=-1", "not a number"},
    {"a parent folder", "File=vazio.txt", "File=..\\..\\Windows\\win.ini", "leads out of the folder"},
    {"a parent folder with a blank", "File=vazio.txt", "File=dados\\.. \\x", "leads out of the folder"},
    {"a folder of dots and blanks", "File=vazio.txt", "File=dados\\. .\\x", "dots and blanks only"},
    {"a folder's parent", "Folder=dados\\sub", "Folder=dados\\..\\..", "leads out of the folder"},
    {"an absolute path", "File=vazio.txt", "File=\\Windows\\win.ini", "not relative"},
    {"a forward slash root", "File=vazio.txt", "File=/etc/passwd", "not relative"},
    {"a drive", "File=vazio.txt", "File=C:\\Windows\\win.ini", "colon"},
    {"a drive-relative path", "File=vazio.txt", "File=C:win.ini", "colon"},
    {"a data stream", "File=vazio.txt", "File=vazio.txt:oculto", "colon"},
    {"a device", "File=vazio.txt", "File=dados\\nul.txt", "name of a device"},
    {"a device with blanks", "File=vazio.txt", "File=COM1 .log", "name of a device"},
    {"an empty segment", "File=vazio.txt", "File=dados\\\\x", "empty folder name"},
    {"a trailing separator", "Folder=dados\\sub", "Folder=dados\\sub\\", "empty folder name"},
    {"a dot segment", "File=vazio.txt", "File=.\\vazio.txt", "dots and blanks only"},
    {"an empty file name", "File=vazio.txt", "File=", "is empty"},
    {"a forbidden character", "File=vazio.txt", "File=a?.txt", "forbids"},
};

TEST(InstallRecordText, DamagedRecordsAreRefusedWithTheirLine) {
    for (const Damage& d : kDamages) {
        std::string text = kSampleText;
        const size_t at = text.find(d.from);
        ASSERT_NE(at, std::string::npos) << d.what;
        text.replace(at, std::strlen(d.from), d.to);
        try {
            ParseInstallRecord(text);
            ADD_FAILURE() << d.what << ": read without error";
        } catch (const EInstallRecordError& e) {
            EXPECT_NE(e.Message().find(d.reason), std::string::npos) << d.what << ": " << e.Message();
        }
    }
}

TEST(InstallRecordText, TheWriterRefusesWhatTheReaderWould) {
    const struct {
        const char* what;
        void (*spoil)(InstallRecord&);
    } cases[] = {
        {"a parent folder", [](InstallRecord& r) { r.files.push_back("..\\x"); }},
        {"an absolute folder", [](InstallRecord& r) { r.folders.push_back("C:\\x"); }},
        {"a line break in a name", [](InstallRecord& r) { r.displayName = "Vardo\r\nFile=x"; }},
        {"CreatedAbove out of range", [](InstallRecord& r) { r.createdAbove = 9; }},
    };
    for (const auto& c : cases) {
        InstallRecord r = Sample();
        c.spoil(r);
        EXPECT_THROW(FormatInstallRecord(r), EInstallRecordError) << c.what;
    }
}

TEST(InstallRecordUpgrade, NamesCompareAsWindowsComparesThem) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"dados\\x.dat", "DADOS\\X.DAT", true},
        {"dados/x.dat", "dados\\x.dat", true},
        {"Relat\xf3rio\\A\xe7\xe3o.txt", "RELAT\xd3RIO\\A\xc7\xc3O.TXT", true},  // ó Ó, ç Ç, ã Ã
        {"\x9a\x9c\x9e\xff", "\x8a\x8c\x8e\x9f", true},                          // š œ ž ÿ and their capitals
        {"a\xf7", "a\xd7", false},                                                // ÷ and × are no letters
        {"dados\\x.dat", "dados\\x.da", false},
        {"dados\\x.dat", "dados\\y.dat", false},
        {"a\xe7", "a\xe8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameWindowsPath(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(InstallRecordUpgrade, StaleFilesAreTheOldOnesTheNewPayloadLacks) {
    InstallRecord old = Sample();
    const std::vector<std::string> next = {"VARDO_SCAN.EXE", "relat\xf3rio/a\xe7\xe3o.txt", "novo.txt"};
    EXPECT_EQ(FilesToRemoveOnUpgrade(old, next),
              (std::vector<std::string>{"dados\\sub\\\xcdndice.dat", "vazio.txt"}));
    EXPECT_TRUE(FilesToRemoveOnUpgrade(old, old.files).empty());
    EXPECT_EQ(FilesToRemoveOnUpgrade(old, {}), old.files);
}

TEST(InstallRecordUpgrade, CarriedOverFoldersJoinTheNewOnesOnceDeepestFirst) {
    InstallRecord old = Sample();
    old.createdAbove = 2;
    InstallRecord next = Sample();
    next.createdAbove = 0;  // the earlier install had made the folders
    next.folders = {"DADOS\\SUB", "novo\\a\\b"};
    const InstallRecord merged = CarryOverFolders(old, next);
    EXPECT_EQ(merged.createdAbove, 2);
    EXPECT_EQ(merged.folders, (std::vector<std::string>{"novo\\a\\b", "DADOS\\SUB", "Relat\xf3rio"}));
}

TEST_F(InstallRecordFiles, MissingFoldersAreCountedBeforeTheInstallMakesThem) {
    MakeDirs(dir_ + "/pf/dados");
    EXPECT_EQ(MissingFolderLevels(dir_ + "\\pf\\Belmo\\VardoScan"), 2);
    EXPECT_EQ(MissingFolderLevels(dir_ + "\\pf"), 0);
    EXPECT_EQ(MissingSubfolders(dir_ + "\\pf", {"a.txt", "dados\\x", "dados\\sub\\y", "novo\\a\\b\\z", "NOVO\\c"}),
              (std::vector<std::string>{"novo\\a\\b", "dados\\sub", "novo\\a", "novo"}));
}

}  // namespace
