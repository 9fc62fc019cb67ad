// The sbk tool as a user runs it: exit codes, messages, and what create/list/test/extract do.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "archive_support.h"

using namespace archive_test;

namespace {

// Runs the built sbk program through a shell and checks its exit code, its printed text and the
// files it leaves. Sbk puts the program's path before the arguments and hands the line to Shell,
// which returns a Result with both output streams merged. The fixture first makes a small folder d
// of known files in a fresh current directory, so the tests use relative paths throughout. Tests
// either create an archive with the tool and read it back, or write crafted or damaged bytes and
// check how the tool refuses them.
struct Result {
    int code;
    std::string output;  // stdout and stderr together
};

// The line with its single quotes escaped for a single-quoted shell word.
std::string Quoted(const std::string& line) {
    // A single-quoted shell word cannot hold a quote, so each one closes the word, adds an escaped
    // quote and opens the word again: a'b becomes a'\''b.
    std::string out;
    for (char c : line) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
}

// Runs a shell command with no terminal; a hang ends after 60 s and fails.
Result Shell(const std::string& line) {
    // The line passes through two shells: popen's, which sees the quoted word, and the inner sh,
    // which reads the line itself. The time limit and the redirections therefore cover a whole
    // compound line such as "a && b". When the time runs out, timeout exits with 124, a code no
    // test here expects.
    const std::string command = "timeout 60 sh -c '" + Quoted(line) + "' </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // The code stays -1 when the shell cannot be started, which matches no expected exit code.
    Result r{-1, ""};
    if (!pipe) return r;
    char buffer[4096];
    // Reading to the end before pclose keeps the command from blocking on a full pipe. The append
    // takes the count read, so zero bytes in the output are kept.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    // pclose waits for the command and returns a wait status, not an exit code; an end by a signal
    // is turned into -1.
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs sbk with args (shell syntax).
Result Sbk(const std::string& args) { return Shell(SBK_PATH " " + args); }

// The base SetUp must run first, since it makes the empty folder current and the relative paths
// below land in it. The files cover text that compresses, noise that does not, and a file with no
// bytes; together they hold 40000 + 50000 + 0 = 90000 bytes. Their stamps are fixed so that
// listings and restored times can be compared exactly.
class SbkTool : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDirs("d/sub");
        WriteFile("d/text.txt", Text(40000));
        WriteFile("d/sub/noise.bin", Noise(50000, 4));
        WriteFile("d/empty", "");
        for (const char* f : {"d/text.txt", "d/sub/noise.bin", "d/empty"}) SetStamp(f, Stamp(2020, 1, 2, 3, 4, 6));
    }
};

// In these rows 2 means the command line itself was refused, 1 that the command was understood but
// failed on what it was given, and 0 that help or the version was printed.
TEST_F(SbkTool, CommandLinesGiveTheirExitCodeAndMessage) {
    struct Case { const char* args; int code; const char* says; };
    // a.sbk does not exist, yet the extract rows that name it expect 2 and a message about the
    // arguments: these must be checked before the archive is looked for.
    const Case cases[] = {
        {"", 2, "usage: sbk"},
        {"frobnicate", 2, "unknown command frobnicate"},
        {"--help", 0, "usage: sbk COMMAND"},
        {"create --help", 0, "usage: sbk create"},
        {"extract --help", 0, "--flat"},
        {"create a.sbk", 2, "create takes ARCHIVE and DIR"},
        {"create a.sbk d --level 13", 2, "--level 13: expected a whole number from 0 to 12"},
        {"create a.sbk d --volume-size 0", 2, "--volume-size 0"},
        {"create a.sbk d --bogus", 2, "unknown option --bogus"},
        {"create a.sbk d --title", 2, "--title needs a value"},
        {"create a.sbk nodir", 1, "sbk: create: nodir is not a folder"},
        {"list nothing.sbk", 1, "volume nothing.sbk not found"},
        {"test d/text.txt", 1, "sbk: test: Invalid archive"},
        {"extract nothing.sbk out", 1, "nothing.sbk: no such archive"},
        {"extract a.sbk out --mode sometimes", 2, "unknown --mode sometimes"},
        {"extract a.sbk ''", 2, "extract needs a DIR that is not empty"},
        {"--version", 0, "sbk 1."},
        {"list --help", 0, "control characters"},
        {"test --help", 0, "usage: sbk test"},
        {"create a.sbk d --level=13", 2, "--level 13: expected"},
        {"extract a.sbk out --flat=yes", 2, "--flat takes no value"},
        {"create a.sbk d --prefix 'belmo\\vardo'", 2, "it has no drive; a prefix is a drive letter, a colon and a backslash"},
        {"create a.sbk d --prefix c:", 2, "it has no drive"},
        {"create a.sbk d --prefix 'c:\\a\\..\\b'", 2, "\"..\" leads out of the folder"},
        {"create a.sbk d --prefix 'c:\\vardo\\CON'", 2, "\"CON\" is the name of a device"},
        {"create a.sbk d --prefix 'c:\\x:y'", 2, "holds a colon"},
        {"create a.sbk d --prefix $'c:\\\xe6\x97\xa5'", 2, "code page 1252 cannot hold it"},
        {"create --help", 0, "no device names"},
    };
    for (const auto& c : cases) {
        const Result r = Sbk(c.args);
        EXPECT_EQ(r.code, c.code) << "sbk " << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << "sbk " << c.args << "\n" << r.output;
    }
    // The refused create commands must not leave an archive behind, not even an empty one.
    EXPECT_FALSE(Exists("a.sbk"));
}

// Follows one archive through the four commands. The prefix replaces the folder's own name in the
// entries: d/sub/noise.bin is stored as the prefix followed by sub\noise.bin.
TEST_F(SbkTool, CreateListTestAndExtractAgree) {
    ASSERT_EQ(Sbk("create x.sbk d --title 'My title' --prefix 'c:\\belmo sistemas\\vardoscan\\' --level 9").code, 0);
    const Result list = Sbk("list x.sbk");
    EXPECT_EQ(list.code, 0);
    // Only the leading digits of the 90000 bytes are compared, so the check does not depend on how
    // the rest of the figure is printed.
    EXPECT_NE(list.output.find("title: My title\ntotal size: 90"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("files: 3\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("2020-01-02 03:04:06        40000 c:\\belmo sistemas\\vardoscan\\text.txt\n"),
              std::string::npos) << list.output;
    EXPECT_NE(list.output.find("        50000 c:\\belmo sistemas\\vardoscan\\sub\\noise.bin\n"), std::string::npos);
    const Result test = Sbk("test x.sbk");
    EXPECT_EQ(test.code, 0) << test.output;
    EXPECT_NE(test.output.find("ok: 3 files, 90"), std::string::npos) << test.output;

    // A plain extract drops the drive and turns the rest of the stored name into folders below
    // out.
    ASSERT_EQ(Sbk("extract x.sbk out").code, 0);
    EXPECT_EQ(FilesBelow("out"), (std::vector<std::string>{"belmo sistemas/vardoscan/empty",
                                                           "belmo sistemas/vardoscan/sub/noise.bin",
                                                           "belmo sistemas/vardoscan/text.txt"}));
    EXPECT_TRUE(ReadFile("out/belmo sistemas/vardoscan/sub/noise.bin") == Noise(50000, 4));
    EXPECT_EQ(StampOf("out/belmo sistemas/vardoscan/text.txt"), Stamp(2020, 1, 2, 3, 4, 6));

    // With --flat only the last part of each stored name is kept, so sub/noise.bin lands beside
    // the others.
    ASSERT_EQ(Sbk("extract x.sbk flat --flat").code, 0);
    EXPECT_EQ(FilesBelow("flat"), (std::vector<std::string>{"empty", "noise.bin", "text.txt"}));

    // Without --prefix the entries sit under c:\ and the folder's own name.
    ASSERT_EQ(Sbk("create plain.sbk d").code, 0);
    EXPECT_NE(Sbk("list plain.sbk").output.find(" c:\\d\\sub\\noise.bin\n"), std::string::npos);
}

// The prefix is the bare drive root, so text.txt is restored directly into the target folder and
// meets the file planted there.
TEST_F(SbkTool, ExtractModesKeepOrReplaceExistingFiles) {
    ASSERT_EQ(Sbk("create x.sbk d --prefix c:\\").code, 0);
    MakeDirs("out");
    WriteFile("out/text.txt", "kept");
    // The planted file's stamp of 2030 is later than the archived one of 2020, so "newer" must
    // keep it. Files that are not there yet are still restored, as out/empty shows.
    SetStamp("out/text.txt", Stamp(2030, 1, 1, 0, 0, 0));
    ASSERT_EQ(Sbk("extract x.sbk out --mode newer").code, 0);
    EXPECT_EQ(ReadFile("out/text.txt"), "kept");
    EXPECT_TRUE(Exists("out/empty"));
    MakeDirs("only");
    // This file is stamped with the present time, later than the archived 2020, and is replaced
    // all the same: "existing" goes by presence, not by age. The two files absent from the folder
    // must not be made.
    WriteFile("only/text.txt", "old");
    ASSERT_EQ(Sbk("extract x.sbk only --mode existing").code, 0);
    EXPECT_EQ(ReadFile("only/text.txt").size(), 40000u);
    EXPECT_EQ(FilesBelow("only"), std::vector<std::string>{"text.txt"});
}

TEST_F(SbkTool, VolumesAreFollowedAndAMissingOneIsAClearError) {
    // The noise cannot be shrunk, so its 50000 bytes do not fit one volume of 20000 and the
    // archive must continue in v.002 and beyond.
    ASSERT_EQ(Sbk("create v.sbk d --volume-size 20000").code, 0);
    ASSERT_TRUE(Exists("v.002"));
    EXPECT_EQ(Sbk("test v.sbk").code, 0);
    ASSERT_EQ(Sbk("extract v.sbk out").code, 0);
    EXPECT_TRUE(ReadFile("out/d/text.txt") == Text(40000));
    // The first volume is still sound, so the fault shows only when the reader follows the
    // continuation to the second one.
    std::remove("v.002");
    const Result r = Sbk("extract v.sbk again");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("volume v.002 not found"), std::string::npos) << r.output;
    EXPECT_EQ(Sbk("test v.sbk").code, 1);
}

// One flipped bit leaves the archive's length as it was, so the fault must come from reading the
// content. test has to give an offset, and extract has to name the compression error.
TEST_F(SbkTool, DamageIsReportedWithWhereItIs) {
    ASSERT_EQ(Sbk("create x.sbk d").code, 0);
    std::string bytes = ReadFile("x.sbk");
    bytes[bytes.size() - 100] ^= 0x40;  // inside the last compressed block
    WriteFile("x.sbk", bytes);
    const Result test = Sbk("test x.sbk");
    EXPECT_EQ(test.code, 1);
    EXPECT_NE(test.output.find("offset "), std::string::npos) << test.output;
    const Result extract = Sbk("extract x.sbk out");
    EXPECT_EQ(extract.code, 1);
    EXPECT_NE(extract.output.find("Compression error: "), std::string::npos) << extract.output;
}

// The solid form: the same entries as a plain archive, every block stored inside one xz stream;
// list, test and extract read it, and damage in its stream is named, with nothing restored whole.
TEST_F(SbkTool, SolidArchivesAreReadAsArchives) {
    ASSERT_EQ(Sbk("create s.sbk d --solid --prefix 'c:\\'").code, 0);
    // The plain archive is the yardstick: it is made from the same folder with the same prefix, so
    // the two listings and the two test reports can be compared as whole texts.
    ASSERT_EQ(Sbk("create p.sbk d --level 0 --prefix 'c:\\'").code, 0);
    EXPECT_EQ(ReadFile("s.sbk").substr(0, 6), "PMXZ10");
    // The noise gives nothing to compress, so the smaller size has to come from the 40000 bytes of
    // text.
    EXPECT_LT(ReadFile("s.sbk").size(), ReadFile("p.sbk").size());
    const Result list = Sbk("list s.sbk"), plain = Sbk("list p.sbk");
    EXPECT_EQ(list.code, 0) << list.output;
    EXPECT_EQ(list.output, plain.output);
    EXPECT_EQ(Sbk("test s.sbk").output, Sbk("test p.sbk").output);
    ASSERT_EQ(Sbk("extract s.sbk out").code, 0);
    EXPECT_TRUE(ReadFile("out/sub/noise.bin") == Noise(50000, 4));
    EXPECT_EQ(StampOf("out/text.txt"), Stamp(2020, 1, 2, 3, 4, 6));
    EXPECT_EQ(FilesBelow("out"), (std::vector<std::string>{"empty", "sub/noise.bin", "text.txt"}));

    // A level or a volume size together with --solid, a filter without it, and the filter name arm
    // are refused as command line errors, before bad.sbk is made.
    for (const char* bad : {"--solid --level 6", "--solid --volume-size 20000", "--filter x86", "--solid --filter arm"})
        EXPECT_EQ(Sbk(std::string("create bad.sbk d ") + bad).code, 2) << bad;
    EXPECT_FALSE(Exists("bad.sbk"));

    std::string bytes = ReadFile("s.sbk");
    // The middle of the file lies well past the six opening bytes checked above, so the archive is
    // still recognised as solid and the fault is met in its stream.
    bytes[bytes.size() / 2] ^= 0x40;
    WriteFile("s.sbk", bytes);
    const Result test = Sbk("test s.sbk");
    EXPECT_EQ(test.code, 1);
    EXPECT_NE(test.output.find("Solid payload: "), std::string::npos) << test.output;
    const Result extract = Sbk("extract s.sbk broken");
    EXPECT_EQ(extract.code, 1);
    EXPECT_NE(extract.output.find("Solid payload: "), std::string::npos) << extract.output;
    // This fails only when both files came out complete; one of them alone may be whole. The
    // Exists calls come first so that a file that was never made is not read.
    EXPECT_FALSE(Exists("broken/text.txt") && ReadFile("broken/text.txt") == Text(40000) &&
                 Exists("broken/sub/noise.bin") && ReadFile("broken/sub/noise.bin") == Noise(50000, 4));
}

// Names are code page 1252 in the archive and UTF-8 on this system, both ways.
TEST_F(SbkTool, NamesAreStoredInCodePage1252AndRestoredInUtf8) {
    // The same letters have different bytes on the two sides: c3 a7 in UTF-8 is e7 in code page
    // 1252, c3 a9 is e9, and the euro sign e2 82 ac is the single byte 80.
    MakeDirs("n/pasta \xc3\xa7");
    WriteFile("n/caf\xc3\xa9.txt", "1");
    WriteFile("n/pasta \xc3\xa7/\xe2\x82\xac.txt", "2");
    ASSERT_EQ(Sbk("create n.sbk n").code, 0);
    const std::string bytes = ReadFile("n.sbk");
    // Names are stored uncompressed, so they can be searched for in the archive's raw bytes. These
    // two searches prove the stored form; the listing and the extract below prove the way back to
    // UTF-8.
    EXPECT_NE(bytes.find("c:\\n\\caf\xe9.txt"), std::string::npos);
    EXPECT_NE(bytes.find("c:\\n\\pasta \xe7\\\x80.txt"), std::string::npos);
    EXPECT_NE(Sbk("list n.sbk").output.find(" c:\\n\\caf\xc3\xa9.txt\n"), std::string::npos);
    ASSERT_EQ(Sbk("extract n.sbk out").code, 0);
    EXPECT_EQ(FilesBelow("out"), (std::vector<std::string>{"n/caf\xc3\xa9.txt", "n/pasta \xc3\xa7/\xe2\x82\xac.txt"}));

    // A name the code page cannot hold fails the create, names the file and leaves the old archive.
    WriteFile("n/\xe6\x97\xa5\xe6\x9c\xac.txt", "3");
    const Result r = Sbk("create n.sbk n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("n/\xe6\x97\xa5\xe6\x9c\xac.txt: code page 1252 cannot hold its name"), std::string::npos) << r.output;
    // The comparison is byte for byte with the archive read before the failed create.
    EXPECT_TRUE(ReadFile("n.sbk") == bytes);
}

// Crafted archives, one row each: what extract restores, what it names on standard error, its code.
TEST_F(SbkTool, CraftedArchivesAreRestoredOrRefusedByName) {
    const int32_t s = Stamp(2021, 6, 7, 8, 9, 10);
    std::string deep = "c:\\x";
    // Makes a name of 4 + 50000 * 2 = 100004 characters, far beyond the longest path the system
    // takes.
    for (int i = 0; i < 50000; ++i) deep += "\\d";
    // The builder writes an entry as name, stamp and marker, then its blocks, then a zero from
    // Term; End adds the zero that closes the archive. The two continuation rows end in a NEXT
    // name instead. In the control character row the literal is split after \x01, because the b
    // would otherwise be read as another hex digit.
    const struct {
        const char* what;
        std::string bytes;
        int code;
        std::vector<std::string> files;  // below out, after the extract
        const char* says;
    } cases[] = {
        {"device names", Raw().Header("", 6, 3).Entry("c:\\x\\nul.txt", s).Stored("1").Term().Entry("c:\\x\\ok", s)
             .Stored("2").Term().Entry("c:\\x\\COM1", s).Stored("3").Term().End().bytes,
         1, {"x/ok"}, "not restored: out/x/nul.txt: \"nul.txt\" is the name of a device"},
        {"parent segments", Raw().Header("", 1, 1).Entry("c:\\..\\..\\up", s).Stored("1").Term().End().bytes, 1, {},
         "leads out of the folder"},
        {"deep names", Raw().Header("", 2, 2).Entry(deep + "\\f", s).Stored("1").Term().Entry("c:\\x\\ok", s).Stored("2")
             .Term().End().bytes, 1, {"x/ok"}, "characters the system takes"},
        {"CP1252 names", Raw().Header("", 2, 1).Entry("c:\\x\\\x80uro \xe7\xe3o", s).Stored("12").Term().End().bytes, 0,
         {"x/\xe2\x82\xacuro \xc3\xa7\xc3\xa3o"}, ""},
        {"control characters", Raw().Header("", 1, 1).Entry("c:\\x\\a\x01" "b", s).Stored("1").Term().End().bytes, 1, {},
         "a\\x01b: \"a\\x01b\" holds a character that Windows forbids"},
        {"a looping continuation record", Raw().Header("", 1, 1).Entry("c:\\x\\a", s).Stored("1").Term()
             .Name("NEXT:DISK002").bytes, 1, {"x/a"}, "the continuation records loop"},
        {"a missing volume", Raw().Header("", 1, 1).Entry("c:\\x\\a", s).Stored("1").Term().Name("NEXT:DISK003").bytes, 1,
         {"x/a"}, "volume crafted.003 not found; the restore stopped"},
    };
    // crafted.002 continues the entry with nothing and then names itself again.
    WriteFile("crafted.002", Raw().Marker().Term().Name("NEXT:DISK002").bytes);
    for (const auto& c : cases) {
        WriteFile("crafted.sbk", c.bytes);
        // The rows share one target folder, so it is removed before each extract; files left by an
        // earlier row would otherwise be counted in the next. crafted.002 stays in place for the
        // looping row.
        RemoveTree(dir_ + "/out");
        const Result r = Sbk("extract crafted.sbk out");
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << "\n" << r.output;
        // The whole list is compared, so a refused entry restored under some other name below out
        // would also fail the row.
        EXPECT_EQ(FilesBelow("out"), c.files) << c.what;
    }
}

// A create that fails leaves what was at the archive's path as it was, and no temporary file.
TEST_F(SbkTool, AFailedCreateKeepsTheEarlierArchive) {
    ASSERT_EQ(Sbk("create x.sbk d").code, 0);
    const std::string before = ReadFile("x.sbk");
    // A file that says it is empty and is not: the writer finds out in the middle of the archive.
    ASSERT_EQ(symlink("/proc/self/stat", "d/zz-changing"), 0);
    // The link is archived as the file it points to, so the create reads more bytes than the size
    // it was told.
    const Result r = Sbk("create x.sbk d");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("it changed while being archived"), std::string::npos) << r.output;
    EXPECT_TRUE(ReadFile("x.sbk") == before);
    // Looks for names that begin with ".sbk-", the form a leftover temporary file would have. The
    // search starts at the current folder, where the archive is made.
    for (const auto& f : FilesBelow(".")) EXPECT_NE(f.compare(0, 5, ".sbk-"), 0) << "left behind: " << f;
    // The link has to go before the next creates, which would fail on it in the same way.
    std::remove("d/zz-changing");

    // An archive made inside the folder it archives is passed over the next time, with a note.
    ASSERT_EQ(Sbk("create d/in.sbk d").code, 0);
    const Result again = Sbk("create d/in.sbk d");
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.output.find("not stored: d/in.sbk: the archive itself"), std::string::npos) << again.output;
    EXPECT_EQ(Sbk("list d/in.sbk").output.find("in.sbk"), std::string::npos);
}

// What an archive has no place for is named, one line each; the files are stored.
TEST_F(SbkTool, WhatCannotBeStoredIsNamed) {
    MakeDirs("d/empty folder");
    // Opening a FIFO to read it waits for a writer, so a create that tried to store it would hang
    // until the time limit.
    ASSERT_EQ(mkfifo("d/fifo", 0644), 0);
    ASSERT_EQ(symlink("nowhere", "d/broken"), 0);
    ASSERT_EQ(symlink("sub", "d/to folder"), 0);
    ASSERT_EQ(symlink("text.txt", "d/to file"), 0);
    // bind makes the socket's entry in the folder, and closing the descriptor does not remove it.
    // The socket stays open until the create has run.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/d/socket", dir_.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const Result r = Sbk("create x.sbk d");
    close(sock);
    EXPECT_EQ(r.code, 0) << r.output;
    for (const char* line : {"not stored: d/empty folder: an empty folder\n", "not stored: d/fifo: a FIFO\n",
                             "not stored: d/broken: a link to nothing", "not stored: d/to folder: a link to a folder\n",
                             "not stored: d/socket: a socket\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    const Result list = Sbk("list x.sbk");
    // The four are the fixture's three files and "to file", since a link to a file is stored under
    // the link's own name.
    EXPECT_NE(list.output.find("files: 4\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(" c:\\d\\to file\n"), std::string::npos) << list.output;
}

// list counts what the entries hold, whatever the header says, and shows no file list entry.
TEST_F(SbkTool, ListShowsTheEntriesOwnFigures) {
    // The header claims 999 bytes in 7 files. The entries hold "abc" in a and nothing in b, which
    // gives 3 bytes in 2 files; the FILE:LIST entry and its one byte are left out of both figures.
    WriteFile("lying.sbk", Raw().Header("t", 999, 7).Entry("FILE:LIST", 0).Stored("-").Term()
                               .Entry("c:\\a", 0).Stored("abc").Term().Entry("c:\\b", 0).Term().End().bytes);
    const Result r = Sbk("list lying.sbk");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("title: t\ntotal size: 3\nfiles: 2\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FILE:LIST"), std::string::npos) << r.output;
}

// On a terminal each command draws its progress; a header total held at its cap (archives over
// 2 GiB) still gives a true percentage, from the bytes written.
TEST_F(SbkTool, ProgressOnATerminal) {
    // Shell gives the tool a pipe, so script runs it on a pseudo-terminal and passes on what it
    // draws there; its own log goes to /dev/null. The arguments sit inside double quotes and so
    // must not hold any themselves.
    const auto onTerminal = [](const std::string& args) {
        return Shell("script -qec \"" SBK_PATH " " + args + "\" /dev/null");
    };
    const Result create = onTerminal("create x.sbk d");
    EXPECT_NE(create.output.find("100%"), std::string::npos) << create.output;
    EXPECT_NE(onTerminal("test x.sbk").output.find("100%"), std::string::npos);
    // The entry is two blocks of 100 bytes, so the first one is half of the real total and must
    // show 50%. Measured against the header's INT32_MAX, 200 bytes would never leave 0%.
    WriteFile("capped.sbk", Raw().Header("", INT32_MAX, 1).Entry("c:\\a", 0).Stored(Text(100)).Stored(Text(100)).Term().End().bytes);
    const Result extract = onTerminal("extract capped.sbk out");
    EXPECT_NE(extract.output.find("] 100% "), std::string::npos) << extract.output;
    EXPECT_NE(extract.output.find("]  50% "), std::string::npos) << extract.output;
}

// A full disk is named by the system's own words.
TEST_F(SbkTool, AFullDiskSaysSo) {
    MakeDirs("small");
    // Mounting needs rights the test may not have; it is then skipped rather than failed.
    if (system("mount -t tmpfs -o size=64k sbk-test small 2>/dev/null") != 0) GTEST_SKIP() << "cannot mount a small disk";
    // The archive is made outside the small disk, so only the extract can fill it: 90000 bytes do
    // not fit in 64k. The && makes the exit code the extract's once the create has succeeded.
    const Result r = Shell(SBK_PATH " create x.sbk d && " SBK_PATH " extract x.sbk small");
    // Unmounting comes before the checks, so the small disk does not outlast the test whatever
    // they find.
    EXPECT_EQ(system("umount small"), 0);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("No space left on device"), std::string::npos) << r.output;
}

// "--" ends the options: what follows is a name even when it looks like one.
TEST_F(SbkTool, DoubleDashEndsTheOptions) {
    // Here the options are joined to their values with "=", and the quotes keep the shell from
    // taking the backslash.
    ASSERT_EQ(Sbk("create x.sbk d --level=1 '--prefix=c:\\p'").code, 0);
    ASSERT_EQ(Sbk("extract --mode=all x.sbk -- --flat").code, 0);
    // The folder part p/ is kept in the restored names, so --flat was taken as the target folder
    // and did not also switch flat mode on.
    EXPECT_EQ(FilesBelow("--flat"), (std::vector<std::string>{"p/empty", "p/sub/noise.bin", "p/text.txt"}));
}

}  // namespace
