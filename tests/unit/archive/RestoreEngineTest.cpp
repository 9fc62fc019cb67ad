// The restore engine: targets, modes, events, failures and their reports, volumes, truncated archives.
#include "archive_support.h"

using namespace archive_test;

namespace {

// The value packs a DOS date and time, whose seconds field counts in twos, so kS + 1 is 08:42:18
// and kS + 2 is 08:42:20. In decimal it is 1129661768, the figure in the file list text of
// WorkedExample.
const int32_t kS = 0x43554548;  // 2013-10-21 08:42:16

// One engine and one recorder serve a whole test. Settings and handlers put on b_ therefore last
// from one restore to the next within a test, and a handler assigned later takes the place of the
// recorder's for that event.
class Restore : public TempDirTest {
protected:
    // Restores bytes from a memory stream into dest (below the test folder) with full paths.
    bool FromBytes(const std::string& bytes, TBackupFile& b, const std::string& dest = "dest") {
        // The engine gets a bare pointer, so the stream has to stay alive here until the restore
        // has returned.
        auto s = StreamOf(bytes);
        return b.RestoreFromStream(s.get(), dir_ + "/" + dest);
    }
    TBackupFile b_{nullptr};
    Recorder rec_;
    void SetUp() override {
        TempDirTest::SetUp();
        // Full paths are switched on for b_ alone. A test that makes its own TBackupFile must set
        // this itself if it expects stored folders below the target.
        b_.SetRestoreFullPath(true);
        rec_.Attach(b_);
    }
};

// The 107-byte archive of the format's worked example: title Demo, c:\d\a.txt holding abc, all stored.
std::string WorkedExample() {
    // The header's 28 is the content of both entries: 25 bytes of list text and the 3 bytes of
    // abc. Its file count of 1 leaves the list out.
    return Raw().Header("Demo", 28, 1).Entry("FILE:LIST", kS).Stored("c:\\d\\a.txt\t1129661768=3\r\n").Term()
        .Entry("c:\\d\\a.txt", kS).Stored("abc").Term().End().bytes;
}

TEST_F(Restore, WorkedExampleRestoresItsOneFileWithItsStamp) {
    const std::string bytes = WorkedExample();
    ASSERT_EQ(bytes.size(), 107u);
    EXPECT_TRUE(FromBytes(bytes, b_));
    EXPECT_EQ(FilesBelow(dir_), std::vector<std::string>{"dest/d/a.txt"});
    EXPECT_EQ(ReadFile("dest/d/a.txt"), "abc");
    EXPECT_EQ(StampOf("dest/d/a.txt"), kS);
    EXPECT_TRUE(rec_.errors.empty());
    ASSERT_EQ(rec_.progress.size(), 3u);  // the block, the terminator, the end
    // 3 / 28 is 10.7, rounded to 11. The list's 25 bytes belong to the total but bring no progress
    // call of their own, so the jump to 100 comes from the closing call and not from the sum of
    // the blocks.
    EXPECT_EQ(rec_.progress[0].percent, 11);  // 3 of 28 bytes
    EXPECT_EQ(rec_.progress.back().file, "");
    EXPECT_EQ(rec_.progress.back().percent, 100);
}

// With full paths the drive and its separator are cut off and the rest is joined to the folder,
// with a backslash added unless the folder already ends in a separator. Without them just the part
// after the last backslash, slash or colon is kept. An empty folder leaves the stored name whole
// under either setting. Dots inside a longer name, as in a..b or ...x, are ordinary characters and
// do not make a name refused.
TEST_F(Restore, TargetPathsFollowFolderAndFullPathSetting) {
    struct Case { const char* name; const char* folder; bool full; const char* target; };
    const Case cases[] = {
        {"c:\\d\\a.txt", "C:\\Dest", true, "C:\\Dest\\d\\a.txt"},
        {"c:\\d\\a.txt", "C:\\Dest\\", true, "C:\\Dest\\d\\a.txt"},
        {"c:\\d\\a.txt", "C:\\Dest", false, "C:\\Dest\\a.txt"},
        {"c:\\d\\a.txt", "", true, "c:\\d\\a.txt"},
        {"c:\\d\\a.txt", "", false, "c:\\d\\a.txt"},
        {"c:a.txt", "C:\\Dest", false, "C:\\Dest\\a.txt"},
        {"c:\\d/e\\f.txt", "C:\\Dest", false, "C:\\Dest\\f.txt"},  // a slash separates as well
        {"c:\\d\\a.txt", "/srv/out/", true, "/srv/out/d\\a.txt"},
        {"c:\\a..b\\...x", "C:\\Dest", true, "C:\\Dest\\a..b\\...x"},
    };
    for (const auto& c : cases) {
        TBackupFile b(nullptr);
        b.SetRestoreFullPath(c.full);
        std::vector<std::string> offered;
        b.OnRestoreFile.call = [&](TObject*, std::string& f, int32_t fa, bool& doRestore) {
            offered.push_back(f);
            EXPECT_EQ(fa, kS);
            // The veto lets the computed target be checked without creating anything, which is why
            // targets such as C:\Dest can be used on whatever system runs the test.
            doRestore = false;
        };
        auto s = StreamOf(Raw().Header("", 3, 1).Entry(c.name, kS).Stored("abc").Term().End().bytes);
        // A vetoed entry is no failure, so the result is still true.
        EXPECT_TRUE(b.RestoreFromStream(s.get(), c.folder)) << c.name;
        EXPECT_EQ(offered, std::vector<std::string>{c.target}) << c.name << " in " << c.folder;
    }
    EXPECT_TRUE(FilesBelow(dir_).empty());
}

TEST_F(Restore, StoredFoldersAreCreatedOrDroppedAndTheLaterSameNameWins) {
    const std::string bytes = Raw().Header("", 6, 2).Entry("c:\\x\\y\\same.txt", kS).Stored("one").Term()
        .Entry("c:\\z\\same.txt", kS).Stored("two").Term().End().bytes;
    EXPECT_TRUE(FromBytes(bytes, b_, "full"));
    // Without stored folders both entries map to flat/same.txt, and the second is written over the
    // first. With them each has a folder of its own and both survive.
    b_.SetRestoreFullPath(false);
    EXPECT_TRUE(FromBytes(bytes, b_, "flat"));
    EXPECT_EQ(FilesBelow(dir_), (std::vector<std::string>{"flat/same.txt", "full/x/y/same.txt", "full/z/same.txt"}));
    EXPECT_EQ(ReadFile("flat/same.txt"), "two");
}

// Each mode meets each state of the target once, 20 restores in all. The column for equal stamps
// is the one that separates newer from not older: rmNewer and rmExistingNewer must both leave such
// a file alone.
TEST_F(Restore, ModesDecideByPresenceAndStampWithEqualStampsNotNewer) {
    enum Target { Absent, Older, Equal, Newer };
    const TRestoreMode modes[] = {rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer};
    // Whether the entry is written, per mode (rows) and target (columns).
    const bool expected[5][4] = {
        {true, true, true, true},     // rmAll
        {true, false, false, false},  // rmNoOverwrite
        {true, true, false, false},   // rmNewer
        {false, true, true, true},    // rmExisting
        {false, true, false, false},  // rmExistingNewer
    };
    // The neighbours lie one step of the two-second stamp away from kS, the smallest difference a
    // stamp can show. The first element just fills the place of Absent and is not set on any file.
    const int32_t stamps[] = {0, Stamp(2013, 10, 21, 8, 42, 14), kS, Stamp(2013, 10, 21, 8, 42, 18)};
    // The list text gives the file a stamp of 0 while the entry itself carries kS. An engine that
    // compared the list's figure would find the older target newer and decline it under rmNewer,
    // so the table also proves which stamp counts.
    const std::string bytes = Raw().Header("", 3, 1).Entry("FILE:LIST", kS).Stored("c:\\d\\f\t0=3\r\n").Term()
        .Entry("c:\\d\\f", kS).Stored("new").Term().End().bytes;
    for (int m = 0; m < 5; ++m)
        for (int t = Absent; t <= Newer; ++t) {
            // Every pair gets its own folder, such as m2t1 for rmNewer over an older file, so that
            // no result can leak into the next pair.
            const std::string dest = "m" + std::to_string(m) + "t" + std::to_string(t);
            MakeDirs(dest + "/d");
            if (t != Absent) {
                WriteFile(dest + "/d/f", "old");
                SetStamp(dest + "/d/f", stamps[t]);
            }
            b_.SetRestoreMode(modes[m]);
            EXPECT_TRUE(FromBytes(bytes, b_, dest));
            const std::string want = expected[m][t] ? "new" : t == Absent ? "" : "old";
            EXPECT_EQ(ReadFile(dest + "/d/f"), want) << "mode " << m << ", target " << t;
            // ReadFile gives an empty text for a missing file, so the content check alone could
            // not tell an absent file from an empty one.
            EXPECT_EQ(Exists(dest + "/d/f"), expected[m][t] || t != Absent) << "mode " << m << ", target " << t;
            EXPECT_EQ(FilesBelow(dest).size(), t == Absent && !expected[m][t] ? 0u : 1u) << "the file list was written";
        }
}

// The first restore stamps each file with its entry's time, and the second then finds equal
// stamps, which do not count as newer. The times chosen have even seconds so that they pass
// through the two-second stamp unchanged.
TEST_F(Restore, ASecondRestoreUnderNewerWritesNothing) {
    WriteArchiveOf("x.sbk", {{"a/one", Text(30000), Stamp(2022, 5, 6, 7, 8, 10)}, {"two", "2", Stamp(2001, 1, 1, 1, 1, 2)}}, "c:");
    b_.SetRestoreMode(rmNewer);
    EXPECT_TRUE(b_.Restore("x.sbk", "dest"));
    EXPECT_EQ(rec_.restored.size(), 2u);
    rec_.restored.clear();
    EXPECT_TRUE(b_.Restore("x.sbk", "dest"));
    EXPECT_TRUE(rec_.restored.empty());
}

TEST_F(Restore, OnRestoreFileCanForceVetoAndRedirect) {
    const std::string bytes = Raw().Header("", 9, 3).Entry("FILE:LIST", kS).Stored("-").Term()
        .Entry("c:\\forced", kS).Stored("111").Term().Entry("c:\\vetoed", kS).Stored("222").Term()
        .Entry("c:\\moved", kS).Stored("333").Term().End().bytes;
    b_.SetRestoreMode(rmExisting);  // declines every absent file
    std::vector<std::string> offered;
    // doRestore arrives holding the mode's answer, here false because none of the targets exists.
    // The handler raises it for two entries, and the one it leaves alone stays declined.
    b_.OnRestoreFile.call = [&](TObject*, std::string& f, int32_t, bool& doRestore) {
        offered.push_back(f.substr(f.find_last_of("\\/") + 1));
        if (f.find("forced") != std::string::npos) doRestore = true;
        // The comma joins both assignments under the one if. The new path replaces the target
        // completely, and the engine makes its missing folders, elsewhere and deep, as it would
        // for a target of its own.
        if (f.find("moved") != std::string::npos) f = dir_ + "/elsewhere/deep/m.txt", doRestore = true;
    };
    EXPECT_TRUE(FromBytes(bytes, b_));
    EXPECT_EQ(offered, (std::vector<std::string>{"forced", "vetoed", "moved"}));  // never the file list
    EXPECT_EQ(FilesBelow(dir_), (std::vector<std::string>{"dest/forced", "elsewhere/deep/m.txt"}));
    EXPECT_EQ(rec_.restored.back(), dir_ + "/elsewhere/deep/m.txt");
    // The last progress call is the closing one with an empty name, so the call before it is the
    // terminator of the last entry. It must name the redirected path, not the one first computed.
    EXPECT_EQ(rec_.progress[rec_.progress.size() - 2].file, dir_ + "/elsewhere/deep/m.txt");
}

TEST_F(Restore, OnFileRestoredMayTakeOrReplaceTheStream) {
    const std::string bytes = Raw().Header("", 6, 2).Entry("c:\\kept", kS).Stored("abc").Term()
        .Entry("c:\\taken", kS).Stored("def").Term().End().bytes;
    // The stream comes as a reference to the owning pointer, after the content has been written
    // and before the stamp is set. Whatever the pointer holds when the handler returns is what the
    // engine stamps.
    b_.OnFileRestored.call = [&](TObject*, std::string& f, std::unique_ptr<TStream>& stream) {
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->Position(), 3);
        if (f.find("taken") != std::string::npos) {
            stream.reset();  // the handler closed it: nothing is left to stamp
        } else {
            stream = std::make_unique<TFileStream>(dir_ + "/other", fmCreate);  // the engine stamps and frees this one
        }
    };
    EXPECT_TRUE(FromBytes(bytes, b_));
    EXPECT_EQ(ReadFile("dest/kept"), "abc");
    // Assigning the new stream freed the old one, which closed dest/kept before any stamp was set.
    // The stamp went to the file called other instead.
    EXPECT_NE(StampOf("dest/kept"), kS);
    EXPECT_EQ(StampOf("other"), kS);
    EXPECT_EQ(ReadFile("dest/taken"), "def");
    EXPECT_NE(StampOf("dest/taken"), kS);
}

// A half goes to the even neighbour: 12.5 gives 12 and 2.5 gives 2, where rounding up would give
// 13 and 3. With a total of 2, the 4 bytes written would come to 200 and are held at 100. A total
// of 0 shows 100 from the first block on.
TEST_F(Restore, PercentRoundsHalvesToEvenAndCapsWithAnOddTotal) {
    struct Case { int32_t total; std::vector<int> percents; };
    // Blocks of 1 and 3 bytes, then the terminator; a total of 8 gives 12.5 (to 12) and 50.
    const Case cases[] = {
        {8, {12, 50, 50, 100}},
        {40, {2, 10, 10, 100}},  // 2.5 goes to 2
        {2, {50, 100, 100, 100}},  // more content than the header admits stays at 100
        {0, {100, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        Recorder rec;
        TBackupFile b(nullptr);
        rec.Attach(b);
        // The counts after the two blocks are 1 and 4 bytes. The terminator adds nothing and so
        // repeats the second percentage, and the closing call is 100 whatever the sum.
        auto s = StreamOf(Raw().Header("", c.total, 1).Entry("c:\\f", kS).Stored("a").Stored("bcd").Term().End().bytes);
        EXPECT_TRUE(b.RestoreFromStream(s.get(), dir_ + "/t" + std::to_string(c.total)));
        std::vector<int> got;
        for (const auto& p : rec.progress) got.push_back(p.percent);
        EXPECT_EQ(got, c.percents) << "total " << c.total;
    }
}

// A cancel is not treated like a failure. The result is false, but nothing is reported and the
// part already written gets the entry's own stamp, whereas a file cut short by damage or a full
// disk is left with the date 1980-01-01.
TEST_F(Restore, CancelFromProgressStopsAfterTheBlockAndKeepsTheStampedPart) {
    WriteArchiveOf("x.sbk", {{"big", Text(50000), kS}, {"next", "n", kS}}, "c:");
    int calls = 0;
    b_.OnProgress.call = [&](TObject*, const std::string&, TPercentage, bool& go) {
        // This handler replaces the recorder's, so the calls are counted here. go is cleared just
        // once, and the closing call still arrives after the cancel.
        if (++calls == 1) go = false;
    };
    EXPECT_FALSE(b_.Restore("x.sbk", "dest"));
    // 16384 bytes is the largest block, so one block is all that was written. The comparison
    // relies on Text giving a shorter text that is the beginning of a longer one.
    EXPECT_TRUE(ReadFile("dest/big") == Text(16384));
    EXPECT_EQ(StampOf("dest/big"), kS);
    EXPECT_FALSE(Exists("dest/next"));
    EXPECT_EQ(calls, 2);  // the block, then the closing call
    EXPECT_TRUE(rec_.errors.empty());
}

TEST_F(Restore, AnArchiveOfHeaderAndEndRecordRestoresNothing) {
    EXPECT_TRUE(FromBytes(Raw().Header("empty", 0, 0).End().bytes, b_));
    ASSERT_EQ(rec_.progress.size(), 1u);
    EXPECT_EQ(rec_.progress[0].file, "");
    EXPECT_EQ(rec_.progress[0].percent, 100);
    EXPECT_TRUE(FilesBelow(dir_).empty());
}

TEST_F(Restore, StreamIsReadFromItsPositionAndNeverClosed) {
    // A null stream is turned down before any event is raised.
    EXPECT_FALSE(b_.RestoreFromStream(nullptr, dir_));
    EXPECT_TRUE(rec_.progress.empty());
    auto s = StreamOf("junk" + WorkedExample() + "tail");
    // From position 0 the four letters of junk are taken for the length of the title, far more
    // than the stream holds, so the header cannot be read and no file is made.
    EXPECT_FALSE(b_.RestoreFromStream(s.get(), dir_ + "/at0"));
    s->SetPosition(4);
    EXPECT_TRUE(b_.RestoreFromStream(s.get(), dir_ + "/at4"));
    // Reading stops right behind the end record. The engine must not read ahead, or a caller who
    // keeps further data in the same stream would lose its place.
    EXPECT_EQ(s->Position(), 4 + 107);
    char tail[4];
    s->ReadBuffer(tail, 4);  // still open and usable
    EXPECT_EQ(b_.SourceStream(), s.get());
    EXPECT_EQ(FilesBelow(dir_), std::vector<std::string>{"at4/d/a.txt"});
}

// Each failure: what RestoreFromStream gives, which report follows, and what Restore itself throws.
TEST_F(Restore, FailuresGiveFalseWithTheirReport) {
    // z is a sound block and damaged is the same block with bits flipped in its middle. tooBig is
    // itself short enough to be accepted, but inflates to 16385 bytes, one more than a block may
    // hold.
    const std::string z = Deflate(Text(16384));
    std::string damaged = z;
    damaged[z.size() / 2] ^= 0x55;
    const std::string tooBig = Deflate(Text(16385));
    const auto entry = [](const std::string& name) { return Raw().Header("", 3, 1).Entry(name, kS); };
    struct Case {
        const char* what;
        std::string bytes;
        bool result;
        std::vector<int32_t> reports;
        // The table has two kinds of failure. Where a report is expected, Restore returns without
        // throwing, and where none is expected, Restore throws this message while
        // RestoreFromStream turns the same failure into a plain false.
        const char* thrown;  // message of Restore's exception, or null
        sbk::RestoreFault fault = sbk::RestoreFault::None;
    };
    using F = sbk::RestoreFault;
    // A block starts with its length: negative for stored bytes, positive for compressed ones,
    // zero for the terminator. So -100 followed by 50 bytes is a stored block cut in half, and
    // 16385 with either sign is one byte over the limit. The last case holds three refused names,
    // with backslashes and with slashes, yet gives one report for the whole restore.
    const Case cases[] = {
        {"truncated header", Raw().Int(10).Bytes("Demo").bytes, false, {}, "Cannot read archive"},
        {"negative title length", Raw().Int(-1).bytes, false, {}, "Cannot read archive"},
        {"wrong marker of a restored entry",
         Raw().Header("", 3, 1).Name("c:\\a").Int(kS).Bytes(std::string("EC2\1", 4)).Stored("abc").Term().End().bytes,
         false, {1}, nullptr, F::ArchiveCutShort},
        {"wrong marker of the skipped file list",
         Raw().Header("", 3, 1).Name("FILE:LIST").Int(kS).Bytes("EC3").Int(0).End().bytes, false, {}, "Invalid archive type"},
        {"damaged compressed block",
         entry("c:\\a").Compressed(Text(16384)).Int(int32_t(damaged.size())).Bytes(damaged).Term().End().bytes, false, {6}, nullptr,
         F::BlockDamaged},
        {"truncated data", entry("c:\\a").Int(-100).Bytes(std::string(50, 'x')).bytes, false, {1}, nullptr, F::ArchiveCutShort},
        {"stored block above the limit", entry("c:\\a").Int(-16385).Bytes(std::string(16385, 'x')).Term().End().bytes,
         false, {1}, nullptr, F::BlockTooLong},
        {"compressed block above the limit", entry("c:\\a").Int(16385).Bytes(std::string(16385, 'x')).Term().End().bytes,
         false, {1}, nullptr, F::BlockTooLong},
        {"block that inflates past the limit", entry("c:\\a").Int(int32_t(tooBig.size())).Bytes(tooBig).Term().End().bytes,
         false, {6}, nullptr, F::BlockDamaged},
        {"ends before the end record", entry("c:\\a").Stored("abc").Term().bytes, false, {}, "Stream read error"},
        {"ends inside a skipped block", Raw().Header("", 3, 1).Entry("FILE:LIST", kS).Int(-50).Bytes("ab").bytes, false, {},
         "Stream read error"},
        {"name longer than the archive", Raw().Header("", 0, 0).Int(0x7FFFFFFF).Bytes("c:\\").bytes, false, {},
         "Stream read error"},
        {"names with ..", Raw().Header("", 9, 3).Entry("c:\\..\\x", kS).Stored("abc").Term()
              .Entry("c:\\a\\..\\..\\x", kS).Stored("abc").Term().Entry("c:\\a/../../x", kS).Stored("abc").Term().End().bytes,
         false, {1}, nullptr, F::EntryRefused},
    };
    for (const auto& c : cases) {
        Recorder rec;
        TBackupFile b(nullptr);
        b.SetRestoreFullPath(true);
        rec.Attach(b);
        auto s = StreamOf(c.bytes);
        EXPECT_EQ(b.RestoreFromStream(s.get(), dir_ + "/dest"), c.result) << c.what;
        // The codes are collected before the second run below, which goes through the same engine
        // and recorder and would add its own reports.
        std::vector<int32_t> codes;
        for (const auto& e : rec.errors) {
            codes.push_back(e.first);
            EXPECT_EQ(e.second, sbk::BackupErrorText(sbk::BackupError(e.first))) << c.what;
        }
        EXPECT_EQ(codes, c.reports) << c.what;
        EXPECT_EQ(b.Fault(), c.fault) << c.what;
        if (!c.reports.empty()) {
            EXPECT_FALSE(b.ErrorDetail().empty()) << c.what;
        }
        // The name :STREAM makes Restore read the stream the engine was given by the call above,
        // so it has to be rewound first. This second run shows the exceptions that
        // RestoreFromStream keeps back.
        s->SetPosition(0);
        try {
            b.Restore(":STREAM", dir_ + "/dest");
            EXPECT_EQ(c.thrown, nullptr) << c.what << ": nothing thrown";
        } catch (const std::exception& e) {
            ASSERT_NE(c.thrown, nullptr) << c.what << ": threw " << e.what();
            EXPECT_STREQ(e.what(), c.thrown) << c.what;
        }
        // The folder is not emptied between cases, so this checks everything written so far. A
        // file is allowed below dest and nowhere else.
        for (const auto& f : FilesBelow(dir_)) EXPECT_EQ(f.compare(0, 5, "dest/"), 0) << c.what << ": wrote " << f;
    }
    EXPECT_FALSE(Exists("x")) << "an entry with .. escaped the folder";
}

TEST_F(Restore, ADamagedBlockKeepsEarlierBlocksAndWhatZlibProduced) {
    const std::string first = Text(16384), second = Noise(3000, 5);
    const std::string z = Deflate(second);
    std::string damaged = z;
    // A zlib stream ends with a four-byte checksum, so the sixth byte from the end still belongs
    // to the data. The error therefore shows up only when the checksum is compared.
    damaged[z.size() - 6] ^= 0x01;  // deep inside: zlib has put out most of the block first
    EXPECT_FALSE(FromBytes(Raw().Header("", 0, 1).Entry("c:\\a", kS).Compressed(first).Int(int32_t(damaged.size()))
                               .Bytes(damaged).Stored("never").Term().End().bytes, b_));
    // Noise deflates to a stored deflate block: zlib puts it all out with the one damaged byte, then
    // finds the checksum wrong.
    const std::string got = ReadFile("dest/a");
    // The full size proves two things: what zlib gave out before the error was written, and the
    // stored block that follows the damaged one was not added.
    ASSERT_EQ(got.size(), 16384u + 3000u);
    EXPECT_TRUE(got.substr(0, 16384) == first);
    int differing = 0;
    for (size_t i = 0; i < 3000; ++i) differing += got[16384 + i] != second[i];
    EXPECT_EQ(differing, 1);
    // The old date marks the file as incomplete, so that a later restore under rmNewer replaces
    // it.
    EXPECT_EQ(StampOf("dest/a"), Stamp(1980, 1, 1, 0, 0, 0)) << "a damaged file passes for whole";
    EXPECT_EQ(rec_.errors, (std::vector<std::pair<int32_t, std::string>>{{6, "Compression error"}}));
}

// A block of exactly 16384 bytes is at the limit and must be accepted, stored or compressed. The
// noise barely shrinks, so the compressed tail also covers a block that gains nothing from
// compression.
TEST_F(Restore, FullBlocksOfBothKindsAndBothKindsOfLastBlockGiveTheSameFile) {
    const std::string full = Text(16384), tail = Noise(700, 9);
    EXPECT_TRUE(FromBytes(Raw().Header("", 0, 2).Entry("c:\\s", kS).Stored(full).Stored(tail).Term()
                              .Entry("c:\\c", kS).Compressed(full).Compressed(tail).Term().End().bytes, b_));
    EXPECT_TRUE(ReadFile("dest/s") == full + tail);
    EXPECT_TRUE(ReadFile("dest/c") == full + tail);
}

// A target that cannot be opened ends the restore at once: a is written, b fails and c is not
// tried. This differs from a refused name or a folder that cannot be made, after which the
// remaining entries are still restored.
TEST_F(Restore, ATargetThatCannotBeCreatedStopsTheRestoreWithCode1) {
    MakeDirs("dest/b");  // a folder stands where the file should go
    const std::string bytes = Raw().Header("", 0, 3).Entry("c:\\a", kS).Stored("1").Term().Entry("c:\\b", kS).Stored("2")
        .Term().Entry("c:\\c", kS).Stored("3").Term().End().bytes;
    EXPECT_FALSE(FromBytes(bytes, b_));
    EXPECT_EQ(rec_.errors, (std::vector<std::pair<int32_t, std::string>>{{1, "Cannot read file"}}));
    // The engine joins folder and name with a backslash, so the detail shows dest\b although the
    // test writes its paths with slashes.
    EXPECT_NE(b_.ErrorDetail().find("dest\\b"), std::string::npos) << b_.ErrorDetail();
    EXPECT_EQ(FilesBelow("dest"), std::vector<std::string>{"a"});

    // Without an OnError handler the report is an error box with OK.
    TBackupFile plain(nullptr);
    plain.SetRestoreFullPath(true);
    std::vector<std::string> boxes;
    DialogCapture capture(ModalResult::Ok, &boxes);
    auto s = StreamOf(bytes);
    EXPECT_FALSE(plain.RestoreFromStream(s.get(), dir_ + "/dest"));
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot read file"});
}

// The fault is put into the file system handed to the engine, so the archive itself is sound in
// both parts. Any failure comes from writing or stamping.
TEST_F(Restore, InjectedFaultsOfTheFileSystem) {
    const std::string bytes = Raw().Header("", 0, 2).Entry("c:\\sub\\a", kS).Compressed(Text(16384)).Compressed(Text(9000))
        .Term().Entry("c:\\b", kS).Stored("b").Term().End().bytes;
    {
        FaultyFileSystem fs;  // a full disk is a failure, not a short file reported as success
        // The first block of 16384 bytes fits and the second is cut after 3616, so the limit falls
        // in the middle of a block.
        fs.writeLimit = 20000;
        b_.SetFileSystem(&fs);
        EXPECT_FALSE(FromBytes(bytes, b_, "full"));
        // Code 1 is reported for a failed write as well. Fault is what tells a full disk from an
        // archive that could not be read.
        EXPECT_EQ(b_.ErrorCode(), sbk::BackupError::CannotReadFile);
        EXPECT_EQ(b_.Fault(), sbk::RestoreFault::FileNotWritten);
        EXPECT_EQ(ReadFile("full/sub/a").size(), 20000u);  // as much as the disk took
        EXPECT_NE(b_.ErrorDetail().find("Stream write error"), std::string::npos) << b_.ErrorDetail();
        EXPECT_EQ(b_.FailedFile(), dir_ + "/full\\sub\\a");
        // The cut file is counted among the files written, but it is not named as the last one,
        // since it was not finished.
        EXPECT_EQ(b_.FilesWritten(), 1);
        EXPECT_EQ(b_.LastFileWritten(), "");
    }
    {
        FaultyFileSystem fs;  // a time that cannot be set leaves a good file
        fs.failStamp = true;
        b_.SetFileSystem(&fs);
        EXPECT_TRUE(FromBytes(bytes, b_, "nostamp"));
        EXPECT_TRUE(ReadFile("nostamp/sub/a") == Text(16384) + Text(9000));
    }
    // The engine holds only a pointer to the file system, and both of those above were local to
    // their blocks. A null pointer puts it back on the system's own.
    b_.SetFileSystem(nullptr);
}

TEST_F(Restore, InFileModeAMissingArchiveIsFalseWithoutAWord) {
    std::vector<std::string> boxes;
    DialogCapture capture(ModalResult::Ok, &boxes);
    EXPECT_FALSE(b_.Restore("missing.sbk", "dest"));
    EXPECT_TRUE(rec_.progress.empty());
    EXPECT_TRUE(boxes.empty());
    // A folder bearing the archive's name must fail in the same way as a missing file.
    MakeDirs("folder.sbk");
    EXPECT_FALSE(b_.Restore("folder.sbk", "dest"));
}

// Fixture for archives split over several files. Each test calls Write first, except those that
// build their volumes by hand.
class Volumes : public Restore {
protected:
    std::vector<std::string> names_;
    // The noise hardly compresses, which makes big_ spread over more than one volume, while text_
    // shrinks and gives ordinary compressed blocks.
    std::string big_ = Noise(60000, 11), text_ = Text(45000);
    void Write() {
        names_ = WriteArchiveOf("v.sbk", {{"big", big_, kS}, {"d/text", text_, kS + 2}, {"z", "last", kS}}, "c:",
                                {"", 6, 25000, 0, {}});
        // Three volumes are the least that will do, because one test removes names_[2] and expects
        // to be asked for disk 3.
        ASSERT_GE(names_.size(), 3u);
    }
};

TEST_F(Volumes, SplitFilesAreJoinedAcrossVolumes) {
    Write();
    // The handler leaves its flag as it came, which means carry on. Having a handler also keeps
    // the message box from appearing.
    b_.OnNeedDisk.call = [&](TObject*, uint16_t disk, bool&) { rec_.disks.push_back(disk); };
    EXPECT_TRUE(b_.Restore("v.sbk", "dest"));
    EXPECT_TRUE(ReadFile("dest/big") == big_);
    EXPECT_TRUE(ReadFile("dest/d/text") == text_);
    EXPECT_EQ(ReadFile("dest/z"), "last");
    EXPECT_EQ(StampOf("dest/big"), kS);
    EXPECT_EQ(StampOf("dest/d/text"), kS + 2);
    std::vector<uint16_t> disks;
    // The first volume is the file named in the call, so the questions begin with disk 2 and each
    // further disk is asked for once, in order.
    for (size_t i = 2; i <= names_.size(); ++i) disks.push_back(static_cast<uint16_t>(i));
    EXPECT_EQ(rec_.disks, disks);
    EXPECT_GT(rec_.restored.size(), 3u);  // a split file is handed over once per volume
}

// No OnNeedDisk handler is set here, so the engine asks with a box. The number of boxes is one
// less than the number of volumes, since the first is already open.
TEST_F(Volumes, ThePromptAsksForEachVolumeEvenWhenPresent) {
    Write();
    std::vector<std::string> boxes;
    DialogCapture capture(ModalResult::Ok, &boxes);
    EXPECT_TRUE(b_.Restore("v.sbk", "dest"));
    ASSERT_EQ(boxes.size(), names_.size() - 1);
    EXPECT_EQ(boxes[0], "Please insert disk 2 and click OK to continue.");
}

TEST_F(Volumes, CancelOrAMissingVolumeStopsWithoutReport) {
    Write();
    {
        DialogCapture capture(ModalResult::Cancel, nullptr);
        EXPECT_FALSE(b_.Restore("v.sbk", "cancelled"));
        EXPECT_TRUE(rec_.errors.empty());
        EXPECT_TRUE(Exists("cancelled/big"));  // what was written stays
    }
    // names_ counts from 0, so this removes volume 3. Volume 2 is still there and is passed after
    // one question.
    std::remove(names_[2].c_str());
    int asked = 0;
    b_.OnNeedDisk.call = [&](TObject*, uint16_t disk, bool& go) {
        // The counter moves only for disk 3, because the right side of && is not evaluated for
        // disk 2. Clearing go on the fifth question is what ends the loop; with the flag left
        // alone it would go on asking.
        if (disk == 3 && ++asked == 5) go = false;  // the question repeats until the handler gives up
    };
    EXPECT_FALSE(b_.Restore("v.sbk", "missing"));
    EXPECT_EQ(asked, 5);
    EXPECT_TRUE(rec_.errors.empty());
}

// A next volume is found by changing the extension of the archive's name, and for a stream that
// name would be :STREAM. The planted file must not be opened, however often the handler says to
// continue.
TEST_F(Volumes, AStreamCannotBeContinuedEvenByAFileOfThatName) {
    WriteFile(":STREAM.002", Raw().Marker().Stored("evil").Term().End().bytes);
    std::vector<std::string> boxes;
    const std::string bytes = Raw().Header("", 3, 1).Entry("c:\\a", kS).Stored("abc").Term().Name("NEXT:DISK002").bytes;
    auto s = StreamOf(bytes);
    int asked = 0;
    b_.OnNeedDisk.call = [&](TObject*, uint16_t disk, bool& go) {
        EXPECT_EQ(disk, 2);
        // The first two answers are true and the third is false, so the test ends after three
        // questions.
        go = ++asked < 3;
    };
    EXPECT_FALSE(b_.RestoreFromStream(s.get(), dir_ + "/dest"));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(ReadFile("dest/a"), "abc");
    EXPECT_EQ(s->Position(), static_cast<int64_t>(bytes.size()));  // the caller's stream is left open
}

// The same engine is used twice, so its state from the first restore could carry over. The second
// archive goes to its next volume before naming any entry, and that volume opens with a data
// block. The block belongs to no file and must not be added to the last one written.
TEST_F(Volumes, AContinuationBeforeAnyEntryWritesIntoNoFile) {
    EXPECT_TRUE(FromBytes(WorkedExample(), b_));  // leaves dest\d\a.txt as the engine's last file
    WriteFile("c.sbk", Raw().Header("", 0, 0).Name("NEXT:DISK002").bytes);
    WriteFile("c.002", Raw().Marker().Stored("EVIL").Term().End().bytes);
    b_.OnNeedDisk.call = [](TObject*, uint16_t, bool&) {};
    EXPECT_TRUE(b_.Restore("c.sbk", dir_ + "/dest"));
    EXPECT_EQ(ReadFile("dest/d/a.txt"), "abc");
}

// Whatever follows NEXT:DISK is used as the extension of the next volume, here n.x1. The disk
// number comes from the same characters and is 0 when they are not all digits.
TEST_F(Volumes, NonDecimalDigitsGiveDiskZeroAndKeepTheirName) {
    WriteFile("n.sbk", Raw().Header("", 0, 0).Name("NEXT:DISKx1").bytes);
    WriteFile("n.x1", Raw().Marker().Term().End().bytes);
    std::vector<uint16_t> disks;
    b_.OnNeedDisk.call = [&](TObject*, uint16_t disk, bool&) { disks.push_back(disk); };
    EXPECT_TRUE(b_.Restore("n.sbk", "dest"));
    EXPECT_EQ(disks, std::vector<uint16_t>{0});
}

// Entries whose names Windows would not take as files of their own: refused and named, never offered
// to OnRestoreFile, never written; the other entries are restored and the result is False.
TEST_F(Restore, UnsafeNamesAreRefusedAndTheOtherEntriesRestored) {
    const struct {
        // The cases cover device names with and without an extension, one followed by a space and
        // used as a folder, one with a trailing dot, characters Windows does not allow in names,
        // and a step up with two dots. The check applies to every part of the path, not just the
        // last.
        const char* name;
        const char* folder;  // below the test folder; null for the empty folder (stored paths as they are)
    } cases[] = {
        {"c:\\d\\nul.txt", "dest"},   {"c:\\COM1.log", "dest"}, {"c:\\d\\LPT1 .txt\\x", "dest"},
        {"c:\\CONOUT$", "dest"},      {"c:\\a:zone", "dest"},   {"c:\\d\\what?", "dest"},
        {"c:\\..\\escaped", "dest"},  {"c:\\aux.", nullptr},    {"c:\\d\\a|b", nullptr},
    };
    for (const auto& c : cases) {
        Recorder rec;
        TBackupFile b(nullptr);
        b.SetRestoreFullPath(true);
        rec.Attach(b);
        const std::string bytes = Raw().Header("", 6, 3).Entry("FILE:LIST", kS).Stored("-").Term()
            .Entry("c:\\d\\first", kS).Stored("1").Term().Entry(c.name, kS).Stored("bad").Term()
            .Entry("c:\\d\\last", kS).Stored("3").Term().End().bytes;
        auto s = StreamOf(bytes);
        const std::string folder = c.folder ? dir_ + "/" + c.folder : std::string();
        EXPECT_FALSE(b.RestoreFromStream(s.get(), folder)) << c.name;
        // The offset of 3 drops the drive, colon and backslash from the stored name, as the engine
        // does when it joins the rest to a folder.
        const std::string target = c.folder ? folder + "\\" + std::string(c.name + 3) : std::string(c.name);
        ASSERT_EQ(b.Refused().size(), 1u) << c.name;
        // A refusal is written as the full target, a colon and a space, then the reason. The two
        // extra characters in the length take in that separator.
        EXPECT_EQ(b.Refused()[0].compare(0, target.size() + 2, target + ": "), 0) << b.Refused()[0];
        EXPECT_EQ(b.FailedFile(), target);
        EXPECT_EQ(rec.offered.size(), 0u);
        EXPECT_EQ(rec.errors, (std::vector<std::pair<int32_t, std::string>>{{1, "Cannot read file"}})) << c.name;
        // With an empty folder the stored path is used as it is, so on a system without drives c:
        // becomes a plain folder in the current one.
        const std::string root = c.folder ? c.folder : "c:";
        EXPECT_EQ(FilesBelow(dir_), (std::vector<std::string>{root + "/d/first", root + "/d/last"})) << c.name;
        EXPECT_EQ(b.LastFileWritten(), c.folder ? folder + "\\d\\last" : "c:\\d\\last");
        // The next case compares everything below the test folder, so what this one wrote has to
        // go.
        RemoveTree(dir_ + "/" + root);
    }
}

// A folder that cannot be made fails the entry, named with the reason, and the rest are restored; an
// entry passed over by the mode or vetoed by OnRestoreFile is no failure.
TEST_F(Restore, EntriesWhoseFolderCannotBeMadeFailTheRestore) {
    const std::string bytes = Raw().Header("", 0, 3).Entry("c:\\a", kS).Stored("a").Term()
        .Entry("c:\\sub\\deeper\\b", kS).Stored("b").Term().Entry("c:\\c", kS).Stored("c").Term().End().bytes;
    const struct {
        const char* what;
        // Sets up the obstacle, either as a real file on disk or as a refusal by the file system.
        // It runs after dest has been made afresh, because the first case writes into it.
        std::function<void(FaultyFileSystem&)> arrange;
        const char* reason;
    } cases[] = {
        {"a file in the way", [](FaultyFileSystem&) { WriteFile("dest/sub", "in the way"); },
         "a file stands where the folder"},
        {"access denied", [](FaultyFileSystem& fs) { fs.failFolder = [](const std::string& p) { return p.find("deeper") != std::string::npos; }; },
         "cannot create the folder"},
    };
    for (const auto& c : cases) {
        RemoveTree(dir_ + "/dest");
        MakeDirs("dest");
        FaultyFileSystem fs;
        c.arrange(fs);
        Recorder rec;
        TBackupFile b(nullptr);
        b.SetRestoreFullPath(true);
        b.SetFileSystem(&fs);
        rec.Attach(b);
        auto s = StreamOf(bytes);
        EXPECT_FALSE(b.RestoreFromStream(s.get(), dir_ + "/dest")) << c.what;
        ASSERT_EQ(b.Refused().size(), 1u) << c.what;
        // The reason stands directly after the target's name, so the search also proves that it
        // belongs to this entry.
        EXPECT_NE(b.Refused()[0].find("sub\\deeper\\b: " + std::string(c.reason)), std::string::npos) << b.Refused()[0];
        EXPECT_EQ(rec.errors.size(), 1u) << c.what;
        EXPECT_TRUE(Exists("dest/a") && Exists("dest/c")) << c.what;
        EXPECT_FALSE(Exists("dest/sub/deeper/b")) << c.what;
    }

    // Passed over by the mode, or vetoed by the handler: not failures.
    RemoveTree(dir_ + "/dest");
    // Now b exists already and rmNoOverwrite passes over it, while the handler vetoes c by its
    // last letter. Just a is written, and the result stays true with nothing refused.
    MakeDirs("dest/sub/deeper");
    WriteFile("dest/sub/deeper/b", "mine");
    b_.SetRestoreMode(rmNoOverwrite);
    b_.OnRestoreFile.call = [](TObject*, std::string& f, int32_t, bool& doRestore) {
        if (f.back() == 'c') doRestore = false;
    };
    EXPECT_TRUE(FromBytes(bytes, b_));
    EXPECT_TRUE(b_.Refused().empty());
    EXPECT_EQ(ReadFile("dest/sub/deeper/b"), "mine");
    EXPECT_EQ(FilesBelow("dest"), (std::vector<std::string>{"a", "sub/deeper/b"}));
}

// Counts the folder calls and keeps only the lengths of the paths, so that a name of 50,000 levels
// costs the test no more than the engine.
class LevelCountingFileSystem : public FileSystem {
public:
    size_t existing = 0;  // paths up to this length are folders that exist
    size_t made = 0, probes = 0;
    bool rising = true;  // every folder made is longer than the one before
    bool FileExists(const std::string&) override { return false; }
    // Comparing lengths is enough because the paths asked about are all beginnings of the same
    // long name. A path no longer than the longest folder made so far must be one that exists.
    bool FolderExists(const std::string& p) override { return ++probes, p.size() <= existing; }
    bool CreateFolder(const std::string& p) override {
        // This has to be worked out before existing is moved on, or each new folder would be
        // compared with itself and fail.
        rising = rising && p.size() > existing;
        existing = p.size();
        return ++made, true;
    }
    bool FileStamp(const std::string&, int32_t&) override { return false; }
    bool SetFileStamp(TStream&, int32_t) override { return true; }
    std::unique_ptr<TStream> Open(const std::string&, uint32_t) override { return std::make_unique<TMemoryStream>(); }
    // With no limit on length the engine's own check for overlong paths cannot refuse the name,
    // and the number of folder calls is all that is tested.
    size_t MaxPathLength() const override { return SIZE_MAX; }
};

TEST_F(Restore, DeepNamesMakeOneFolderPerLevelOrAreRefusedAsTooLong) {
    std::string deep = "c:";
    for (int i = 0; i < 50000; ++i) deep += "\\d";
    const std::string bytes = Raw().Header("", 1, 1).Entry(deep + "\\f", kS).Stored("x").Term().End().bytes;

    LevelCountingFileSystem counting;
    counting.existing = 4;  // "/out"
    b_.SetFileSystem(&counting);
    auto s = StreamOf(bytes);
    EXPECT_TRUE(b_.RestoreFromStream(s.get(), "/out"));
    EXPECT_EQ(counting.made, 50000u);
    EXPECT_TRUE(counting.rising);
    // The number of probes may grow with the depth but not with its square. Looking again from the
    // top for each level would take 50000 * 50001 / 2, over 1.2 billion calls.
    EXPECT_LE(counting.probes, 50000u + 2);

    // On this system's own file system the name is longer than any path it takes.
    b_.SetFileSystem(nullptr);
    s = StreamOf(bytes);
    // Each level adds two characters, so the name comes to more than 100,000. It is refused before
    // any folder is made, as the empty folder below confirms.
    EXPECT_FALSE(b_.RestoreFromStream(s.get(), dir_));
    ASSERT_EQ(b_.Refused().size(), 1u);
    EXPECT_NE(b_.Refused()[0].find("is longer than the"), std::string::npos);
    EXPECT_TRUE(FilesBelow(dir_).empty());

    // Deep, but within the limit: made level by level for real.
    std::string fits = "c:";
    // A thousand levels add about 2,000 characters, deep enough to need many folders yet short
    // enough for the system to take.
    for (int i = 0; i < 1000; ++i) fits += "\\d";
    s = StreamOf(Raw().Header("", 1, 1).Entry(fits + "\\f", kS).Stored("x").Term().End().bytes);
    EXPECT_TRUE(b_.RestoreFromStream(s.get(), dir_));
    EXPECT_EQ(FilesBelow(dir_).size(), 1u);
}

// A file cut short by a failure never carries the entry's stamp, so a later restore of newer files
// only puts it right.
TEST_F(Restore, ACutShortFileIsRepairedByALaterNewerRestore) {
    const std::string content = Text(16384) + Noise(5000, 3);
    const std::string sound = Raw().Header("", 0, 1).Entry("c:\\f", kS).Compressed(Text(16384)).Stored(Noise(5000, 3))
        .Term().End().bytes;
    std::string damaged = Deflate(Noise(5000, 3));
    damaged[damaged.size() - 6] ^= 1;
    const struct {
        const char* what;
        std::string bytes;
        // The number of bytes the disk accepts, or -1 for no limit. With 17000 the first block of
        // 16384 fits and 616 bytes of the second follow before the disk is full.
        int64_t writeLimit;
    } cases[] = {
        {"damaged block", Raw().Header("", 0, 1).Entry("c:\\f", kS).Compressed(Text(16384)).Int(int32_t(damaged.size()))
                              .Bytes(damaged).Term().End().bytes, -1},
        {"archive ends inside a block", Raw().Header("", 0, 1).Entry("c:\\f", kS).Compressed(Text(16384)).Int(-5000)
                                            .Bytes("cut").bytes, -1},
        {"disk full", sound, 17000},
    };
    for (const auto& c : cases) {
        FaultyFileSystem fs;
        fs.writeLimit = c.writeLimit;
        b_.SetFileSystem(&fs);
        // The mode has to be set back on each round, since the second half of the round before
        // left b_ on rmNewer.
        b_.SetRestoreMode(rmAll);
        EXPECT_FALSE(FromBytes(c.bytes, b_, c.what)) << c.what;
        EXPECT_EQ(StampOf(std::string(c.what) + "/f"), Stamp(1980, 1, 1, 0, 0, 0)) << c.what;
        b_.SetFileSystem(nullptr);
        // The cut file is dated 1980, so the entry's kS counts as newer and the file is written
        // again. Had it been given kS, the stamps would be equal, rmNewer would pass over it and
        // the damage would stay.
        b_.SetRestoreMode(rmNewer);
        EXPECT_TRUE(FromBytes(sound, b_, c.what)) << c.what;
        EXPECT_TRUE(ReadFile(std::string(c.what) + "/f") == content) << c.what;
        EXPECT_EQ(StampOf(std::string(c.what) + "/f"), kS) << c.what;
    }
}

// Every prefix of a sound archive is an unsound one: never True, never a throw, nothing outside dest.
TEST_F(Restore, EveryPrefixOfAnArchiveFails) {
    WriteArchiveOf("x.sbk", {{"a/text", Text(20000), kS}, {"noise", Noise(17000, 2), kS}, {"empty", "", kS}, {"b", "xyz", kS}},
                   "c:");
    const std::string whole = ReadFile("x.sbk");
    // The archive is now held in memory, and its file has to go because the last check lists
    // everything below the test folder.
    std::remove("x.sbk");
    for (size_t n = 0; n < whole.size(); ++n) {
        // A new file system for each prefix keeps the files of one from being seen in the next.
        MemoryFileSystem fs;  // thousands of restores: in memory they take seconds, on disk minutes
        b_.SetFileSystem(&fs);
        auto s = StreamOf(whole.substr(0, n));
        ASSERT_FALSE(b_.RestoreFromStream(s.get(), "/dest")) << "prefix of " << n << " bytes";
        for (const auto& f : fs.files) ASSERT_EQ(f.first.compare(0, 6, "/dest/"), 0) << f.first;
    }
    b_.SetFileSystem(nullptr);
    // The uncut archive is restored last, to show that the prefixes failed for being cut and not
    // for some fault in the archive. It also shows that an entry without any blocks still gives an
    // empty file.
    auto s = StreamOf(whole);
    EXPECT_TRUE(b_.RestoreFromStream(s.get(), dir_ + "/dest"));
    EXPECT_EQ(FilesBelow(dir_), (std::vector<std::string>{"dest/a/text", "dest/b", "dest/empty", "dest/noise"}));
    EXPECT_TRUE(ReadFile("dest/noise") == Noise(17000, 2));
}

}  // namespace
