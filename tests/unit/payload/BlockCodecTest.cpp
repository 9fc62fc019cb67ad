// Tests of the block codec: exact blocks for small chunks, decoding of hand-made blocks, rejection of
// malformed ones, the fast coder against the step-by-step model on varied data, and the thorough coder
// against the fast one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "CodecTestData.h"
#include "ReferenceCodec.h"
#include "payload/BlockCodec.h"

using namespace testdata;

namespace {

// Checks the block coder and decoder as a pair: a chunk goes through Compress, the resulting block
// through Decompress, and the same bytes must come back. Both helpers lay guard bytes behind the
// output area, so an overrun fails whichever test caused it. Tables of hand-written blocks pin the
// exact format and the error texts, while generated data is compared with the slow model in
// namespace reference. The thorough coder has no expected bytes of its own: its block must be no
// longer than the fast one's and still decode to the chunk.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 32;

// Runs a coder with guard bytes after the bytes it may touch: Size + 6 for the fast one, Size + 1 for
// the thorough one.
Bytes Compress(const Bytes& chunk, BlockCoding coding = BlockCoding::Fast) {
    const size_t room = chunk.size() + (coding == BlockCoding::Fast ? 6 : 1);
    Bytes area(room + kGuardBytes, kGuard);
    const uint32_t size = uint32_t(chunk.size());
    const uint32_t length = coding == BlockCoding::Fast ? CompressBlock(chunk.data(), area.data(), size)
                                                        : CompressBlockSmallest(chunk.data(), area.data(), size);
    // The bytes before room may hold scratch data beyond the returned length, since the fast coder
    // can run a little past the chunk's size before it falls back to a stored block. Only the 32
    // bytes from room on must still be kGuard.
    for (size_t i = room; i < area.size(); ++i)
        if (area[i] != kGuard) ADD_FAILURE() << "the coder wrote byte " << i << " of a " << chunk.size() << "-byte chunk";
    // A stored block is the kind byte plus the chunk, so no result may be longer than that. For an
    // empty chunk the bound is 1.
    EXPECT_LE(length, chunk.size() + 1);
    area.resize(length);
    return area;
}

// Runs DecompressBlock into a 32783-byte area followed by guard bytes; checks the guards on every path.
struct Decoded {
    Bytes output;
    std::string error;
};
Decoded Decompress(const Bytes& block) {
    Bytes area(kBlockChunkSize + kGuardBytes, kGuard);
    Decoded result;
    try {
        // The decoder is not told how large the area is, so it has to enforce the 32783-byte limit
        // itself.
        const uint32_t n = DecompressBlock(block.data(), area.data(), uint32_t(block.size()));
        result.output.assign(area.begin(), area.begin() + n);
    } catch (const EBlockCodecError& e) {
        // The output stays empty on this path, because the assignment above is skipped when the
        // decoder throws. Tests tell success from rejection by the error being "".
        result.error = e.Message();
    }
    // This loop stands after the catch so that a rejected block is checked for overruns too, not
    // just one that decoded.
    for (size_t i = kBlockChunkSize; i < area.size(); ++i)
        if (area[i] != kGuard) ADD_FAILURE() << "DecompressBlock wrote past its area at " << i;
    return result;
}

// Neighbouring runs have different byte values, so they can't merge into one longer run: Runs('A',
// 16, 16) is 256 bytes that code as exactly 16 run items.
Bytes Runs(uint8_t first, int count, size_t length) {
    Bytes out;
    for (int i = 0; i < count; ++i) out = out + Repeat(uint8_t(first + i), length);
    return out;
}

std::string Times(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Hex of `count` run items of bytes first, first + 1, ... each with the given count field.
std::string RunItems(int first, int count, const std::string& countHex) {
    std::string out;
    // The longest item used here, such as " 00 0F EF 61", takes 12 characters and a terminator.
    // The count field is the run length minus 16, so "00 00" stands for 16 bytes and "0F EF" for
    // 4079 + 16 = 4095.
    char item[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, " 00 %s %02X", countHex.c_str(), first + i);
        out += item;
    }
    return out;
}

// ---- exact blocks ---------------------------------------------------------------------------------

struct ExactCase {
    const char* name;
    Bytes chunk;
    std::string block;  // hex
};

// A block is a kind byte, then a control word whose bits, highest first, mark the next 16 items as
// literal (0) or copy or run (1). In "40 40 00 61 00 1B" the word 4000 gives a literal, then a
// copy; 001B is offset 1 and length 11 + 3 = 14, so 1 + 14 = 15 bytes. In the last row the model
// keeps positions as int16_t, so 32768 is stored as -32768 and the distance from 32771 comes out
// as 65539, beyond the 4095 window.
const ExactCase kExactCases[] = {
    {"empty chunk is a stored block of 1", {}, "80"},
    {"1 byte is stored", Text("A"), "80 41"},
    {"2 bytes are stored", Text("AB"), "80 41 42"},
    {"3 bytes: one literal, then stored", Text("ABC"), "80 41 42 43"},
    {"15 equal bytes go through FindMatch", Repeat('a', 15), "40 40 00 61 00 1B"},
    {"16 equal bytes are a run", Repeat('a', 16), "40 80 00 00 00 00 61"},
    {"4095 equal bytes are one run", Repeat('a', 4095), "40 80 00 00 0F EF 61"},
    {"4096 equal bytes: run, then a literal", Repeat('a', 4096), "40 80 00 00 0F EF 61 61"},
    {"4111 equal bytes: two runs", Repeat('a', 4111), "40 C0 00 00 0F EF 61 00 00 00 61"},
    {"16 items: one control word", Runs('A', 16, 16), "40 FF FF" + RunItems('A', 16, "00 00")},
    {"17th item a copy: second control word 8000", Runs('A', 17, 16),
     "40 FF FF" + RunItems('A', 16, "00 00") + " 80 00" + RunItems('Q', 1, "00 00")},
    {"17th item a literal: second control word 0000", Runs('A', 16, 16) + Text("x"),
     "40 FF FF" + RunItems('A', 16, "00 00") + " 00 00 78"},
    {"compressed exactly as long as the chunk stays compressed", Text("abcdeabcde"), "40 04 00 61 62 63 64 65 00 52"},
    {"compressed one byte longer is stored", Text("abcdabcd"), "80 61 62 63 64 61 62 63 64"},
    {"a repeat below 32768 is matched", Repeat('a', 8) + Text("pqrpqr"), "40 44 00 61 00 14 70 71 72 00 30"},
    {"a repeat of a position from 32768 is not", Repeat('a', 32768) + Text("pqrpqr"),
     "40 FF 40" + Times(" 00 0F EF 61", 8) + " 61 00 14 70 71 72 70 71 72"},
};

class ExactBlock : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactBlock, CodesToTheExpectedBytesAndBack) {
    const ExactCase& c = GetParam();
    const Bytes block = Compress(c.chunk);
    // The limit of 1000 replaces ToHex's default of 64, which would cut the longer rows: 16 runs
    // and a second control word with its run make 3 + 64 + 2 + 4 = 73 bytes.
    EXPECT_EQ(ToHex(block, 1000), ToHex(Hex(c.block), 1000));
    // The model is held to the same literal bytes, so a mistake shared by the fast coder and the
    // model can't hide behind their agreement.
    EXPECT_EQ(ToHex(reference::CompressBlock(c.chunk), 1000), ToHex(Hex(c.block), 1000)) << "model disagrees";
    const Decoded back = Decompress(block);
    EXPECT_EQ(back.error, "");
    // EXPECT_TRUE on the comparison keeps a failure from dumping chunks of up to 32774 bytes; the
    // message gives just the size.
    EXPECT_TRUE(back.output == c.chunk) << "decoded " << back.output.size() << " bytes";
    // The thorough coder on the same edges (stored blocks, control words, run limits).
    const Bytes smallest = Compress(c.chunk, BlockCoding::Smallest);
    EXPECT_LE(smallest.size(), block.size());
    const Decoded smallestBack = Decompress(smallest);
    EXPECT_EQ(smallestBack.error, "");
    EXPECT_TRUE(smallestBack.output == c.chunk) << "the smallest coding decoded " << smallestBack.output.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Chunks, ExactBlock, testing::ValuesIn(kExactCases), [](const auto& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in these names and needs them
    // unique, so two rows must still differ once their other characters have become underscores.
    // The cast is there because isalnum is undefined for negative char values.
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
});

TEST(CompressBlock, IncompressibleFullChunkIsStoredIn32784Bytes) {
    const Bytes chunk = Make(Shape::Random, kBlockChunkSize, 7);
    const Bytes block = Compress(chunk);
    // This must be an ASSERT, since the lines below index the block and build a range from its
    // second byte.
    ASSERT_EQ(block.size(), kBlockMaxLength);
    EXPECT_EQ(block[0], 0x80);
    EXPECT_TRUE(Bytes(block.begin() + 1, block.end()) == chunk);
    const Decoded back = Decompress(block);
    EXPECT_EQ(back.error, "");
    EXPECT_TRUE(back.output == chunk);
}

TEST(CompressBlock, RejectsAChunkAboveTheLimit) {
    // The chunk is one byte over the limit. The area holds 32791 bytes, enough for the 32784 + 6
    // the fast coder could touch, so a coder that wrongly accepted the chunk would fail the test
    // without overrunning the buffer.
    Bytes chunk(kBlockChunkSize + 1, 0), area(kBlockChunkSize + 8, 0);
    try {
        CompressBlock(chunk.data(), area.data(), uint32_t(chunk.size()));
        FAIL() << "no error";
    } catch (const EBlockCodecError& e) {
        EXPECT_EQ(e.Message(), "Block codec: chunk of 32784 bytes exceeds 32783");
    }
    try {
        CompressBlockSmallest(chunk.data(), area.data(), uint32_t(chunk.size()));
        FAIL() << "no error from the smallest coding";
    } catch (const EBlockCodecError& e) {
        EXPECT_EQ(e.Message(), "Block codec: chunk of 32784 bytes exceeds 32783");
    }
}

TEST(HashTable, AllocationFailureIsABlockCodecError) {
    try {
        // The allocator is passed in, so a lambda returning null stands for exhausted memory
        // without having to provoke it.
        blockcodec_detail::AllocateHashTable([](std::size_t) -> void* { return nullptr; });
        FAIL() << "no error";
    } catch (const EBlockCodecError& e) {
        EXPECT_EQ(e.Message(), "Block codec : no memory for HASH table");
    }
    // The same function with the real malloc must give a usable table, and as it came from malloc
    // it is released with free.
    int16_t* table = blockcodec_detail::AllocateHashTable(std::malloc);
    EXPECT_NE(table, nullptr);
    std::free(table);
}

// ---- decoding hand-made blocks --------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string block;  // hex
    Bytes output;
};

// These blocks need not be ones the fast coder would write: it stops a run at 4095 bytes, yet 0FFF
// must decode to 4095 + 16 = 4111. A copy may reach into its own output, as in 001F, where offset
// 1 and length 15 + 3 = 18 repeat the last byte and give 19 in total.
const DecodeCase kDecodeCases[] = {
    {"stored block of length 1 is empty", "80", {}},
    {"stored bytes", "80 41 42", Text("AB")},
    {"compressed block without items is empty", "40 00 00", {}},
    {"any kind but 80 is compressed", "7F 00 00 61 62", Text("ab")},
    {"offset 1 length 18 repeats the last byte", "40 40 00 7A 00 1F", Repeat('z', 19)},
    {"offset 3 length 10 repeats a pattern", "40 10 00 61 62 63 00 37", Text("abcabcabcabca")},
    {"offset 8 length 18 overlaps itself", "40 00 80 61 62 63 64 65 66 67 68 00 8F",
     Text("abcdefgh") + Text("abcdefghabcdefghab")},
    {"run of 21", "40 80 00 00 00 05 2A", Repeat('*', 21)},
    {"longest run decodes 4111", "40 80 00 00 0F FF 2A", Repeat('*', 4111)},
    {"17th item after a second control word", "40 00 00 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 80 00 00 10",
     Text("abcdefghijklmnop") + Text("ppp")},
    {"zero flags past the last item are no items", "40 00 00 61", Text("a")},
};

class DecodeBlock : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBlock, GivesTheExpectedBytes) {
    const DecodeCase& c = GetParam();
    const Decoded got = Decompress(Hex(c.block));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(ToHex(got.output), ToHex(c.output));
    EXPECT_EQ(got.output.size(), c.output.size());
}

INSTANTIATE_TEST_SUITE_P(Blocks, DecodeBlock, testing::ValuesIn(kDecodeCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
});

// ---- malformed blocks: one row per rejection -----------------------------------------------------

struct MalformedCase {
    const char* name;
    Bytes block;
    const char* message;
};

// 7 runs of 4111 and one of 4006: exactly 32783 bytes of output in 8 items.
const std::string kFullOutput = RunItems('a', 7, "0F FF") + " 00 0F 96 61";

// kFullOutput has to stay defined above this table, because objects in one source file are
// initialised in order of definition and the rows read it. The overflow rows count on its exact
// size: 7 * 4111 + 4006 = 32783, so one more literal gives 32784 and a copy of 3 gives 32786. In
// the offset row, control word 0008 flags the 13th item, and 00D0 asks for offset 13 after just 12
// bytes of output.
const MalformedCase kMalformedCases[] = {
    {"length 0", {}, "Corrupt block: length 0 is outside 1 to 32784"},
    {"length 32785", Repeat(0x80, 32785), "Corrupt block: length 32785 is outside 1 to 32784"},
    {"compressed block shorter than its control word", Hex("40 00"),
     "Corrupt block: control word at 1 needs 2 bytes, past the block's end at 2"},
    {"second control word with no item after it", Hex("40 00 00") + Text("abcdefghijklmnop") + Hex("00 00"),
     "Corrupt block: control word and its item at 19 needs 3 bytes, past the block's end at 21"},
    {"copy item cut by the block's end", Hex("40 80 00 00"),
     "Corrupt block: copy item at 3 needs 2 bytes, past the block's end at 4"},
    {"run cut by the block's end", Hex("40 80 00 00 00 05"),
     "Corrupt block: run at 3 needs 4 bytes, past the block's end at 6"},
    {"copy offset before the start of the output", Hex("40 00 08") + Text("abcdefghijkl") + Hex("00 D0"),
     "Corrupt block: copy offset 13 reaches before the start of the output at 12"},
    {"run past 32783 bytes", Hex("40 FF 00" + RunItems('a', 8, "0F FF")),
     "Corrupt block: run of 4111 at output 28777 makes the output 32888 bytes, above 32783"},
    {"copy past 32783 bytes", Hex("40 FF 80" + kFullOutput + " 00 10"),
     "Corrupt block: copy of 3 at output 32783 makes the output 32786 bytes, above 32783"},
    {"literal past 32783 bytes", Hex("40 FF 00" + kFullOutput + " 7A"),
     "Corrupt block: literal at output 32783 makes the output 32784 bytes, above 32783"},
};

class MalformedBlock : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBlock, IsRejectedWithItsFault) {
    const MalformedCase& c = GetParam();
    const Decoded got = Decompress(c.block);
    EXPECT_EQ(got.error, c.message);
    Bytes modelOutput;
    // The model reports no reason, only false, so the message is compared for the fast decoder
    // alone. This line keeps the two agreeing on which blocks are malformed.
    EXPECT_FALSE(reference::DecompressBlock(c.block, modelOutput)) << "the model accepts it";
}

INSTANTIATE_TEST_SUITE_P(Blocks, MalformedBlock, testing::ValuesIn(kMalformedCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
});

// ---- the fast coder against the model, the thorough coder against the fast one -----------------

class AgainstModel : public testing::TestWithParam<std::tuple<Shape, size_t>> {};

// The fast coder gives the model's block; the thorough one a block never longer, and shorter wherever
// the fast coder's one probe misses matches (words, a small alphabet). Both decode to the chunk.
TEST_P(AgainstModel, SameBlockAndExactRoundTrip) {
    const Shape shape = std::get<0>(GetParam());
    const size_t size = std::get<1>(GetParam());
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string("shape ") + ShapeName(shape) + ", size " + std::to_string(size) + ", seed " +
                     std::to_string(seed));
        const Bytes chunk = Make(shape, size, seed);
        const Bytes block = Compress(chunk);
        const Bytes expected = reference::CompressBlock(chunk);
        // Sizes are compared first because the mismatch call below takes no end for the second
        // block and would read past it if that block were shorter.
        ASSERT_EQ(block.size(), expected.size());
        ASSERT_TRUE(block == expected) << "first difference at "
                                       << (std::mismatch(block.begin(), block.end(), expected.begin()).first - block.begin());
        const Bytes smallest = Compress(chunk, BlockCoding::Smallest);
        ASSERT_LE(smallest.size(), block.size());
        // Small chunks are left out because the two coders can tie: 4 bytes can't be coded in
        // fewer than 5, the stored form, as a compressed block spends 3 bytes before its first
        // item.
        if ((shape == Shape::Text || shape == Shape::FewSymbols) && size >= 4097) {
            EXPECT_LT(smallest.size(), block.size());
        }
        // Pointers avoid copying the blocks and let the failure message tell by address which
        // coding was being decoded.
        for (const Bytes* coded : {&block, &smallest}) {
            const Decoded back = Decompress(*coded);
            ASSERT_EQ(back.error, "");
            ASSERT_TRUE(back.output == chunk) << (coded == &block ? "fast" : "smallest") << " coding";
        }
    }
}

// The sizes sit on edges of the format: 17 is more than the 16 items of one control word, 4097
// exceeds the match window, and 32769 is the first size with a byte at position 32768, where a
// 16-bit signed position turns negative. Five shapes by nine sizes give 45 tests of three seeds.
INSTANTIATE_TEST_SUITE_P(Data, AgainstModel,
                         testing::Combine(testing::Values(Shape::Random, Shape::Text, Shape::FewSymbols, Shape::Runs,
                                                          Shape::FarRepeats),
                                          testing::Values(size_t(4), 17, 100, 4097, 20000, 32767, 32768, 32769,
                                                          size_t(kBlockChunkSize))),
                         [](const auto& info) {
                             std::string name = ShapeName(std::get<0>(info.param));
                             // Shape names such as "few-symbols" contain a hyphen, which
                             // GoogleTest doesn't allow in a test name.
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
