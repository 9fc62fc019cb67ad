// Streams: sizes beyond what memory can hold are refused by name, never cut down to fit size_t.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "framework/Streams.h"

namespace {
// The stream's whole state, to show that a refused request changed nothing.
struct Snapshot {
    int64_t size, position;
    std::string bytes;
    explicit Snapshot(TMemoryStream& s)
        : size(s.Size()), position(s.Position()), bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())) {}
    bool operator==(const Snapshot& o) const { return size == o.size && position == o.position && bytes == o.bytes; }
};

TMemoryStream Holding(const std::string& text, int64_t position) {
    TMemoryStream s;
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    s.SetPosition(position);
    return s;
}
}  // namespace

TEST(MemoryStreamSize, SizesNoMemoryCanHoldAreRefusedAndLeaveTheStreamAsItWas) {
    std::vector<int64_t> sizes = {INT64_MAX, INT64_MAX / 2 + 1};
    if (SIZE_MAX < UINT64_MAX) sizes.push_back(int64_t(SIZE_MAX) + 101);  // would become 100 bytes
    for (const int64_t size : sizes) {
        TMemoryStream s = Holding("content", 3);
        const Snapshot before(s);
        try {
            s.SetSize(size);
            ADD_FAILURE() << "SetSize(" << size << ") succeeded";
        } catch (const EOutOfMemory& e) {
            EXPECT_NE(e.Message().find(std::to_string(size)), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(Snapshot(s) == before) << "SetSize(" << size << ") changed the stream";
        s.SetPosition(s.Size());
        EXPECT_NO_THROW(s.WriteBuffer("!", 1)) << "the stream is still usable after SetSize(" << size << ")";
    }
    TMemoryStream s = Holding("content", 0);
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    EXPECT_EQ(s.Size(), 7);
}

TEST(MemoryStreamSize, PositionsNearTheLargestDoNotWrapRound) {
    TMemoryStream s = Holding("abc", 0);
    s.SetPosition(INT64_MAX - 1);
    EXPECT_THROW(s.WriteBuffer("wxyz", 4), EOutOfMemory);
    EXPECT_THROW(s.Seek(2, SeekOrigin::Current), EStreamError);
    EXPECT_THROW(s.Seek(INT64_MAX, SeekOrigin::End), EStreamError);
    EXPECT_EQ(s.Size(), 3);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0);
}

// Where size_t is 32-bit, a file of 4 GiB + 100 bytes would load as a block of 100 bytes if its size
// were narrowed; it must be refused, naming the file and its size. Where size_t is 64-bit no file here
// is past what a size_t holds, and loading one that merely exceeds the memory would read for hours.
TEST(MemoryStreamSize, AFileLargerThanAnyBlockIsRefusedByNameWhereSizeTIs32Bit) {
    if (SIZE_MAX >= UINT64_MAX) GTEST_SKIP() << "size_t is 64-bit here";
    char path[] = "/tmp/streams-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const int64_t size = (int64_t(1) << 32) + 100;
    const bool sparse = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    if (!sparse) {
        unlink(path);
        GTEST_SKIP() << "cannot make a sparse file of " << size << " bytes in /tmp";
    }
    TMemoryStream s = Holding("content", 2);
    const Snapshot before(s);
    try {
        s.LoadFromFile(path);
        ADD_FAILURE() << "a file of " << size << " bytes was loaded as " << s.Size();
    } catch (const EOutOfMemory& e) {
        EXPECT_NE(e.Message().find("4294967396"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(Snapshot(s) == before);
    unlink(path);
}
