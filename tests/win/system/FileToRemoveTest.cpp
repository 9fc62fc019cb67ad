// The Windows file system's opening to remove: only a plain file of one name, nobody can write,
// rename or remove it while it is open, and the removal goes through that opening (under Wine).
#include <gtest/gtest.h>

#include <string>

#include "Support.h"
#include "archive/FileSystem.h"

using namespace testing_support;

namespace {

using Opening = FileSystem::Opening;

void Write(const std::string& path, const std::string& content) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, content.data(), DWORD(content.size()), &n, nullptr));
    CloseHandle(h);
}

TEST(FileToRemove, OpensOnlyAPlainFileOfOneName) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryA((dir / "sub").c_str(), nullptr));
    Write(dir / "sub\\a.dat", "content of a");
    Write(dir / "b.dat", "b");
    ASSERT_TRUE(CreateHardLinkA((dir / "b2.dat").c_str(), (dir / "b.dat").c_str(), nullptr));
    const struct {
        const char* relative;
        Opening expected;
    } cases[] = {
        {"sub\\a.dat", Opening::Opened}, {"sub/a.dat", Opening::Opened}, {"SUB\\A.DAT", Opening::Opened},
        {"b.dat", Opening::NotPlain},  // a second name
        {"sub", Opening::NotPlain},      {"nada.dat", Opening::Gone},    {"nada\\a.dat", Opening::Gone},
    };
    for (const auto& c : cases) {
        const FileSystem::OpenedToRemove opened = HostFileSystem().OpenToRemove(dir.path(), c.relative);
        EXPECT_EQ(opened.result, c.expected) << c.relative << ": " << opened.why;
        EXPECT_EQ(opened.file != nullptr, c.expected == Opening::Opened) << c.relative;
    }
}

TEST(FileToRemove, NobodyChangesItWhileOpenAndItGoesThroughTheOpening) {
    TempDir dir;
    const std::string path = dir / "a.dat";
    Write(path, "content of a");
    FileSystem::OpenedToRemove opened = HostFileSystem().OpenToRemove(dir.path(), "a.dat");
    ASSERT_EQ(opened.result, Opening::Opened) << opened.why;
    EXPECT_EQ(opened.file->Size(), 12);
    std::string content(32, '\0');
    content.resize(size_t(opened.file->Read(&content[0], int64_t(content.size()))));
    EXPECT_EQ(content, "content of a");
    // Another program may read it, but neither write it nor rename or remove it.
    const HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileA(path.c_str(), (dir / "moved.dat").c_str()));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(opened.file->Remove());
    EXPECT_FALSE(FileExists(path));
}

// A file another program holds without sharing deletion cannot be opened to be removed: in use.
// The running program's own file opens, but its removal is refused.
TEST(FileToRemove, AFileInUseIsToldApart) {
    TempDir dir;
    const std::string path = dir / "a.dat";
    Write(path, "a");
    const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const FileSystem::OpenedToRemove held = HostFileSystem().OpenToRemove(dir.path(), "a.dat");
    EXPECT_EQ(held.result, Opening::InUse);
    EXPECT_FALSE(held.why.empty());
    CloseHandle(holder);

    char self[MAX_PATH] = {0};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    const std::string program = self;
    const size_t cut = program.find_last_of('\\');
    FileSystem::OpenedToRemove running = HostFileSystem().OpenToRemove(program.substr(0, cut), program.substr(cut + 1));
    ASSERT_EQ(running.result, Opening::Opened) << running.why;
    EXPECT_FALSE(running.file->Remove());
    running.file.reset();
    EXPECT_TRUE(FileExists(program));
}

}  // namespace
