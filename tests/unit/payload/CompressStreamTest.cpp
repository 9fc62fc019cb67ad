// Tests of the "PMCS10" container and of the FileData value in its plain and compressed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <tuple>
#include <unistd.h>

#include "CodecTestData.h"
#include "payload/BlockCodec.h"
#include "payload/CompressStream.h"

using namespace testdata;

namespace {

// Checks the container that wraps coded blocks, and the FileData value that holds either plain
// bytes or such a container. A container is a 6-byte signature, a 4-byte total and then blocks,
// each behind its own 4-byte length. Container packs bytes in memory and Decode unpacks them,
// handing back both the error text and whatever was written before it, so tests can patch fields
// with PutInt32 and see how far decoding got. Load rewinds the stream it fills, because the code
// under test reads from the current position.
void Load(TMemoryStream& stream, const Bytes& bytes) {
    stream.Clear();
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
}

// Copies the whole stream whatever its position, which is left as it was. The cast drops const
// just to call Memory and Size; nothing is modified.
Bytes Content(const TMemoryStream& stream) {
    TMemoryStream& s = const_cast<TMemoryStream&>(stream);
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

Bytes Container(const Bytes& file) {
    TMemoryStream source, dest;
    Load(source, file);
    TCompressStream().CompressData(source, dest, int32_t(file.size()));
    return Content(dest);
}

// Reads a little-endian field. The bytes are widened to uint32_t before shifting, so a high byte
// of 80 or more doesn't shift into the sign bit of an int; FF FF FF FF gives -1. The caller must
// make sure that four bytes exist at the offset.
int32_t Int32At(const Bytes& bytes, size_t at) {
    return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24);
}

// The inverse of Int32At, overwriting four existing bytes. Going through uint32_t gives negative
// values their two's complement bytes: -5 becomes FB FF FF FF.
void PutInt32(Bytes& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}

// Decodes `container` and returns the message of the error it ends with ("" when none); the decoded
// bytes go to `out`.
std::string Decode(const Bytes& container, Bytes& out, int64_t* sourceEnd = nullptr) {
    TMemoryStream source, dest;
    Load(source, container);
    std::string error;
    try {
        TCompressStream().DecompressData(source, dest);
    } catch (const Exception& e) {
        error = e.Message();
    }
    // Taken after the catch on purpose: chunks written before a failure are part of what the tests
    // check.
    out = Content(dest);
    if (sourceEnd) *sourceEnd = source.Position();
    return error;
}

TEST(Container, EmptyFileIsTheTenByteHeaderAndDecodesToNothing) {
    const Bytes container = Container({});
    EXPECT_EQ(ToHex(container), "50 4D 43 53 31 30 00 00 00 00");
    // Starts with one byte in it, so that the empty() check proves Decode replaced the content.
    Bytes out{1};
    int64_t end = 0;
    EXPECT_EQ(Decode(container, out, &end), "");
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(end, 10);
}

// ---- round trips and the layout -----------------------------------------------------------------

class ContainerRoundTrip : public testing::TestWithParam<std::tuple<Shape, size_t>> {};

TEST_P(ContainerRoundTrip, LayoutAndExactBytesBack) {
    const Shape shape = std::get<0>(GetParam());
    const size_t size = std::get<1>(GetParam());
    SCOPED_TRACE(std::string("shape ") + ShapeName(shape) + ", size " + std::to_string(size) + ", seed 11");
    const Bytes file = Make(shape, size, 11);

    // The container goes at dest's position, and bytes after `count` in the source stay unread.
    TMemoryStream source, dest;
    // Starting at position 4 with 4 bytes left over shows that the coder neither rewinds the
    // source nor reads on to its end.
    Load(source, Text("head") + file + Text("tail"));
    source.SetPosition(4);
    dest.WriteBuffer("xyz", 3);
    TCompressStream().CompressData(source, dest, int32_t(size));
    EXPECT_EQ(source.Position(), int64_t(4 + size));
    // A coder that goes back to fill in the total must return to the end afterwards, or a caller's
    // next write would land inside the container.
    EXPECT_EQ(dest.Position(), dest.Size());
    const Bytes written = Content(dest);
    const Bytes container(written.begin() + 3, written.end());

    ASSERT_GE(container.size(), 10u);
    EXPECT_EQ(ToHex(Bytes(container.begin(), container.begin() + 6)), "50 4D 43 53 31 30");
    size_t at = 10, blocks = 0;
    while (at < container.size()) {
        const int32_t length = Int32At(container, at);
        // The range checks must be ASSERTs: a negative length converted to size_t would throw the
        // walk far off.
        ASSERT_GE(length, 1);
        ASSERT_LE(length, int32_t(kBlockMaxLength));
        at += 4 + size_t(length);
        ++blocks;
    }
    EXPECT_EQ(at, container.size());
    // The block count is the size divided by 32783, rounded up: 32783 bytes make one block, 32784
    // make two, and 3 * 32783 + 5 make four.
    EXPECT_EQ(blocks, (size + kBlockChunkSize - 1) / kBlockChunkSize);
    // The total leaves out the 10 header bytes but includes the 4-byte length in front of each
    // block.
    EXPECT_EQ(Int32At(container, 6), int32_t(container.size() - 10));

    // Decoding stops after the last block the total covers, whatever follows.
    Bytes out;
    int64_t end = 0;
    EXPECT_EQ(Decode(container + Text("trailing"), out, &end), "");
    EXPECT_EQ(end, int64_t(container.size()));
    EXPECT_TRUE(out == file) << "decoded " << out.size() << " of " << file.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Files, ContainerRoundTrip,
                         testing::Combine(testing::Values(Shape::Random, Shape::Text, Shape::Runs),
                                          testing::Values(size_t(1), 32782, size_t(kBlockChunkSize), 32784,
                                                          3 * size_t(kBlockChunkSize) + 5)),
                         [](const auto& info) {
                             // These three shape names have no hyphen, so they serve as test names
                             // unchanged. Adding few-symbols or far-repeats would need the
                             // replacement used in the block codec's tests.
                             return std::string(ShapeName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Container, ThroughFileStreams) {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char folder[] = "/tmp/payload_tests_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string plain = std::string(folder) + "/plain", packed = std::string(folder) + "/packed",
                      unpacked = std::string(folder) + "/unpacked";
    const Bytes file = Make(Shape::Text, 100000, 5);
    {
        TMemoryStream m;
        Load(m, file);
        m.SaveToFile(plain);
    }
    {
        // The inner scopes destroy the streams before the next step opens the same files, so what
        // was written is complete and closed by then.
        TFileStream source(plain, fmOpenRead), dest(packed, fmCreate);
        TCompressStream().CompressData(source, dest, int32_t(source.Size()));
    }
    {
        TFileStream source(packed, fmOpenRead), dest(unpacked, fmCreate);
        TCompressStream().DecompressData(source, dest);
    }
    TMemoryStream back;
    back.LoadFromFile(unpacked);
    EXPECT_TRUE(Content(back) == file);
    // The file must be as long as the container built in memory, which shows that the coder
    // doesn't depend on the kind of stream.
    EXPECT_EQ(Bytes(Container(file)).size(), size_t(TFileStream(packed, fmOpenRead).Size()));
    // The files go first, as rmdir removes only an empty directory.
    for (const std::string& path : {plain, packed, unpacked}) unlink(path.c_str());
    rmdir(folder);
}

// ---- what CompressData refuses ------------------------------------------------------------------

TEST(Container, SourceEndingBeforeCountIsAReadError) {
    TMemoryStream source, dest;
    Load(source, Make(Shape::Text, 40000, 3));
    try {
        // The first chunk of 32783 bytes is complete and the source ends within the second. The
        // message must count from the start of the source, 40000, and not from the start of that
        // chunk.
        TCompressStream().CompressData(source, dest, 50000);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Compressed container: source ended after 40000 of 50000 bytes");
    }
}

TEST(Container, NegativeCountIsRefused) {
    TMemoryStream source, dest;
    EXPECT_THROW(TCompressStream().CompressData(source, dest, -1), EBlockCodecError);
}

// ---- what DecompressData rejects ----------------------------------------------------------------

TEST(Container, WrongSignatureByteIsWrongFileTypeAndWritesNothing) {
    const Bytes good = Container(Text("some bytes to pack"));
    for (size_t i = 0; i < 6; ++i) {
        Bytes bad = good;
        // Flipping one bit guarantees a different byte. For the letters it changes only the case,
        // 'P' (50) to 'p' (70), so the signature has to be compared exactly.
        bad[i] ^= 0x20;
        Bytes out;
        EXPECT_EQ(Decode(bad, out), "Wrong file type") << "signature byte " << i;
        EXPECT_TRUE(out.empty());
    }
}

TEST(Container, EveryTruncationEndsWithTheReadErrorAndKeepsWholeChunks) {
    const Bytes file = Make(Shape::Text, 2 * kBlockChunkSize + 100, 9);
    const Bytes container = Container(file);
    // Collects the offset just past each block, counting its length field. The 65666 bytes of the
    // file make three blocks.
    std::vector<size_t> blockEnds;
    for (size_t at = 10; at < container.size(); at += 4 + size_t(Int32At(container, at)))
        blockEnds.push_back(at + 4 + size_t(Int32At(container, at)));
    for (size_t n = 0; n < container.size(); ++n) {
        Bytes out;
        // A prefix that ends exactly on a block boundary fails too, because the total in the
        // header still promises more.
        ASSERT_EQ(Decode(Bytes(container.begin(), container.begin() + n), out), "Stream read error") << "prefix " << n;
        // Counts the blocks that lie wholly inside the prefix; only their chunks may have been
        // written. It reaches 2 at most, since the third block ends where the container does and n
        // stays below that.
        size_t whole = 0;
        while (whole < blockEnds.size() && blockEnds[whole] <= n) ++whole;
        const size_t expected = std::min(whole * kBlockChunkSize, file.size());
        ASSERT_TRUE(out == Bytes(file.begin(), file.begin() + expected)) << "prefix " << n << " gave " << out.size();
    }
}

TEST(Container, TotalSmallerThanTheBlocksStopsEarly) {
    const Bytes file = Make(Shape::Text, 3 * kBlockChunkSize, 4);
    const Bytes container = Container(file);
    // The size of block 0 with its length field, which is what that block adds to the total.
    const int32_t first = 4 + Int32At(container, 10);
    const Bytes firstChunk(file.begin(), file.begin() + kBlockChunkSize);
    // Decoding goes on while the blocks read so far cover less than the total, and a block once
    // begun is read whole. A total of 1 therefore still gives the full first chunk, first + 1
    // gives two, and 0 or -5 none, leaving the source at 10. An end of -1 means the position isn't
    // checked.
    const struct {
        int32_t total;
        size_t chunks;
        int64_t end;
    } cases[] = {
        {first, 1, 10 + first}, {1, 1, 10 + first}, {first + 1, 2, -1}, {0, 0, 10}, {-5, 0, 10},
    };
    for (const auto& c : cases) {
        Bytes changed = container;
        PutInt32(changed, 6, c.total);
        Bytes out;
        int64_t end = 0;
        EXPECT_EQ(Decode(changed, out, &end), "") << "total " << c.total;
        EXPECT_TRUE(out == Bytes(file.begin(), file.begin() + c.chunks * kBlockChunkSize)) << "total " << c.total;
        if (c.end >= 0) {
            EXPECT_EQ(end, c.end) << "total " << c.total;
        }
    }
}

TEST(Container, BadBlockLengthNamesTheBlock) {
    const Bytes file = Make(Shape::Text, 2 * kBlockChunkSize, 6);
    const Bytes container = Container(file);
    // Offset of the second block's length field; the error text counts blocks from 0, so it calls
    // this one block 1.
    const size_t second = 10 + 4 + size_t(Int32At(container, 10));
    // The last row, 65556, has 20 in its low 16 bits, so a reader that cut the length to 16 bits
    // would take it for a legal one.
    const struct {
        int32_t length;
        const char* shown;
    } cases[] = {{0, "0"}, {-1, "-1"}, {int32_t(kBlockMaxLength) + 1, "32785"}, {65536 + 20, "65556"}};
    for (const auto& c : cases) {
        Bytes changed = container;
        PutInt32(changed, second, c.length);
        Bytes out;
        EXPECT_EQ(Decode(changed, out), "Compressed data, block 1 at offset " + std::to_string(second) +
                                            ": Corrupt block: length " + c.shown + " is outside 1 to 32784");
        EXPECT_TRUE(out == Bytes(file.begin(), file.begin() + kBlockChunkSize));
    }
}

TEST(Container, CorruptBlockNamesTheBlockAndTheFault) {
    const Bytes block = Hex("40 00 08") + Text("abcdefghijkl") + Hex("00 D0");
    // The two groups of four zeros hold the places of the total and the length, filled in below.
    // The block has 3 + 12 + 2 = 17 bytes, so the total is 21.
    Bytes container = Text("PMCS10") + Bytes(4, 0) + Bytes(4, 0) + block;
    PutInt32(container, 6, int32_t(4 + block.size()));
    PutInt32(container, 10, int32_t(block.size()));
    Bytes out;
    EXPECT_EQ(Decode(container, out),
              "Compressed data, block 0 at offset 10: Corrupt block: copy offset 13 reaches before the start of the "
              "output at 12");
}

// ---- the FileData value -------------------------------------------------------------------------

TEST(FileDataValue, PlainIsLengthThenBytes) {
    TMemoryStream file, value;
    Load(file, Text("hello!"));
    // The length given is 5 while the stream holds 6 bytes, so the '!' must stay out of the value.
    WriteFileDataValue(file, 5, false, value);
    EXPECT_EQ(ToHex(Content(value)), "05 00 00 00 68 65 6C 6C 6F");
}

TEST(FileDataValue, CompressedIsTheContainer) {
    const Bytes data = Make(Shape::Text, 50000, 2);
    TMemoryStream file, value;
    Load(file, data);
    WriteFileDataValue(file, int32_t(data.size()), true, value);
    // The value is the bare container with no length in front, so a reader can't tell the two
    // forms apart by a prefix and has to be told which one it has.
    EXPECT_TRUE(Content(value) == Container(data));
}

TEST(FileDataValue, NegativeLengthIsRefused) {
    TMemoryStream file, value;
    EXPECT_THROW(WriteFileDataValue(file, -3, false, value), EWriteError);
}

TEST(FileDataValue, Reading) {
    const Bytes packed = Container(Make(Shape::Runs, 40000, 8));
    Bytes badSignature = packed;
    // Spoils only the signature, so the rest of the container is still well formed when the error
    // is raised.
    badSignature[0] = 'X';
    const struct {
        const char* name;
        bool compress;
        Bytes value;
        Bytes file;
        const char* error;
    } cases[] = {
        {"length 0 gives an empty file", false, Hex("00 00 00 00"), {}, ""},
        {"bytes after N are ignored", false, Hex("03 00 00 00") + Text("abcdef"), Text("abc"), ""},
        {"a value shorter than N fails", false, Hex("08 00 00 00") + Text("abc"), {}, "Stream read error"},
        {"a value shorter than its length field fails", false, Hex("08 00"), {}, "Stream read error"},
        {"a negative N fails", false, Hex("FF FF FF FF") + Text("abc"), {}, "FileData: length -1 is negative"},
        {"compressed decodes the container", true, packed, Make(Shape::Runs, 40000, 8), ""},
        {"compressed with a wrong signature", true, badSignature, {}, "Wrong file type"},
    };
    for (const auto& c : cases) {
        TMemoryStream value, file;
        Load(value, c.value);
        std::string error;
        try {
            ReadFileDataValue(value, c.compress, file);
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error) << c.name;
        // The output is compared only where success is expected; for the failing rows the test
        // makes no claim about what was written.
        if (*c.error == 0) {
            EXPECT_TRUE(Content(file) == c.file) << c.name;
        }
    }
}

}  // namespace
