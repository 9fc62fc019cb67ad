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
const char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The sound record that the tests start from and then change. It must agree with kSampleText line
// for line, so a change to one needs the same change in the other. startMenuShortcut is left
// empty, which is why the text has no line for it.
InstallRecord Sample() {
    InstallRecord r;
    r.id = "Belmo_Sistemas.Vardo_Scan";
    r.installFolder = "C:\\Program Files\\Belmo Sistemas\\VardoScan";
    r.version = "1.0.0.0";
    r.displayName = "Vardo Scan";
    r.windowTitle = "vardo_scan";
    r.exeName = "Vardo_Scan.exe";
    r.entryKey = "VardoScan";
    r.shortcut = "C:\\users\\Jo\xe3o\\Desktop\\Vardo Scan.lnk";
    r.createdAbove = 2;
    r.folders = {"Relat\xf3rio", "dados\\sub"};  // not deepest first: the writer orders them
    // Unlike the folders, the files are written in the order given here. Two of the hashes are one
    // repeated letter: the format asks for 64 lower-case hex digits, and these tests read no file
    // to compare them with. The entry of size 0 shows that an empty file is valid.
    r.files = {{"Vardo_Scan.exe", 709672, std::string(64, 'a')},
               {"Relat\xf3rio\\A\xe7\xe3o.txt", 12, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
               {"dados\\sub\\\xcdndice.dat", 80000000, std::string(64, 'f')},
               {"vazio.txt", 0, kEmpty}};
    return r;
}

// The exact bytes expected for Sample(): 17 lines, each ended by a carriage return and line feed,
// the last one included. The keys have a fixed order, and the line numbers expected in kDamages
// count from 1 in this text, so a line added here moves those after it.
const char kSampleText[] =
    "Install record 2\r\n"
    "Id=Belmo_Sistemas.Vardo_Scan\r\n"
    "InstallFolder=C:\\Program Files\\Belmo Sistemas\\VardoScan\r\n"
    "Version=1.0.0.0\r\n"
    "DisplayName=Vardo Scan\r\n"
    "WindowTitle=vardo_scan\r\n"
    "ExeName=Vardo_Scan.exe\r\n"
    "EntryKey=VardoScan\r\n"
    "Shortcut=C:\\users\\Jo\xe3o\\Desktop\\Vardo Scan.lnk\r\n"
    "CreatedAbove=2\r\n"
    "Folder=dados\\sub\r\n"
    "Folder=Relat\xf3rio\r\n"
    "File=Vardo_Scan.exe|709672|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    "File=Relat\xf3rio\\A\xe7\xe3o.txt|12|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n"
    "File=dados\\sub\\\xcdndice.dat|80000000|ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\r\n"
    "File=vazio.txt|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\r\n"
    "End\r\n";

// Compares field by field, so that a failure shows which one differs. A field added to
// InstallRecord has to be added here too, or the round trips would pass without it.
void ExpectSame(const InstallRecord& a, const InstallRecord& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.installFolder, b.installFolder);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.displayName, b.displayName);
    EXPECT_EQ(a.windowTitle, b.windowTitle);
    EXPECT_EQ(a.exeName, b.exeName);
    EXPECT_EQ(a.entryKey, b.entryKey);
    EXPECT_EQ(a.shortcut, b.shortcut);
    EXPECT_EQ(a.startMenuShortcut, b.startMenuShortcut);
    EXPECT_EQ(a.createdAbove, b.createdAbove);
    EXPECT_EQ(a.folders, b.folders);
    EXPECT_EQ(a.files, b.files);
}

// For the tests that go through a real file, in the folder dir_. The tests of the
// InstallRecordText group work on strings and need no folder.
class InstallRecordFiles : public TempDirTest {};

TEST_F(InstallRecordFiles, RoundTripKeepsCp1252NamesAndOrdersFoldersDeepestFirst) {
    WriteInstallRecord(dir_, Sample());
    // Compares the raw bytes before anything is read back: a writer and a reader that shared one
    // mistake would still agree with each other.
    EXPECT_EQ(ReadFile(dir_ + "/" + kRecordFileName), kSampleText);
    InstallRecord expected = Sample();
    // The writer sorted the folders, so the record read back differs from Sample() in their order:
    // dados\sub has two levels and comes before Relatório, which has one.
    expected.folders = {"dados\\sub", "Relat\xf3rio"};
    ExpectSame(ReadInstallRecord(dir_), expected);
    // A finished write leaves nothing behind under the .new name.
    EXPECT_FALSE(Exists(dir_ + "/" + kRecordFileName + ".new"));
}

// An empty shortcut and an empty folder list are valid and must not come back as something else.
// With no folders there is nothing to reorder, so the record is compared with itself as it was
// written.
TEST_F(InstallRecordFiles, EmptyShortcutAndNoFoldersRoundTrip) {
    InstallRecord r = Sample();
    r.shortcut.clear();
    r.folders.clear();
    r.createdAbove = 0;
    WriteInstallRecord(dir_, r);
    ExpectSame(ReadInstallRecord(dir_), r);
}

// The Start menu's shortcut has its line right after the desktop's, and only when there is one: a
// record without it is the record installers that know no Start menu read (kSampleText).
TEST_F(InstallRecordFiles, AStartMenuShortcutHasItsLineOnlyWhenThereIsOne) {
    InstallRecord r = Sample();
    r.folders = {"dados\\sub", "Relat\xf3rio"};  // as the reader gives them back
    r.startMenuShortcut = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vardo Scan.lnk";
    // With a desktop shortcut and without one: the Start menu's line must not depend on the other.
    // With none, the Shortcut key is still written, with nothing after the equals sign.
    for (const std::string& desktop : {r.shortcut, std::string()}) {
        r.shortcut = desktop;
        WriteInstallRecord(dir_, r);
        const std::string text = ReadFile(dir_ + "/" + kRecordFileName);
        // One search for the three keys together pins their order and shows that no line comes
        // between them.
        EXPECT_NE(text.find("Shortcut=" + desktop + "\r\nStartMenuShortcut=" + r.startMenuShortcut + "\r\nCreatedAbove="),
                  std::string::npos)
            << text;
        ExpectSame(ReadInstallRecord(dir_), r);
    }
    EXPECT_EQ(FormatInstallRecord(Sample()), kSampleText);
}

// The host file system, except that renaming fails.
class NoRename : public archive_test::FaultyFileSystem {
public:
    // Reports failure and moves nothing, so what stood under the final name stays there.
    bool RenameFile(const std::string&, const std::string&) override { return false; }
};

// The first record is written through the usual file system and only the second through the one
// that fails. Its file list differs from the first, so finding kSampleText afterwards proves that
// the old record was kept.
TEST_F(InstallRecordFiles, AFailedWriteLeavesTheOldRecordWhole) {
    WriteInstallRecord(dir_, Sample());
    InstallRecord next = Sample();
    next.files = {{"outro.exe", 1, kEmpty}};
    NoRename fs;
    EXPECT_THROW(WriteInstallRecord(dir_, next, fs), EInstallRecordError);
    EXPECT_EQ(ReadFile(dir_ + "/" + kRecordFileName), kSampleText);
    // The .new file must be gone after a failure as well, not only after a success.
    EXPECT_FALSE(Exists(dir_ + "/" + kRecordFileName + ".new"));
}

TEST_F(InstallRecordFiles, MissingOrDamagedRecordFileIsAnErrorNamingIt) {
    try {
        // Nothing has been written to the folder yet, so this is the case of a record that does
        // not exist.
        ReadInstallRecord(dir_);
        FAIL() << "a missing record was read";
    } catch (const EInstallRecordError& e) {
        EXPECT_NE(e.Message().find(kRecordFileName), std::string::npos) << e.Message();
    }
    WriteFile(dir_ + "/" + kRecordFileName, std::string(kSampleText).substr(0, 200));
    EXPECT_THROW(ReadInstallRecord(dir_), EInstallRecordError);
}

// A record of the first version (no identity, folder or version; files by name only) still reads:
// what it does not say stays empty, and each file's size and content are not known.
TEST(InstallRecordText, AVersion1RecordReadsWithItsFilesNotKnown) {
    const std::string text =
        "Install record 1\r\nDisplayName=Vardo Scan\r\nWindowTitle=vardo_scan\r\nExeName=Vardo_Scan.exe\r\n"
        "EntryKey=VardoScan\r\nShortcut=\r\nCreatedAbove=2\r\nFolder=dados\r\nFile=dados\\a.dat\r\nEnd\r\n";
    const InstallRecord r = ParseInstallRecord(text);
    // Keys that the first version lacks are left empty and are not reported as missing, while
    // those it has are read as usual.
    EXPECT_EQ(r.id, "");
    EXPECT_EQ(r.installFolder, "");
    EXPECT_EQ(r.entryKey, "VardoScan");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].path, "dados\\a.dat");
    // -1 means that the size is not known. Zero could not say so, since it is the true size of an
    // empty file.
    EXPECT_EQ(r.files[0].size, -1);
    EXPECT_EQ(r.files[0].sha256, "");
    EXPECT_THROW(ParseInstallRecord(text.substr(0, 17) + "Id=x\r\n" + text.substr(18)), EInstallRecordError);
}

// Every prefix of a sound record is damaged: a record cut anywhere is never taken for a shorter one.
TEST(InstallRecordText, EveryTruncationIsRefused) {
    const std::string text = kSampleText;
    // Runs from the empty text up to the one that lacks only the last line feed. Even that one is
    // refused, so End counts only with its complete line ending.
    for (size_t n = 0; n < text.size(); ++n)
        EXPECT_THROW(ParseInstallRecord(text.substr(0, n)), EInstallRecordError) << "prefix of " << n << " bytes";
    // The whole text is read without error, which shows that the prefixes were refused for being
    // cut and not for some other fault in the sample.
    EXPECT_NO_THROW(ParseInstallRecord(text));
}

// One edit that turns kSampleText into a damaged record, and the complaint it must cause.
struct Damage {
    const char* what;
    const char* from;  // replaced, once, in the sample text
    // An empty text deletes what was found; a longer one can add whole lines.
    const char* to;
    const char* reason;  // part of the error's message
};

const Damage kDamages[] = {
    {"another version", "Install record 2", "Install record 3", "linha 1"},
    {"bare line feeds", "\r\nId", "\nId", "linha 1"},
    {"no identity", "Id=Belmo_Sistemas.Vardo_Scan\r\n", "", "linha 2: esperava-se Id"},
    {"an identity with a blank", "Id=Belmo_Sistemas.Vardo_Scan", "Id=Belmo Sistemas", "other than letters"},
    {"a relative install folder", "InstallFolder=C:\\", "InstallFolder=", "not a full path"},
    {"an install folder's parent", "Belmo Sistemas\\VardoScan", "Belmo Sistemas\\..", "leads out of the folder"},
    {"a version of three numbers", "Version=1.0.0.0", "Version=1.0.0", "four numbers"},
    {"a key missing", "WindowTitle=vardo_scan\r\n", "", "linha 6: esperava-se WindowTitle"},
    {"keys out of order", "ExeName=Vardo_Scan.exe\r\nEntryKey=VardoScan\r\n", "EntryKey=VardoScan\r\nExeName=Vardo_Scan.exe\r\n", "esperava-se ExeName"},
    {"a key twice", "EntryKey=VardoScan\r\n", "EntryKey=VardoScan\r\nEntryKey=VardoScan\r\n", "linha 9: esperava-se Shortcut"},
    {"an unknown key", "File=vazio.txt|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\r\n", "Registry=HKLM\r\n", "linha 16: \"Registry=HKLM\" est\xe1 fora do lugar"},
    {"a folder after the files", "File=vazio.txt|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\r\n", "Folder=x\r\n", "linha 16"},
    {"text after End", "End\r\n", "End\r\nFile=x\r\n", "linha 18: vem depois de End"},
    {"a file without its hash", "|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "", "not path|size|sha256"},
    {"a file with a short hash", "|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85", "64 lower-case hex"},
    {"a file with capital hex", "|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "|0|E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", "64 lower-case hex"},
    {"a file with a negative size", "|0|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "|-1|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "no size"},
    {"an empty display name", "DisplayName=Vardo Scan", "DisplayName=", "DisplayName \"\" is empty"},
    {"a control character", "WindowTitle=vardo_scan", "WindowTitle=vardo\tscan", "control character"},
    {"an exe outside the folder", "ExeName=Vardo_Scan.exe", "ExeName=..\\Vardo_Scan.exe", "leads out of the folder"},
    {"a key path", "EntryKey=VardoScan", "EntryKey=..\\Outro", "holds a backslash"},
    {"a relative shortcut", "Shortcut=C:\\users", "Shortcut=users", "not a full path"},
    {"a shortcut to a program", "Vardo Scan.lnk", "Vardo Scan.exe", "not name a shortcut"},
    {"a shortcut leaving its folder", "Desktop\\Vardo", "Desktop\\..\\..\\Vardo", "leads out of the folder"},
    {"a Start menu shortcut to a program", "CreatedAbove=", "StartMenuShortcut=C:\\Vardo Scan.exe\r\nCreatedAbove=",
     "linha 10: StartMenuShortcut \"C:\\Vardo Scan.exe\" does not name a shortcut"},
    {"a Start menu shortcut before the desktop's", "Shortcut=C:", "StartMenuShortcut=C:\\a.lnk\r\nShortcut=C:",
     "linha 9: esperava-se Shortcut"},
    {"a Start menu shortcut out of place", "CreatedAbove=2\r\n", "CreatedAbove=2\r\nStartMenuShortcut=C:\\a.lnk\r\n",
     "linha 11: \"StartMenuShortcut=C:\\a.lnk\" est\xe1 fora do lugar"},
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
        // Stops when the sample no longer holds the text to be replaced. Without this check,
        // replace would get npos as its position and throw std::out_of_range, which says nothing
        // about the row.
        ASSERT_NE(at, std::string::npos) << d.what;
        text.replace(at, std::strlen(d.from), d.to);
        try {
            ParseInstallRecord(text);
            // Records the failure without leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << d.what << ": read without error";
        } catch (const EInstallRecordError& e) {
            // Checking the reason matters as much as the refusal: an edit that broke something
            // else by accident would also be refused, but with another message.
            EXPECT_NE(e.Message().find(d.reason), std::string::npos) << d.what << ": " << e.Message();
        }
    }
}

// The writer applies the reader's rules before it gives out any text, so it cannot make a record
// that could not be read back. The line break shows why: a name holding "\r\nFile=x" would put a
// File line of its own into the record.
TEST(InstallRecordText, TheWriterRefusesWhatTheReaderWould) {
    const struct {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing. Each one spoils a
        // single field.
        void (*spoil)(InstallRecord&);
    } cases[] = {
        {"a parent folder", [](InstallRecord& r) { r.files.push_back({"..\\x", 0, kEmpty}); }},
        {"a file without its hash", [](InstallRecord& r) { r.files.push_back({"x", 0, ""}); }},
        {"no identity", [](InstallRecord& r) { r.id.clear(); }},
        {"an absolute folder", [](InstallRecord& r) { r.folders.push_back("C:\\x"); }},
        {"a line break in a name", [](InstallRecord& r) { r.displayName = "Vardo\r\nFile=x"; }},
        {"CreatedAbove out of range", [](InstallRecord& r) { r.createdAbove = 9; }},
    };
    for (const auto& c : cases) {
        // A fresh sample for each row, so that one row's damage does not cause the next one's
        // refusal.
        InstallRecord r = Sample();
        c.spoil(r);
        EXPECT_THROW(FormatInstallRecord(r), EInstallRecordError) << c.what;
    }
}

// Capitals of code page 1252 are not at one fixed distance: ó (F3) and Ó (D3) are 20 hex apart, š
// (9A) and Š (8A) only 10, ÿ (FF) and Ÿ (9F) 60. The signs ÷ (F7) and × (D7) are 20 apart like
// letters, yet must stay different. Both kinds of slash count as the same separator.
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
    // The first two names match old files in spite of their capitals and the forward slash, so
    // those files are kept. novo.txt was not there before and has no effect on the result.
    const std::vector<std::string> next = {"VARDO_SCAN.EXE", "relat\xf3rio/a\xe7\xe3o.txt", "novo.txt"};
    // The stale files come back in the old record's spelling and order.
    EXPECT_EQ(FilesToRemoveOnUpgrade(old, next),
              (std::vector<std::string>{"dados\\sub\\\xcdndice.dat", "vazio.txt"}));
    std::vector<std::string> all;
    for (const RecordedFile& f : old.files) all.push_back(f.path);
    // An upgrade with the same files has nothing to remove, while an empty new list makes every
    // old file stale.
    EXPECT_TRUE(FilesToRemoveOnUpgrade(old, all).empty());
    EXPECT_EQ(FilesToRemoveOnUpgrade(old, {}), all);
}

// DADOS\SUB and dados\sub are one folder, so it appears once, in the new record's spelling.
// Relatório is known only to the old record and is carried over. Sorted by depth, the three have
// 3, 2 and 1 levels, so a folder comes before any that contains it.
TEST(InstallRecordUpgrade, CarriedOverFoldersJoinTheNewOnesOnceDeepestFirst) {
    InstallRecord old = Sample();
    old.createdAbove = 2;
    InstallRecord next = Sample();
    next.createdAbove = 0;  // the earlier install had made the folders
    next.folders = {"DADOS\\SUB", "novo\\a\\b"};
    const InstallRecord merged = CarryOverFolders(old, next);
    // The new install made no folder above its own, but the 2 from the earlier one must survive
    // the merge, or the record would forget who made them.
    EXPECT_EQ(merged.createdAbove, 2);
    EXPECT_EQ(merged.folders, (std::vector<std::string>{"novo\\a\\b", "DADOS\\SUB", "Relat\xf3rio"}));
}

}  // namespace
