// The sbk tool as a user runs it: exit codes, messages, and what create/list/test/extract do.
#include <sys/wait.h>

#include <cstdio>

#include "archive_support.h"

using namespace archive_test;

namespace {

// Runs the built program through a shell and judges it by its exit code and the text it printed,
// then by the files it left behind. The fixture gives each test the same folder d, whose three
// files hold 40000, 50000 and 0 bytes. The tests let the tool write its own archives, so list,
// test and extract are checked against what create made.
struct Result {
    int code;
    std::string output;  // stdout and stderr together
};

// Runs sbk with args (shell syntax) and no terminal; a hang ends after 60 s and fails.
Result Sbk(const std::string& args) {
    // args goes into the shell line as it is, so a caller must quote spaces and backslashes
    // itself. With stdin at /dev/null, a read meets end of file instead of waiting.
    const std::string command = "timeout 60 " SBK_PATH " " + args + " </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Result r{-1, ""};
    if (!pipe) return r;
    // The pipe is drained before pclose; a child with more output than the pipe holds would
    // otherwise block while writing.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    // When the time runs out, timeout exits with 124, which matches none of the codes expected
    // here.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class SbkTool : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDirs("d/sub");
        WriteFile("d/text.txt", Text(40000));
        WriteFile("d/sub/noise.bin", Noise(50000, 4));
        WriteFile("d/empty", "");
        // The stamps come after the writes, which would otherwise set the time anew; the list and
        // extract checks expect exactly this one.
        for (const char* f : {"d/text.txt", "d/sub/noise.bin", "d/empty"}) SetStamp(f, Stamp(2020, 1, 2, 3, 4, 6));
    }
};

TEST_F(SbkTool, CommandLinesGiveTheirExitCodeAndMessage) {
    struct Case { const char* args; int code; const char* says; };
    // Code 2 is for a command line that is wrong in itself, 1 for a well-formed command that fails
    // at its work. The bad --mode gives 2 although a.sbk does not exist, so the option counts
    // before the missing archive.
    const Case cases[] = {
        {"", 2, "usage: sbk"},
        {"frobnicate", 2, "unknown command frobnicate"},
        {"--help", 0, "usage: sbk COMMAND"},
        {"create --help", 0, "usage: sbk create"},
        {"extract --help", 0, "--flat"},
        {"create a.sbk", 2, "create takes ARCHIVE and DIR"},
        {"create a.sbk d --level 10", 2, "--level 10: expected a whole number from 0 to 9"},
        {"create a.sbk d --volume-size 0", 2, "--volume-size 0"},
        {"create a.sbk d --bogus", 2, "unknown option --bogus"},
        {"create a.sbk d --title", 2, "--title needs a value"},
        {"create a.sbk nodir", 1, "sbk: create: nodir is not a folder"},
        {"list nothing.sbk", 1, "volume nothing.sbk not found"},
        {"test d/text.txt", 1, "sbk: test: Invalid archive"},
        {"extract nothing.sbk out", 1, "nothing.sbk: no such archive"},
        {"extract a.sbk out --mode sometimes", 2, "unknown --mode sometimes"},
    };
    for (const auto& c : cases) {
        const Result r = Sbk(c.args);
        EXPECT_EQ(r.code, c.code) << "sbk " << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << "sbk " << c.args << "\n" << r.output;
    }
    // None of the refused create commands above may leave an archive behind.
    EXPECT_FALSE(Exists("a.sbk"));
}

TEST_F(SbkTool, CreateListTestAndExtractAgree) {
    // The single quotes keep the shell from splitting the title or eating the backslashes.
    ASSERT_EQ(Sbk("create x.sbk d --title 'My title' --prefix 'c:\\belmo sistemas\\vardoscan\\' --level 9").code, 0);
    const Result list = Sbk("list x.sbk");
    EXPECT_EQ(list.code, 0);
    // 40000 + 50000 + 0 is 90000; only the leading 90 is matched, which leaves open how the rest
    // is written.
    EXPECT_NE(list.output.find("title: My title\ntotal size: 90"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("files: 3\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("2020-01-02 03:04:06        40000 c:\\belmo sistemas\\vardoscan\\text.txt\n"),
              std::string::npos) << list.output;
    EXPECT_NE(list.output.find("        50000 c:\\belmo sistemas\\vardoscan\\sub\\noise.bin\n"), std::string::npos);
    const Result test = Sbk("test x.sbk");
    EXPECT_EQ(test.code, 0) << test.output;
    EXPECT_NE(test.output.find("ok: 3 files, 90"), std::string::npos) << test.output;

    ASSERT_EQ(Sbk("extract x.sbk out").code, 0);
    // The drive c: is dropped and each further part of the stored name becomes a folder below out.
    EXPECT_EQ(FilesBelow("out"), (std::vector<std::string>{"belmo sistemas/vardoscan/empty",
                                                           "belmo sistemas/vardoscan/sub/noise.bin",
                                                           "belmo sistemas/vardoscan/text.txt"}));
    // Comparing inside EXPECT_TRUE keeps a failure from printing 50000 bytes of noise.
    EXPECT_TRUE(ReadFile("out/belmo sistemas/vardoscan/sub/noise.bin") == Noise(50000, 4));
    EXPECT_EQ(StampOf("out/belmo sistemas/vardoscan/text.txt"), Stamp(2020, 1, 2, 3, 4, 6));

    ASSERT_EQ(Sbk("extract x.sbk flat --flat").code, 0);
    EXPECT_EQ(FilesBelow("flat"), (std::vector<std::string>{"empty", "noise.bin", "text.txt"}));

    // Without --prefix the entries sit under c:\ and the folder's own name.
    ASSERT_EQ(Sbk("create plain.sbk d").code, 0);
    EXPECT_NE(Sbk("list plain.sbk").output.find(" c:\\d\\sub\\noise.bin\n"), std::string::npos);
}

TEST_F(SbkTool, ExtractModesKeepOrReplaceExistingFiles) {
    // With c: alone as the prefix, text.txt lands directly in the target folder, where the tests
    // below put their own copy.
    ASSERT_EQ(Sbk("create x.sbk d --prefix c:").code, 0);
    MakeDirs("out");
    WriteFile("out/text.txt", "kept");
    // 2030 is later than the archived 2020, so newer must keep this file, yet still extract the
    // missing ones.
    SetStamp("out/text.txt", Stamp(2030, 1, 1, 0, 0, 0));
    ASSERT_EQ(Sbk("extract x.sbk out --mode newer").code, 0);
    EXPECT_EQ(ReadFile("out/text.txt"), "kept");
    EXPECT_TRUE(Exists("out/empty"));
    MakeDirs("only");
    WriteFile("only/text.txt", "old");
    ASSERT_EQ(Sbk("extract x.sbk only --mode existing").code, 0);
    EXPECT_EQ(ReadFile("only/text.txt").size(), 40000u);
    // The mode existing replaces text.txt but creates neither empty nor sub/noise.bin.
    EXPECT_EQ(FilesBelow("only"), std::vector<std::string>{"text.txt"});
}

TEST_F(SbkTool, VolumesAreFollowedAndAMissingOneIsAClearError) {
    ASSERT_EQ(Sbk("create v.sbk d --volume-size 20000").code, 0);
    // The rest of the test needs a second volume, so it stops here if the data fitted into one.
    ASSERT_TRUE(Exists("v.002"));
    EXPECT_EQ(Sbk("test v.sbk").code, 0);
    ASSERT_EQ(Sbk("extract v.sbk out").code, 0);
    EXPECT_TRUE(ReadFile("out/d/text.txt") == Text(40000));
    // The first volume stays, so the error has to come from following on to the second and must
    // name it.
    std::remove("v.002");
    const Result r = Sbk("extract v.sbk again");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("volume v.002 not found"), std::string::npos) << r.output;
    EXPECT_EQ(Sbk("test v.sbk").code, 1);
}

TEST_F(SbkTool, DamageIsReportedWithWhereItIs) {
    ASSERT_EQ(Sbk("create x.sbk d").code, 0);
    std::string bytes = ReadFile("x.sbk");
    // Flipping one bit leaves the size unchanged, so the damage has to be found in the data and
    // not by a short file.
    bytes[bytes.size() - 100] ^= 0x40;  // inside the last compressed block
    WriteFile("x.sbk", bytes);
    const Result test = Sbk("test x.sbk");
    EXPECT_EQ(test.code, 1);
    EXPECT_NE(test.output.find("offset "), std::string::npos) << test.output;
    const Result extract = Sbk("extract x.sbk out");
    EXPECT_EQ(extract.code, 1);
    EXPECT_NE(extract.output.find("Compression error: "), std::string::npos) << extract.output;
}

}  // namespace
