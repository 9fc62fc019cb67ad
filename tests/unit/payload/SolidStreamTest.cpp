// Tests of the solid form: the writer against the streaming reader, damage anywhere, a failing source.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include <lzma.h>

#include "../../support/ForwardingFileSystem.h"
#include "CodecTestData.h"
#include "payload/CompressStream.h"
#include "payload/SolidStream.h"
#include "payload/SolidWriter.h"

using namespace testdata;

namespace {

Bytes SolidValue(const Bytes& file, const SolidOptions& options = SolidOptions()) {
    TMemoryView source(file.data(), int64_t(file.size()));
    TMemoryStream value;
    WriteSolidValue(source, int32_t(file.size()), value, options);
    return Bytes(value.Memory(), value.Memory() + value.Size());
}

// Reads the value's file through the reader in pieces of `step` bytes; `error` gets the message the
// reading ended with ("" when none).
Bytes ReadAll(TStream& value, std::string& error, int64_t step = 100000) {
    Bytes out;
    error.clear();
    try {
        TSolidReader reader(value);
        Bytes piece(static_cast<size_t>(step));
        for (int64_t n; (n = reader.Read(piece.data(), step)) > 0;) out.insert(out.end(), piece.begin(), piece.begin() + n);
    } catch (const EReadError& e) {
        error = e.Message();
    }
    return out;
}

Bytes ReadAll(const Bytes& value, std::string& error, int64_t step = 100000) {
    TMemoryView view(value.data(), int64_t(value.size()));
    return ReadAll(view, error, step);
}

// Program-like bytes: an "MZ" header, then calls (E8) and jumps (E9) to a few targets among other
// code, which the x86 filter turns into repeats.
Bytes ProgramLike(size_t size, uint64_t seed) {
    Rng rng(seed);
    Bytes out = Text("MZ");
    while (out.size() < size) {
        if (rng.Below(4) == 0) {
            out.push_back(rng.Below(2) ? 0xE8 : 0xE9);
            const uint32_t target = 0x1000 + 64 * rng.Below(40) - uint32_t(out.size());
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(target >> (8 * i)));
        } else {
            static const uint8_t ops[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x5D, 0xC3, 0x83, 0xEC};
            out.push_back(ops[rng.Below(sizeof ops)]);
        }
    }
    out.resize(size);
    return out;
}

struct RoundTrip {
    const char* name;
    Bytes file;
    SolidOptions options;
};

TEST(SolidStream, RoundTripsEveryKindOfFile) {
    SolidOptions x86;
    x86.x86 = true;
    SolidOptions smallDictionary;  // a file five times the dictionary, its repeats beyond it
    smallDictionary.dictionary = 64 * 1024;
    smallDictionary.preset = 1;
    const Bytes far = Make(Shape::FarRepeats, 320 * 1024, 7);
    const RoundTrip cases[] = {
        {"empty", {}, {}},
        {"one byte", {0x5A}, {}},
        {"stored (incompressible)", Make(Shape::Random, 300 * 1000, 3), {}},
        {"text across pieces", Make(Shape::Text, 1024 * 1024 + 17, 4), {}},
        {"program, x86 filter", ProgramLike(200 * 1000, 5), x86},
        {"program, no filter", ProgramLike(200 * 1000, 5), {}},
        {"larger than the dictionary", far, smallDictionary},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes value = SolidValue(c.file, c.options);
        ASSERT_TRUE(IsSolidValue(value.data(), int64_t(value.size())));
        for (const int64_t step : {int64_t(1) << 20, int64_t(4097)}) {
            std::string error;
            EXPECT_EQ(ReadAll(value, error, step), c.file) << "step " << step;
            EXPECT_EQ(error, "");
        }
        TMemoryView view(value.data(), int64_t(value.size()));
        TSolidReader reader(view);
        EXPECT_EQ(reader.Size(), int64_t(c.file.size()));
        EXPECT_EQ(reader.ValueLength(), int64_t(value.size()));
    }
    // The filter is what a program's size gains from, and the bytes decoded are the same either way.
    EXPECT_LT(SolidValue(ProgramLike(200 * 1000, 5), x86).size(), SolidValue(ProgramLike(200 * 1000, 5)).size());
}

TEST(SolidStream, ProgramsAreToldByTheirHeaders) {
    Bytes elf = Hex("7F454C46 02010100 00000000 00000000 0300 3E00");
    Bytes arm = elf;
    arm[18] = 0xB7;  // AArch64
    const struct {
        const char* name;
        Bytes head;
        bool program;
    } cases[] = {{"PE", Text("MZ\x90"), true},         {"ELF x86-64", elf, true},
                 {"ELF AArch64", arm, false},          {"ELF cut short", Bytes(elf.begin(), elf.begin() + 19), false},
                 {"text", Text("MZ is a word"), true}, {"plain text", Text("hello"), false},
                 {"nothing", {}, false}};
    for (const auto& c : cases) EXPECT_EQ(LooksLikeProgram(c.head.data(), int64_t(c.head.size())), c.program) << c.name;
}

TEST(SolidStream, FileDataValueReadsEitherCompressedForm) {
    const Bytes file = Make(Shape::Text, 70000, 11);
    const Bytes solid = SolidValue(file);
    TMemoryView value(solid.data(), int64_t(solid.size()));
    TMemoryStream out;
    ReadFileDataValue(value, true, out);
    EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.Size()), file);
    EXPECT_EQ(value.Position(), int64_t(solid.size()));
}

TEST(SolidStream, SeeksForwardAndStopsMidway) {
    const Bytes file = Make(Shape::Text, 900 * 1000, 12);
    const Bytes value = SolidValue(file);
    TMemoryView view(value.data(), int64_t(value.size()));
    {
        TSolidReader reader(view);
        EXPECT_EQ(reader.Seek(600 * 1000, SeekOrigin::Begin), 600 * 1000);
        uint8_t b[3];
        ASSERT_EQ(reader.Read(b, 3), 3);
        EXPECT_EQ(Bytes(b, b + 3), Bytes(file.begin() + 600 * 1000, file.begin() + 600 * 1000 + 3));
        EXPECT_THROW(reader.Seek(10, SeekOrigin::Begin), EStreamError);
    }  // destroyed with most of the stream undecoded: the decoder stops and is waited for
}

// Every single byte of the value changed, and every prefix of it: none gives the file's last byte,
// each ends with the reader's own error.
TEST(SolidStream, DamageAnywhereIsFoundBeforeTheLastByte) {
    const Bytes file = Make(Shape::Text, 3000, 13);
    const Bytes value = SolidValue(file);
    for (size_t at = 0; at < value.size(); ++at) {
        for (const uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            Bytes damaged = value;
            damaged[at] ^= flip;
            std::string error;
            const Bytes out = ReadAll(damaged, error);
            EXPECT_LT(out.size(), file.size()) << "byte " << at << " ^ " << int(flip);
            EXPECT_NE(error.find("Solid payload: "), std::string::npos) << "byte " << at << ": " << error;
        }
    }
    for (size_t keep = 0; keep < value.size(); ++keep) {
        std::string error;
        const Bytes out = ReadAll(Bytes(value.begin(), value.begin() + keep), error);
        EXPECT_LT(out.size(), file.size()) << "prefix " << keep;
        EXPECT_NE(error, "") << "prefix " << keep;
    }
}

// Damage far into a stream larger than the reader's pieces: the fault is named with where it lies,
// and the file's end is never reached.
TEST(SolidStream, DamageDeepInALargeStreamNamesWhereItLies) {
    const Bytes file = Make(Shape::Text, 2 * 1024 * 1024, 14);
    const Bytes value = SolidValue(file);
    const struct {
        const char* where;
        size_t at;
    } places[] = {{"a tenth in", value.size() / 10}, {"the middle", value.size() / 2}, {"its check", value.size() - 40}};
    for (const auto& p : places) {
        Bytes damaged = value;
        damaged[p.at] ^= 0x10;
        std::string error;
        const Bytes out = ReadAll(damaged, error);
        EXPECT_LT(out.size(), file.size()) << p.where;
        EXPECT_NE(error.find("value byte "), std::string::npos) << p.where << ": " << error;
    }
}

// The check's four bytes lie before the index, whose size the stream's footer gives. Damaged there
// alone, the value is refused by its own check and read whole when its carrier proves it instead;
// damage to the data is found either way.
TEST(SolidStream, TheCarriersProofTakesTheCheckOnlyAndNothingElse) {
    const Bytes file = Make(Shape::Text, 600 * 1000, 16);
    const Bytes value = SolidValue(file);
    const size_t footer = value.size() - 12;
    const size_t index = footer - 4 * (1 + size_t(value[footer + 4] | value[footer + 5] << 8 | value[footer + 6] << 16));
    const auto read = [](const Bytes& v, SolidCheck check, std::string& error) {
        TMemoryView view(v.data(), int64_t(v.size()));
        error.clear();
        try {
            TSolidReader reader(view, check);
            Bytes out(size_t(reader.Size()));
            out.resize(size_t(reader.Read(out.data(), reader.Size())));
            return out;
        } catch (const ESolidError& e) {
            error = e.Message();
            return Bytes();
        }
    };
    std::string error;
    EXPECT_EQ(read(value, SolidCheck::Carrier, error), file);
    EXPECT_EQ(error, "");
    Bytes badCheck = value;
    badCheck[index - 2] ^= 0x04;
    EXPECT_LT(read(badCheck, SolidCheck::Stream, error).size(), file.size());
    EXPECT_NE(error.find("damaged data"), std::string::npos) << error;
    EXPECT_EQ(read(badCheck, SolidCheck::Carrier, error), file);
    EXPECT_EQ(error, "");
    for (const size_t at : {value.size() / 2, index + 1, footer + 2}) {  // the data, the index, the footer
        Bytes damaged = value;
        damaged[at] ^= 0x10;
        EXPECT_LT(read(damaged, SolidCheck::Carrier, error).size(), file.size()) << "byte " << at;
        EXPECT_NE(error.find("Solid payload: "), std::string::npos) << "byte " << at << ": " << error;
    }
}

TEST(SolidStream, HeaderFaultsAreRefusedBeforeDecoding) {
    const Bytes file = Make(Shape::Text, 5000, 15);
    const Bytes value = SolidValue(file);
    const auto with = [&](size_t at, int32_t number) {
        Bytes v = value;
        for (int i = 0; i < 4; ++i) v.at(at + i) = uint8_t(uint32_t(number) >> (8 * i));
        return v;
    };
    const int32_t n = int32_t(file.size()), l = int32_t(value.size() - kSolidHeaderSize);
    const struct {
        const char* name;
        Bytes value;
        const char* fault;
    } cases[] = {
        {"wrong signature", Text("PMCS10") + Bytes(value.begin() + 6, value.end()), "no \"PMXZ10\" signature"},
        {"negative file length", with(6, -1), "out of range"},
        {"stream too short to be one", with(10, 31), "out of range"},
        {"stream longer than the value", with(10, l + 1), "bytes after its header, not the"},
        {"file one byte longer", with(6, n + 1), "ends after"},
        {"file one byte shorter", with(6, n - 1), "holds more than"},
        {"stream one byte shorter", with(10, l - 1), "value byte"},
    };
    for (const auto& c : cases) {
        std::string error;
        const Bytes out = ReadAll(c.value, error);
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
        EXPECT_LT(out.size(), size_t(n - 1)) << c.name;
    }
}

// A stream that asks the decoder for a dictionary beyond the limit is refused whatever it holds. The
// writer never makes one for a small file (it asks no more dictionary than the file), so the hostile
// value is coded here by liblzma itself.
TEST(SolidStream, StreamAskingTooMuchMemoryIsRefused) {
    const Bytes file = Text("small");
    lzma_options_lzma lzma2;
    ASSERT_FALSE(lzma_lzma_preset(&lzma2, 0));
    lzma2.dict_size = 64u << 20;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes xz(1024);
    size_t xzSize = 0;
    ASSERT_EQ(lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC32, nullptr, file.data(),
                                        file.size(), xz.data(), &xzSize, xz.size()),
              LZMA_OK);
    TMemoryStream value;
    value.WriteBuffer(kSolidSignature, sizeof kSolidSignature);
    value.WriteInt32(int32_t(file.size()));
    value.WriteInt32(int32_t(xzSize));
    value.WriteBuffer(xz.data(), int64_t(xzSize));
    std::string error;
    ReadAll(Bytes(value.Memory(), value.Memory() + value.Size()), error);
    EXPECT_NE(error.find("MiB of memory, over the 40 MiB allowed"), std::string::npos) << error;
}

// A small file's stream asks its decoder for about its own size, not the whole dictionary: the
// uninstaller a solid template carries is decoded beside the payload's decoder.
TEST(SolidStream, ASmallFilesStreamAsksForLittleMemory) {
    const Bytes file = ProgramLike(100 * 1000, 3);
    const Bytes value = SolidValue(file);
    lzma_stream stream = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_stream_decoder(&stream, 1u << 20, 0), LZMA_OK);  // 1 MiB of memory at most
    Bytes out(file.size());
    stream.next_in = value.data() + kSolidHeaderSize;
    stream.avail_in = value.size() - size_t(kSolidHeaderSize);
    stream.next_out = out.data();
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    lzma_end(&stream);
    EXPECT_EQ(out, file);
}

// The value read from a file whose reads fail part way: the failure reaches the reader's caller as a
// read error naming it, never as a short file taken for a whole one.
class FailingReads : public ForwardingFileSystem {
public:
    int64_t failAfter = -1;  // bytes a file opened for reading gives before its reads fail

    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        return std::make_unique<Stream>(ForwardingFileSystem::Open(p, mode), failAfter);
    }

private:
    class Stream : public TStream {
    public:
        Stream(std::unique_ptr<TStream> inner, int64_t left) : inner_(std::move(inner)), left_(left) {}
        int64_t Read(void* buffer, int64_t count) override {
            if (left_ >= 0 && count > left_) {
                if (left_ == 0) throw EReadError("Read error: Input/output error (injected)");
                count = left_;
            }
            const int64_t n = inner_->Read(buffer, count);
            if (left_ >= 0) left_ -= n;
            return n;
        }
        int64_t Write(const void* b, int64_t c) override { return inner_->Write(b, c); }
        int64_t Seek(int64_t o, SeekOrigin s) override { return inner_->Seek(o, s); }
        int64_t Size() override { return inner_->Size(); }
        void SetSize(int64_t s) override { inner_->SetSize(s); }

    private:
        std::unique_ptr<TStream> inner_;
        int64_t left_;
    };
};

TEST(SolidStream, ReadFailuresOfTheSourceReachTheReader) {
    const Bytes file = Make(Shape::Random, 600 * 1000, 16);  // incompressible: the value is as large
    const Bytes value = SolidValue(file);
    char path[] = "/tmp/solid_value_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, value.data(), value.size()), ssize_t(value.size()));
    close(fd);
    FailingReads fs;
    for (const int64_t after : {int64_t(0), int64_t(10), int64_t(kSolidHeaderSize + 5), int64_t(65536 * 3 + 7),
                                int64_t(value.size() - 1), int64_t(-1)}) {
        fs.failAfter = after;
        std::unique_ptr<TStream> source = fs.Open(path, fmOpenRead);
        std::string error;
        const Bytes out = ReadAll(*source, error, 65536);
        if (after < 0) {
            EXPECT_EQ(out, file);
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_LT(out.size(), file.size()) << "after " << after;
        EXPECT_NE(error.find(after > 0 && after < kSolidHeaderSize ? "signature" : "injected"), std::string::npos)
            << "after " << after << ": " << error;
    }
    std::remove(path);
}

}  // namespace
