// The archive format: stamps, path rules, single blocks, the writer's layout and the strict reader.
#include <cstring>

#include "archive/CodePage.h"
#include "archive_support.h"

using namespace archive_test;

namespace {

// Pins down the archive format from its smallest parts to whole files. The first tests feed fixed
// values to the stamp, name, code page and block functions. The writer tests then build archives
// in a temporary folder and take them apart with Parse, which shares no code with the product's
// reader, so an error made alike in writer and reader still shows. The reader tests go the other
// way and hand ArchiveReader bytes assembled field by field, mostly damaged ones, and compare the
// reported fault.
TEST(Stamp, PacksAndUnpacksCalendarFields) {
    struct Case { sbk::DosDateTime t; uint32_t packed; };
    // The date fills the high 16 bits and the time the low ones. For the first case, year 33 since
    // 1980, month 10 and day 21 give 0x4355; hour 8, minute 42 and 16 seconds halved to 8 give
    // 0x4548.
    const Case cases[] = {
        {{2013, 10, 21, 8, 42, 16}, 0x43554548u},
        {{1980, 1, 1, 0, 0, 0}, 0x00210000u},
        {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7Du},
        {{2043, 12, 31, 23, 59, 58}, 0x7F9FBF7Du},  // the last stamp that is positive when read signed
    };
    for (const auto& c : cases) {
        // Compared unsigned because years from 2044 on set the top bit and make the int32_t stamp
        // negative.
        EXPECT_EQ(static_cast<uint32_t>(sbk::PackStamp(c.t)), c.packed) << c.t.year;
        sbk::DosDateTime back;
        ASSERT_TRUE(sbk::UnpackStamp(static_cast<int32_t>(c.packed), back));
        // Compares the fields in one go, which works only while the struct has no padding bytes.
        EXPECT_EQ(std::memcmp(&back, &c.t, sizeof back), 0) << std::hex << c.packed;
    }
    EXPECT_EQ(sbk::StampText(0x43554548), "2013-10-21 08:42:16");
    // Seconds are kept in steps of two, so 16 and 18 are neighbours, packed as 8 and 9. With the
    // larger units in the higher bits, the later time is the larger number.
    EXPECT_LT(sbk::PackStamp({2013, 10, 21, 8, 42, 16}), sbk::PackStamp({2013, 10, 21, 8, 42, 18}));
}

TEST(Stamp, ClampsYearsOutsideTheFormatAndRejectsImpossibleFields) {
    // Clamping replaces the whole stamp, not just the year: noon on 1 June 1970 becomes midnight
    // on 1 January 1980, and a year past 2107 becomes the last stamp of 2107.
    EXPECT_EQ(sbk::PackStamp({1970, 6, 1, 12, 0, 0}), 0x00210000);
    EXPECT_EQ(static_cast<uint32_t>(sbk::PackStamp({2200, 1, 1, 0, 0, 0})), 0xFF9FBF7Du);
    sbk::DosDateTime t;
    // Zero has month 0 as well as day 0; the others spoil one field of an otherwise valid date.
    // Month 13, for example, is 13 << 21, and second 60 is 30 in the halved field.
    for (uint32_t bad : {0x00000000u, 0x00200000u /* day 0 */, 0x0021C000u /* hour 24 */, 0x00210780u /* minute 60 */,
                         0x0021001Eu /* second 60 */, 0x01A10000u /* month 13 */})
        EXPECT_FALSE(sbk::UnpackStamp(static_cast<int32_t>(bad), t)) << std::hex << bad;
}

TEST(PathRules, ParentSegmentsAreFoundWhicheverSeparatorIsUsed) {
    // A segment counts when it is two dots followed by nothing but dots or blanks, as "..." and
    // ".. " show. A letter after the dots, dots inside a name or a blank between them make it an
    // ordinary name.
    const std::pair<const char*, bool> cases[] = {
        {"a\\..\\..\\x", true}, {"a/../../x", true}, {"..\\x", true}, {"x\\..", true}, {"a\\b/..\\c", true},
        {"...", true},          {".. ", true},       {". .", false},  {"a..b", false}, {"..a", false},
        {"a\\.\\b", false},     {"", false},         {"d\\a.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sbk::HasParentSegment(c.first), c.second) << c.first;
}

TEST(PathRules, NamesThatWindowsReadsAsDevicesStreamsOrForbiddenAreUnsafe) {
    // A device name is matched without regard to case, in whichever segment it stands, and against
    // the part before the first dot with trailing blanks dropped: "LPT1 .txt" is refused. COM and
    // LPT need exactly one digit after them, where 0 and the superscript digits \xb9 and \xb3
    // count too, so COM10 and COMA pass. A leading blank also makes a different name, and a device
    // name used as an extension is harmless.
    const std::pair<const char*, bool> cases[] = {
        {"d\\a.txt", false},     {"CON", true},           {"con", true},          {"d\\PRN.txt", true},
        {"AuX.tar.gz", true},     {"nul.", true},          {"NUL  ", true},        {"COM1.log", true},
        {"LPT9", true},           {"LPT1 .txt", true},     {"com0", true},         {"COM\xb9", true},
        {"lpt\xb3.x", true},      {"CONIN$", true},        {"conout$.txt", true},  {"a\\nul\\b", true},
        {"CONSOLE.txt", false},   {"COM10", false},        {"LPT", false},         {"nul_x", false},
        {"a.con", false},         {" CON", false},         {"COMA", false},        {"x\\..\\y", true},
        {"a:stream", true},       {"d\\f::$DATA", true},  {"a<b", true},          {"a>b", true},
        {"say \"hi\"", true},     {"a|b", true},           {"why?", true},         {"*.txt", true},
        {"tab\there", true},      {"caf\xe9.txt", false},  {"", false},            {"a/b\\c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!sbk::UnsafeNameReason(c.first).empty(), c.second) << c.first << ": " << sbk::UnsafeNameReason(c.first);
    // A path of its own may begin with its drive, and only there.
    EXPECT_EQ(sbk::UnsafeNameReason("c:\\d\\a.txt", true), "");
    // With the flag set the drive's colon is accepted, but a second colon further on is still a
    // fault.
    EXPECT_NE(sbk::UnsafeNameReason("c:\\d\\a:b", true), "");
    EXPECT_NE(sbk::UnsafeNameReason("c:\\d\\a.txt"), "");
}

TEST(CodePage, EveryByteSurvivesTheRoundTripAndOnlyItsCharactersGoBack) {
    std::string all;
    // Runs through the bytes 1 to 255; zero is not among them.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(sbk::Utf8ToCp1252(sbk::Cp1252ToUtf8(all), back));
    EXPECT_TRUE(back == all);
    // 0x80 is the euro sign, which takes three bytes in UTF-8. 0x81 has no character in the code
    // page and becomes U+0081, which is how such a byte can still find its way back.
    const std::pair<const char*, const char*> known[] = {
        {"caf\xe9", "caf\xc3\xa9"}, {"\x80", "\xe2\x82\xac"}, {"\x9f", "\xc5\xb8"}, {"\x81", "\xc2\x81"}, {"\xff", "\xc3\xbf"},
    };
    for (const auto& k : known) EXPECT_EQ(sbk::Cp1252ToUtf8(k.first), k.second) << k.first;
    std::string out;
    // In turn: a character the code page lacks, U+0080 (byte 0x80 already stands for the euro), a
    // sequence cut short, an overlong slash, a surrogate half, and a character beyond U+FFFF.
    for (const char* refused : {"\xe6\x97\xa5", "\xc2\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf0\x9f\x98\x80"})
        EXPECT_FALSE(sbk::Utf8ToCp1252(refused, out)) << "took " << refused;
}

TEST(PathRules, NextVolumeNamesReplaceTheExtension) {
    // The new extension replaces what follows the last dot of the file name. A dot in a folder's
    // name does not count, so "x.v\\backup" gains an extension and keeps its folder.
    const std::pair<const char*, const char*> cases[] = {
        {"backup.sbk", "backup.002"}, {"x.v\\backup", "x.v\\backup.002"}, {"a/b.c.sbk", "a/b.c.002"},
        {":STREAM", ":STREAM.002"},   {"c:x", "c:x.002"},
    };
    for (const auto& c : cases) EXPECT_EQ(sbk::ChangeFileExt(c.first, ".002"), c.second) << c.first;
    // The fixed beginning decides, in capitals; what follows it is free.
    EXPECT_TRUE(sbk::IsNextDiskName("NEXT:DISK002"));
    EXPECT_TRUE(sbk::IsNextDiskName("NEXT:DISKanything"));
    EXPECT_FALSE(sbk::IsNextDiskName("NEXT:DIS"));
    EXPECT_FALSE(sbk::IsNextDiskName("next:disk002"));
}

// A zlib stream with a preset dictionary, which no block may use.
std::string WithDictionary(const std::string& content) {
    // The zeroed struct matters: null allocator fields make zlib use its own.
    z_stream zs{};
    deflateInit(&zs, 6);
    // Has to come between deflateInit and the first deflate. It makes zlib mark the stream's
    // header, and inflate then stops to ask for the dictionary before it yields a byte.
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>("dict"), 4);
    // The bound covers a plain stream; the extra 16 bytes leave room for the dictionary's checksum
    // in the header, so that one call with Z_FINISH can complete.
    std::string out(compressBound(content.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(InflateBlock, AcceptsWholeBlocksAndRefusesEverythingThatLosesData) {
    const std::string full = Text(16384);
    const std::string z = Deflate(full);
    // The field produced is checked for refused blocks too. A block with one byte too many, or
    // without its four-byte checksum, has already filled the 16384 bytes when it is refused, so
    // the count alone does not tell a good block from a bad one.
    struct Case { const char* what; std::string block; bool ok; size_t produced; };
    const Case cases[] = {
        {"exactly one full block", z, true, 16384},
        {"stored deflate of a full block", Deflate(Noise(16384, 1), 0), true, 16384},
        {"one byte more than a block", Deflate(Text(16385)), false, 16384},
        {"cut short by its trailer", z.substr(0, z.size() - 4), false, 16384},
        {"preset dictionary", WithDictionary("abc"), false, 0},
        {"not zlib at all", "\x12\x34garbage", false, 0},
    };
    // The 64 bytes behind the block are a guard zone: the loop at the end expects them to hold
    // 0xA5 still.
    std::vector<uint8_t> out(sbk::kBlockSize + 64, 0xA5);
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that leaves the count unset is noticed.
        size_t produced = 99;
        std::string why;
        EXPECT_EQ(sbk::InflateBlock(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size(), out.data(),
                                    produced, &why), c.ok) << c.what << ": " << why;
        EXPECT_EQ(produced, c.produced) << c.what;
        // The reason is filled in exactly when the block is refused.
        EXPECT_EQ(c.ok, why.empty()) << c.what;
        for (size_t i = sbk::kBlockSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << c.what << ": wrote past the block";
    }
}

// Splits a single-volume archive into its fields, trusting nothing.
struct Parsed {
    std::string title;
    int32_t total = 0, count = 0;
    // Entry i of lengths belongs to entry i of blocks. The length keeps its sign: negative for
    // bytes stored as they are, positive for a zlib stream.
    struct Record { std::string name; int32_t stamp; std::vector<int32_t> lengths; std::vector<std::string> blocks; };
    std::vector<Record> records;
    size_t end = 0;  // offset after the end record
};

// Walks the archive front to back: title length and title, total size, file count, then records
// until a name length of zero. A record is a name, a stamp, the marker and blocks until a block
// length of zero. It does not inflate anything; callers compare the end offset with the file's
// size to find bytes left over.
Parsed Parse(const std::string& a) {
    size_t at = 0;
    auto num = [&] {
        EXPECT_LE(at + 4, a.size());
        uint32_t v = 0;
        // Numbers are stored lowest byte first, so the loop starts at the fourth: 48 45 55 43
        // becomes 0x43554548.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(a[at + i]);
        at += 4;
        return static_cast<int32_t>(v);
    };
    Parsed p;
    const int32_t t = num();
    p.title = a.substr(at, t);
    at += t;
    p.total = num();
    p.count = num();
    for (int32_t n; (n = num()) != 0;) {
        Parsed::Record r;
        r.name = a.substr(at, n);
        at += n;
        r.stamp = num();
        // The length is given because the marker's fourth byte is zero and would otherwise end the
        // string early.
        EXPECT_EQ(a.substr(at, 4), std::string("EC2\0", 4));
        at += 4;
        for (int32_t l; (l = num()) != 0;) {
            r.lengths.push_back(l);
            // A stored block of length -16384 is followed by 16384 bytes.
            const size_t bytes = static_cast<size_t>(l < 0 ? -l : l);
            r.blocks.push_back(a.substr(at, bytes));
            at += bytes;
        }
        p.records.push_back(r);
    }
    p.end = at;
    return p;
}

class WriterLayout : public TempDirTest {};

TEST_F(WriterLayout, FileListFirstBlocksSizedAndStoredByTheRules) {
    const int32_t s = 0x43554548;
    const std::string noise = Noise(40000, 7), text = Text(20000);
    // The settings in braces are the title, the level, the volume limit (0 for a single volume)
    // and the number of threads. The names get "c:" in front and backslashes for their slashes.
    WriteArchiveOf("x.sbk", {{"d/a.txt", "abc", s}, {"d/noise.bin", noise, s + 2}, {"e.txt", "", s}, {"t.txt", text, s}},
                   "c:", {"Demo", 6, 0, 2, {}});
    const std::string a = ReadFile("x.sbk");
    const Parsed p = Parse(a);
    EXPECT_EQ(p.end, a.size());
    EXPECT_EQ(a.substr(a.size() - 8), std::string(8, '\0'));  // last terminator, then the end record
    EXPECT_EQ(p.title, "Demo");
    EXPECT_EQ(p.count, 4);
    // 1129661768 is 0x43554548 in decimal. A line is the name, a tab, the stamp, "=" and the size.
    const std::string list = "c:\\d\\a.txt\t1129661768=3\r\nc:\\d\\noise.bin\t1129661770=40000\r\n"
                             "c:\\e.txt\t1129661768=0\r\nc:\\t.txt\t1129661768=20000\r\n";
    // The total counts contents before compression and includes the list itself, while the file
    // count above does not: four files, five records.
    EXPECT_EQ(p.total, static_cast<int32_t>(list.size() + 3 + 40000 + 20000));
    ASSERT_EQ(p.records.size(), 5u);
    EXPECT_EQ(p.records[0].name, "FILE:LIST");
    EXPECT_EQ(p.records[0].stamp, s + 2);  // the newest file's stamp: the same files give the same archive
    EXPECT_EQ(p.records[1].name, "c:\\d\\a.txt");
    EXPECT_EQ(p.records[3].lengths.size(), 0u);  // empty file: marker and terminator only

    // "abc" grows when compressed yet stays compressed; full noise blocks are stored, its short tail is not.
    EXPECT_GT(p.records[1].lengths.at(0), 3);
    // The two bytes that open a zlib stream at level 6.
    EXPECT_EQ(p.records[1].blocks[0].substr(0, 2), "\x78\x9C");
    // The third length is compared with itself, so this line fixes the number of blocks and the
    // first two lengths; the next one deals with the tail.
    EXPECT_EQ(p.records[2].lengths, (std::vector<int32_t>{-16384, -16384, p.records[2].lengths.at(2)}));
    // The tail holds 40000 - 32768 = 7232 bytes. A stored tail would read -7232; a larger positive
    // number shows that it was compressed although it grew.
    EXPECT_GT(p.records[2].lengths[2], 40000 - 2 * 16384);
    EXPECT_EQ(p.records[2].blocks[1], noise.substr(16384, 16384));
    std::string inflated;
    // The list is stored as an ordinary record, so joining its inflated blocks must give the text
    // above.
    for (const auto& b : p.records[0].blocks) {
        std::vector<uint8_t> out(sbk::kBlockSize);
        size_t n = 0;
        ASSERT_TRUE(sbk::InflateBlock(reinterpret_cast<const uint8_t*>(b.data()), b.size(), out.data(), n, nullptr));
        inflated.append(reinterpret_cast<char*>(out.data()), n);
    }
    EXPECT_EQ(inflated, list);
}

TEST(FileList, ParsesWhatItsLinesSayAndRefusesALineWithoutItsFields) {
    // Covers a blank inside a name, a negative stamp and a size of 5 << 32, which needs more than
    // 32 bits.
    const std::vector<sbk::FileListLine> written = {{"c:\\d\\a b.txt", 1129661768, 3}, {"c:\\e", -5, 0},
                                                    {"c:\\big", 7, int64_t(5) << 32}};
    std::string text;
    for (const auto& line : written) text += sbk::FileListLineText(line);
    // Twelve characters of name, a tab, ten digits, "=", one digit and the line end make 27.
    EXPECT_EQ(text.substr(0, 27), "c:\\d\\a b.txt\t1129661768=3\r\n");
    std::vector<sbk::FileListLine> read;
    ASSERT_TRUE(sbk::ParseFileList(text, read));
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, written[i].name);
        EXPECT_EQ(read[i].stamp, written[i].stamp);
        EXPECT_EQ(read[i].size, written[i].size);
    }
    const char* const damaged[] = {
        "a\t1=2",            // no line end
        "a 1=2\r\n",        // no tab
        "a\t12\r\n",       // no size
        "a\t1=\r\n",       // empty size
        "a\t=2\r\n",       // empty stamp
        "a\t1=x\r\n",      // size not a number
        "a\t1=-2\r\n",     // negative size
        "a\t1=2 \r\n",     // trailing blank
        "a\t4294967296=2\r\n",  // stamp beyond 32 bits
        "a\t1=2\r\nb\r\n",  // a second line without fields
    };
    for (const char* bad : damaged) {
        std::vector<sbk::FileListLine> lines;
        EXPECT_FALSE(sbk::ParseFileList(bad, lines)) << bad;
    }
}

TEST_F(WriterLayout, SameFilesGiveTheSameBytesWhateverTheThreads) {
    // 4 MB (two batches) at zlib's default level; less at the slow strongest level, still many blocks.
    const struct { int level; int growth; } cases[] = {{6, 5000}, {sbk::kStrongestLevel, 1000}};
    for (const auto& c : cases) {
        // Skips just this case, so the zlib level is tested in either build.
        if (c.level > 9 && !sbk::StrongLevelsAvailable()) continue;  // a build without libdeflate
        std::vector<SourceSpec> files;
        for (int i = 0; i < 40; ++i)
            files.push_back({"f" + std::to_string(i), Text(1000 + c.growth * i), Stamp(2020, 1, 1, 0, 0, 2 * i)});
        // The two archives differ in the thread count alone, 1 against 3, so a difference in bytes
        // means that the order in which blocks finish has leaked into the file.
        WriteArchiveOf("one.sbk", files, "c:\\p", {"", c.level, 0, 1, {}});
        WriteArchiveOf("three.sbk", files, "c:\\p", {"", c.level, 0, 3, {}});
        EXPECT_EQ(ReadFile("one.sbk"), ReadFile("three.sbk")) << "level " << c.level;
    }
}

// libdeflate's strongest level writes the format zlib's levels write, smaller: zlib itself inflates
// every compressed block, and a block whose zlib form would not fit is stored as before.
TEST_F(WriterLayout, StrongestLevelIsTheSameFormatSmaller) {
    if (!sbk::StrongLevelsAvailable()) GTEST_SKIP() << "this build has no libdeflate";
    const std::string text = Text(50000), noise = Noise(20000, 5);
    const std::vector<SourceSpec> files = {{"t.txt", text, 5}, {"n.bin", noise, 6}, {"s", "abc", 7}};
    WriteArchiveOf("z9.sbk", files, "c:", {"", 9, 0, 1, {}});
    WriteArchiveOf("z12.sbk", files, "c:", {"", sbk::kStrongestLevel, 0, 1, {}});
    const std::string strong = ReadFile("z12.sbk");
    EXPECT_LT(strong.size(), ReadFile("z9.sbk").size());
    const Parsed p = Parse(strong);
    EXPECT_EQ(p.end, strong.size());
    ASSERT_EQ(p.records.size(), 4u);
    // The list is record 0, so record 2 is the noise file; its first full block is stored even at
    // the strongest level.
    EXPECT_EQ(p.records[2].lengths.at(0), -16384);
    const std::string contents[] = {text, noise, "abc"};
    // Starts at 1 to pass over the list, hence the r - 1 when the contents are compared.
    for (size_t r = 1; r < 4; ++r) {
        std::string content;
        for (size_t b = 0; b < p.records[r].blocks.size(); ++b) {
            const std::string& block = p.records[r].blocks[b];
            if (p.records[r].lengths[b] < 0) {
                content += block;
                continue;
            }
            std::string out(sbk::kBlockSize, '\0');
            // Goes in as the room available and comes back as the bytes written, so a short last
            // block appends only its own part of the buffer.
            uLongf n = out.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(block.data()),
                                 block.size()), Z_OK) << p.records[r].name << " block " << b;
            content.append(out, 0, n);
        }
        EXPECT_TRUE(content == contents[r - 1]) << p.records[r].name;
    }
}

TEST_F(WriterLayout, VolumesChainThroughContinuationRecords) {
    // 70000 bytes of noise hardly shrink, so a limit of 40000 forces a second volume in the middle
    // of the first file.
    const auto names = WriteArchiveOf("v.sbk", {{"a", Noise(70000, 3), Stamp(2021, 2, 3, 4, 5, 6)}, {"b", "tail", 0}},
                                      "c:", {"", 6, 40000, 0, {}});
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "v.sbk");
    EXPECT_EQ(names[1], "v.002");
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string v = ReadFile(names[i]);
        EXPECT_LE(v.size(), 40000u) << names[i];
        if (i > 0) {
            // A later volume has no header of its own: it opens with the data marker.
            EXPECT_EQ(v.substr(0, 4), std::string("EC2\0", 4)) << names[i];
        }
        if (i + 1 < names.size()) {
            char next[16];
            std::snprintf(next, sizeof next, "NEXT:DISK%03d", int(i + 2));
            // The volume ends in a name record cut off after its name: the length 12 in four
            // bytes, then twelve characters such as NEXT:DISK002. The index counts from 0, so the
            // volume after v.sbk is number 2.
            EXPECT_EQ(v.substr(v.size() - 16), std::string("\x0C\0\0\0", 4) + next) << names[i];
        }
    }
}

TEST_F(WriterLayout, AFileThatChangedIsAnErrorAndLeavesNoArchive) {
    WriteFile("shrunk", "12345");
    // The last number is the size noted when the file was listed. The file holds 5 bytes, so 6
    // makes it too short and the 4 further down makes it too long.
    const std::vector<sbk::SourceFile> files = {{"c:\\shrunk", "shrunk", 0, 6}};
    EXPECT_THROW(sbk::WriteArchive("x.sbk", files, {}, HostFileSystem()), sbk::EBackupError);
    // The failure comes while the archive is being written, so the writer has to take away what it
    // began.
    EXPECT_FALSE(Exists("x.sbk"));
    const std::vector<sbk::SourceFile> grown = {{"c:\\shrunk", "shrunk", 0, 4}};
    try {
        sbk::WriteArchive("x.sbk", grown, {}, HostFileSystem());
        FAIL() << "a file longer than listed was archived";
    } catch (const sbk::EBackupError& e) {
        EXPECT_NE(e.Detail().find("shrunk: longer than its 4 bytes"), std::string::npos) << e.Detail();
    }
    EXPECT_FALSE(Exists("x.sbk"));
}

class Reader : public TempDirTest {};

TEST_F(Reader, ListsEntriesWithTheirContentSizes) {
    WriteArchiveOf("x.sbk", {{"a", Text(16384 * 2 + 17), 5}, {"b", "", 6}, {"c", Noise(16384, 1), 7}}, "c:", {"T", 9, 0, 0, {}});
    sbk::ArchiveReader r("x.sbk", HostFileSystem());
    EXPECT_EQ(r.Title(), "T");
    EXPECT_EQ(r.FileCount(), 3);
    std::vector<std::pair<std::string, int64_t>> seen;
    sbk::ArchiveReader::Entry e;
    while (r.Next(e)) seen.emplace_back(e.name, r.ReadContent(nullptr, false));
    // The list's 38 bytes are three lines of 14, 10 and 14, as "c:\\a", a tab, "5=32785" and the
    // line end make 14. The list comes out as an entry although FileCount leaves it out.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"FILE:LIST", 38}, {"c:\\a", 16384 * 2 + 17}, {"c:\\b", 0}, {"c:\\c", 16384}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Reader, NamesTheOffsetOfEachFault) {
    const int32_t s = 0x43554548;
    const std::string z = Deflate(Text(5000));
    std::string damaged = z;
    // Flips bits in the middle of the stream, leaving header and length intact, so only inflating
    // can reveal it.
    damaged[z.size() / 2] ^= 0x55;
    struct Case { const char* what; std::string bytes; const char* detail; };
    // The offsets follow from the layout. With an empty title the header takes 12 bytes, the
    // name's length and its four characters 8 and the stamp 4, which puts the marker at 24 and the
    // first block's length at 28.
    const Case cases[] = {
        {"truncated header", Raw().Int(4).Bytes("De").bytes, "title of 4 bytes is cut short"},
        {"wrong marker", Raw().Header("", 3, 1).Name("c:\\a").Int(s).Bytes(std::string("EC2\1", 4)).bytes, "offset 24: data marker"},
        {"oversized block", Raw().Header("", 3, 1).Entry("c:\\a", s).Int(-16385).bytes, "block length -16385 exceeds"},
        {"damaged block", Raw().Header("", 3, 1).Entry("c:\\a", s).Int(int32_t(damaged.size())).Bytes(damaged).Term().End().bytes,
         "offset 28: compressed block"},
        {"truncated data", Raw().Header("", 3, 1).Entry("c:\\a", s).Int(-100).Bytes("xy").bytes, "ends inside a block"},
        {"no end record", Raw().Header("", 3, 1).Entry("c:\\a", s).Stored("abc").Term().bytes, "ends inside the record"},
        {"missing volume", Raw().Header("", 3, 1).Entry("c:\\a", s).Term().Name("NEXT:DISK002").bytes, "x.002 not found"},
    };
    for (const auto& c : cases) {
        WriteFile("x.sbk", c.bytes);
        try {
            // Built inside the try because a damaged header is already reported by the
            // constructor.
            sbk::ArchiveReader r("x.sbk", HostFileSystem());
            sbk::ArchiveReader::Entry e;
            while (r.Next(e)) r.ReadContent(nullptr, true);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const sbk::EBackupError& e) {
            EXPECT_NE(e.Detail().find(c.detail), std::string::npos) << c.what << ": " << e.Detail();
        }
    }
}

// An archive held in a stream is read the same way, and has no later volumes: a continuation record
// is a fault, even when a file of the next volume's name lies beside the current directory.
TEST_F(Reader, AnArchiveInAStreamHasOneVolume) {
    const int32_t s = 0x43554548;
    const std::string bytes = Raw().Header("T", 3, 1).Entry("c:\\a", s).Stored("abc").Term().End().bytes;
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, and the reader starts where the stream stands.
    stream->SetPosition(0);
    sbk::ArchiveReader r(std::move(stream), "payload");
    sbk::ArchiveReader::Entry e;
    ASSERT_TRUE(r.Next(e));
    EXPECT_EQ(r.ReadContent(nullptr, true), 3);
    EXPECT_FALSE(r.Next(e));

    // The bait: "payload" with the extension of a second volume. A reader that looked for the next
    // volume on disk would find it.
    WriteFile("payload.002", bytes);
    const std::string continued = Raw().Header("", 3, 1).Entry("c:\\a", s).Term().Name("NEXT:DISK002").bytes;
    auto second = std::make_unique<TMemoryStream>();
    second->WriteBuffer(continued.data(), static_cast<int64_t>(continued.size()));
    second->SetPosition(0);
    try {
        sbk::ArchiveReader c(std::move(second), "payload");
        while (c.Next(e)) c.ReadContent(nullptr, true);
        ADD_FAILURE() << "a continuation was followed";
    } catch (const sbk::EBackupError& error) {
        EXPECT_NE(error.Detail().find("has only one volume"), std::string::npos) << error.Detail();
    }
}

}  // namespace
