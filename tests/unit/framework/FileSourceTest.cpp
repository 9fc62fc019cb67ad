// The embedded-file component: FileData in and out, its temporary file, and the storing rules.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <vector>

#include "SampleComponents.h"
#include "framework/ResourceStream.h"
#include "framework/ResourceText.h"
#include "payload/CompressStream.h"
#include "payload/FileSrc.h"
#include "payload/SolidWriter.h"
#include "payload/TempFiles.h"

namespace {
std::string Hex(const std::string& bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) out += {d[c >> 4], d[c & 15]};
    return out;
}

std::string Plain(const std::string& content, int32_t length) {
    std::string v(4, '\0');
    for (int i = 0; i < 4; ++i) v[i] = static_cast<char>(static_cast<uint32_t>(length) >> (8 * i));
    return v + content;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPayloadClasses();
        char pattern[] = "/tmp/filesrc-XXXXXX";
        dir_ = mkdtemp(pattern);
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        for (const std::string& f : Files()) unlink((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
        unsetenv("TMPDIR");
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Loads a window holding one TFileSource with these settings and FileData value; fromMemory reads
    // the resource as the installer does, through a view of memory that outlives the window.
    void Load(TSampleRoot& root, const std::string& settings, const std::string& value, bool fromMemory = false) {
        const std::string text = "object R: TSampleRoot\n  object F: TFileSource\n" + settings +
                                 (value.empty() ? "" : "    FileData = {" + Hex(value) + "}\n") + "  end\nend\n";
        TMemoryStream& s = resources_.emplace_back();
        TextToResource(text, s);
        s.SetPosition(0);
        TMemoryView view(s.Memory(), s.Size());
        if (fromMemory)
            ReadComponentResource(view, root);
        else
            ReadComponentResource(s, root);
    }
    static TFileSource* Source(TSampleRoot& root) { return dynamic_cast<TFileSource*>(root.FindComponent("F")); }

    std::string dir_;
    std::list<TMemoryStream> resources_;  // declared after nothing that reads them: they outlive the roots
};

const char kPlain[] = "    Compress = False\n    Extension = '.SBK'\n    Store = True\n";
}  // namespace

TEST_F(FileSourceTest, LoadingWritesThePayloadToAnOwnedTemporaryFile) {
    std::string name;
    {
        TSampleRoot root;
        Load(root, kPlain, Plain("archive bytes", 13) + "ignored tail");
        TFileSource* f = Source(root);
        name = f->FileName();
        EXPECT_EQ(ReadAll(name), "archive bytes");
        const std::string base = name.substr(dir_.size() + 1);
        EXPECT_EQ(base.rfind("~fs", 0), 0u) << base;
        EXPECT_EQ(base.substr(base.size() - 4), ".SBK");
    }
    EXPECT_FALSE(FileExists(name));  // destroyed with the window
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileSourceTest, TwoLoadsInOneSecondTakeCountersZeroAndOne) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int second = ClockSeconds();
        TSampleRoot a, b;
        Load(a, kPlain, Plain("", 0));
        Load(b, kPlain, Plain("", 0));
        if (ClockSeconds() != second) continue;  // the clock moved on between the loads: try again
        const std::string prefix = dir_ + "/~fs" + std::to_string(second);
        EXPECT_EQ(Source(a)->FileName(), prefix + "0.SBK");
        EXPECT_EQ(Source(b)->FileName(), prefix + "1.SBK");
        EXPECT_EQ(ReadAll(Source(a)->FileName()), "");  // a length of 0 gives an empty file
        return;
    }
    FAIL() << "the clock never stood still long enough";
}

TEST_F(FileSourceTest, ATakenNameMovesOnToTheNextCounter) {
    TSampleRoot root;
    Load(root, kPlain, Plain("x", 1));
    TFileSource* f = Source(root);
    // Whatever exists is never taken over: the reservation creates the file new or moves on.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int second = ClockSeconds();
        const std::string prefix = dir_ + "/~fs" + std::to_string(second);
        for (int n = 0; n < 3; ++n) std::ofstream(prefix + std::to_string(n) + ".SBK") << "other installer";
        const std::string made = f->MakeTempFile();
        if (ClockSeconds() != second) continue;
        EXPECT_EQ(made, prefix + "3.SBK");
        EXPECT_EQ(ReadAll(prefix + "0.SBK"), "other installer");
        f->SetExtension("SBK");  // appended as it is, without a dot
        EXPECT_EQ(f->MakeTempFile(), prefix + "0SBK");
        return;
    }
    FAIL() << "the clock never stood still long enough";
}

// Only a taken name moves on to the next counter: a folder that refuses every name ends the load at
// once, naming the folder and the system's reason.
TEST_F(FileSourceTest, AnUnusableTemporaryFolderFailsAtOnce) {
    std::ofstream(dir_ + "/afile") << "not a folder";
    const std::pair<std::string, const char*> cases[] = {
        {dir_ + "/missing", "No such file or directory"},
        {dir_ + "/afile", "Not a directory"},
    };
    for (const auto& c : cases) {
        setenv("TMPDIR", c.first.c_str(), 1);
        TFileSource f(nullptr);
        f.SetExtension(".SBK");
        try {
            f.MakeTempFile();
            ADD_FAILURE() << c.first << ": a temporary file was made";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create a temporary file in \"" + c.first + "\". " + c.second);
        }
    }
    setenv("TMPDIR", dir_.c_str(), 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"afile"});
}

TEST_F(FileSourceTest, BadFileDataFailsTheLoadAndLeavesNoFileBehind) {
    const struct {
        const char* settings;
        std::string value;
        const char* message;
    } cases[] = {
        {kPlain, Plain("abc", 10), "Stream read error"},
        {kPlain, std::string("\x05\x00", 2), "Stream read error"},
        {"    Compress = True\n    Extension = '.SBK'\n    Store = True\n", "PMCS11" + std::string(4, '\0'), "Wrong file type"},
    };
    for (const auto& c : cases) for (bool fromMemory : {false, true}) {
        {
            TSampleRoot root;
            try {
                Load(root, c.settings, c.value, fromMemory);
                ADD_FAILURE() << "loaded " << Hex(c.value);
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
                EXPECT_NE(e.Message().find("F.FileData"), std::string::npos) << e.Message();
            }
        }
        EXPECT_TRUE(Files().empty()) << "left " << (Files().empty() ? "" : Files()[0]);
    }
}

TEST_F(FileSourceTest, StoreFalseKeepsOnlyThePath) {
    const std::string outside = dir_ + "/payload.bin";
    std::ofstream(outside) << "outside";
    TSampleRoot root;
    Load(root, "    Compress = False\n    FileName = '" + outside + "'\n    Store = False\n", "");
    TFileSource* f = Source(root);
    EXPECT_EQ(f->FileName(), outside);
    EXPECT_EQ(f->Extension(), ".bin");
    EXPECT_EQ(Files().size(), 1u);  // nothing written to the temporary folder
    TMemoryStream saved;
    WriteComponentResource(saved, root);
    saved.SetPosition(0);
    const std::string text = ResourceToText(saved);
    EXPECT_NE(text.find("FileName = '" + outside + "'"), std::string::npos) << text;
    EXPECT_EQ(text.find("FileData"), std::string::npos) << text;
    unlink(outside.c_str());
    EXPECT_EQ(f->FileName(), "");  // gone: empty, and reading creates nothing
    EXPECT_EQ(f->FileName(), "");
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileSourceTest, SettingsFollowTheirRules) {
    TSampleRoot root;
    Load(root, kPlain, Plain("abc", 3));
    TFileSource* f = Source(root);
    const std::string temp = f->FileName();
    f->SetStore(false);
    f->SetCompress(true);
    EXPECT_TRUE(f->Store());
    f->SetStore(false);
    EXPECT_TRUE(f->Compress());
    f->SetFileName("C:\\dir.x\\name");  // writing the name deletes the owned file; no extension here
    EXPECT_FALSE(FileExists(temp));
    EXPECT_EQ(f->Extension(), "");
    f->SetFileName(dir_ + "/missing.sbk");
    f->SetStore(true);
    TMemoryStream value;
    try {
        f->WriteFileData(value);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "F cannot store file: " + dir_ + "/missing.sbk (file is missing)");
    }
}

TEST_F(FileSourceTest, SavingAfterALoadCarriesTheBytesOver) {
    for (bool compress : {false, true}) {
        std::string content(70000, 'a');
        for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i);
        TMemoryStream value;
        {
            TMemoryStream file;
            file.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
            file.SetPosition(0);
            WriteFileDataValue(file, static_cast<int32_t>(content.size()), compress, value);
        }
        const std::string settings = std::string("    Compress = ") + (compress ? "True" : "False") + "\n    Extension = '.SBK'\n    Store = True\n";
        TSampleRoot root;
        Load(root, settings, std::string(reinterpret_cast<const char*>(value.Memory()), static_cast<size_t>(value.Size())));
        EXPECT_EQ(ReadAll(Source(root)->FileName()), content);
        TMemoryStream again;
        Source(root)->WriteFileData(again);
        EXPECT_EQ(again.Size(), value.Size());
        EXPECT_EQ(0, std::memcmp(again.Memory(), value.Memory(), static_cast<size_t>(value.Size())));
    }
}

// Kept in memory, the payload never touches the disk: plain from memory it is read where it lies,
// plain from a stream or compressed it is expanded into memory; OpenData hands out its bytes.
TEST_F(FileSourceTest, KeptInMemoryNoFileIsMadeAndTheBytesAreHandedOut) {
    std::string content(70000, 'a');
    for (size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i);
    for (bool compress : {false, true}) {
        for (bool fromMemory : {false, true}) {
            TMemoryStream value;
            {
                TMemoryStream file;
                file.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
                file.SetPosition(0);
                WriteFileDataValue(file, static_cast<int32_t>(content.size()), compress, value);
            }
            const std::string settings = std::string("    Compress = ") + (compress ? "True" : "False") +
                                         "\n    Extension = '.SBK'\n    KeepInMemory = True\n    Store = True\n";
            TSampleRoot root;
            Load(root, settings, std::string(reinterpret_cast<const char*>(value.Memory()), size_t(value.Size())),
                 fromMemory);
            TFileSource* f = Source(root);
            EXPECT_TRUE(Files().empty()) << "compress " << compress << ", from memory " << fromMemory;
            EXPECT_EQ(f->FileName(), "");
            const std::unique_ptr<TStream> data = f->OpenData();
            ASSERT_NE(data, nullptr);
            std::string read(size_t(data->Size()), '\0');
            data->ReadBuffer(read.data(), data->Size());
            EXPECT_EQ(read, content) << "compress " << compress << ", from memory " << fromMemory;
        }
    }
}

// A solid value kept in memory stays as it came, never expanded whole: each OpenData decodes it afresh,
// and what the component says it carries (what the payload's hash covers) is the whole value. Loaded
// to a temporary file, it is decoded into it.
TEST_F(FileSourceTest, ASolidValueIsDecodedAsItIsRead) {
    std::string content(600000, 'a');
    for (size_t i = 0; i < content.size(); i += 5) content[i] = static_cast<char>(i >> 3);
    TMemoryStream value;
    {
        TMemoryView file(content.data(), static_cast<int64_t>(content.size()));
        WriteSolidValue(file, static_cast<int32_t>(content.size()), value);
    }
    const std::string bytes(reinterpret_cast<const char*>(value.Memory()), size_t(value.Size()));
    for (bool keep : {true, false}) {
        TSampleRoot root;
        Load(root, std::string("    Compress = True\n    Extension = '.SBK'\n") + (keep ? "    KeepInMemory = True\n" : "") +
                       "    Store = True\n", bytes, true);
        TFileSource* f = Source(root);
        if (!keep) {
            EXPECT_EQ(ReadAll(f->FileName()), content);
            continue;
        }
        EXPECT_TRUE(Files().empty());
        EXPECT_TRUE(f->Solid());
        ASSERT_NE(f->Carried(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->Carried()->Memory()), size_t(f->Carried()->Size())), bytes);
        for (int twice = 0; twice < 2; ++twice) {
            const std::unique_ptr<TStream> data = f->OpenData();
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(data->Size(), int64_t(content.size()));
            std::string read(content.size(), '\0');
            data->ReadBuffer(read.data(), data->Size());
            EXPECT_EQ(read, content) << "stream " << twice;
        }
    }
}

namespace {
// Several of the writer's pieces, and a last one cut short.
std::string BigContent() {
    std::string content((3 << 20) + 12345, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 2654435761u >> 13);
    return content;
}
}  // namespace

// From memory, the load reserves the name and returns; the file is written afterwards, and whole once
// WaitForFile returns. A second wait, and a save, find it done.
TEST_F(FileSourceTest, FromMemoryTheFileIsWholeOnceTheWaitReturns) {
    const std::string content = BigContent();
    std::string name;
    {
        TSampleRoot root;
        Load(root, kPlain, Plain(content, static_cast<int32_t>(content.size())) + "tail", true);
        TFileSource* f = Source(root);
        name = f->FileName();
        EXPECT_EQ(name.rfind(dir_ + "/~fs", 0), 0u) << name;  // named at load
        f->WaitForFile();
        EXPECT_EQ(ReadAll(name), content);
        f->WaitForFile();
        TMemoryStream again;
        f->WriteFileData(again);
        EXPECT_EQ(again.Size(), static_cast<int64_t>(4 + content.size()));
    }
    EXPECT_FALSE(FileExists(name));
    EXPECT_TRUE(Files().empty());
}

// A write that the system refuses after the load has returned comes out of the wait, with the system's
// reason; the file still goes with the component.
TEST_F(FileSourceTest, AFailedWriteComesOutOfTheWait) {
    const std::string content = BigContent();
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    {
        TSampleRoot root;
        Load(root, kPlain, Plain(content, static_cast<int32_t>(content.size())), true);
        try {
            Source(root)->WaitForFile();
        } catch (const EWriteError& e) {
            message = e.Message();
        }
        setrlimit(RLIMIT_FSIZE, &before);
        Source(root)->WaitForFile();  // reported once: the write is over
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(message.find(strerror(EFBIG)), std::string::npos) << "message: " << message;
    EXPECT_TRUE(Files().empty());
}

// Destroying the window before the file is written, or while it is (a wait left by an exception from
// its meanwhile), stops the writer before the file is deleted: nothing is left behind.
TEST_F(FileSourceTest, DestroyedBeforeOrDuringTheWriteLeavesNoFile) {
    const std::string content(16 << 20, 'x');
    for (bool begun : {false, true}) {
        {
            TSampleRoot root;
            Load(root, kPlain, Plain(content, static_cast<int32_t>(content.size())), true);
            EXPECT_EQ(Files().size(), 1u);
            // The window closed while the file is written (when writing outlasts the first 20 ms).
            if (begun) try {
                    Source(root)->WaitForFile([] { throw Exception("closed"); });
                } catch (const Exception&) {
                }
        }
        EXPECT_TRUE(Files().empty()) << "left " << (Files().empty() ? "" : Files()[0]);
    }
}
