// Shared pieces of the archive tests: a fresh folder per test, byte builders for crafted archives,
// event recorders and a file system that fails on request.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/FileSystem.h"
#include "archive/ArchiveReader.h"
#include "archive/RestoreEngine.h"
#include "framework/AppHooks.h"
#include "framework/Streams.h"
#include "ForwardingFileSystem.h"

namespace archive_test {

// Runs every test in a new empty folder that becomes the current directory.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_;  // absolute, no trailing slash

private:
    std::string oldCwd_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);
void RemoveTree(const std::string& path);
void MakeDirs(const std::string& path);
// Every regular file below root, relative, sorted.
std::vector<std::string> FilesBelow(const std::string& root);
int32_t StampOf(const std::string& path);     // via the host file system; 0 when absent
void SetStamp(const std::string& path, int32_t stamp);
int32_t Stamp(int y, int mo, int d, int h, int mi, int s);
// Deterministic bytes that zlib cannot shrink.
std::string Noise(size_t n, uint32_t seed);
// Text that compresses well.
std::string Text(size_t n);
std::string Deflate(const std::string& content, int level = 6);

// Builds archive bytes by hand, for archives our writer would never make.
struct Raw {
    std::string bytes;
    Raw& Int(int32_t v);
    Raw& Bytes(const std::string& s) { bytes += s; return *this; }
    Raw& Name(const std::string& s) { Int(static_cast<int32_t>(s.size())); return Bytes(s); }
    Raw& Header(const std::string& title, int32_t total, int32_t count) { Name(title); Int(total); return Int(count); }
    Raw& Entry(const std::string& name, int32_t stamp) { Name(name); Int(stamp); return Marker(); }
    Raw& Marker() { return Bytes(std::string("EC2\0", 4)); }
    Raw& Stored(const std::string& content) { Int(-static_cast<int32_t>(content.size())); return Bytes(content); }
    Raw& Compressed(const std::string& content, int level = 6) {
        const std::string z = Deflate(content, level);
        Int(static_cast<int32_t>(z.size()));
        return Bytes(z);
    }
    Raw& Term() { return Int(0); }
    Raw& End() { return Int(0); }
};

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes);

// Writes DIR's files as an archive with our writer: files are (relative path, content).
struct SourceSpec {
    std::string relative;  // '/' separated
    std::string content;
    int32_t stamp;
};
std::vector<std::string> WriteArchiveOf(const std::string& archive, const std::vector<SourceSpec>& files,
                                        const std::string& prefix, const sbk::WriterOptions& options = {});

// Records what TBackupFile reports through its events and message boxes.
struct Recorder {
    struct Progress { std::string file; int percent; };
    std::vector<Progress> progress;
    std::vector<std::pair<int32_t, std::string>> errors;
    std::vector<std::string> dialogs;
    std::vector<uint16_t> disks;
    std::vector<std::string> restored;  // OnFileRestored
    std::vector<std::string> offered;   // OnRestoreFile
    void Attach(TBackupFile& b);
};

// Captures message boxes for the life of the object, answering with answer.
class DialogCapture {
public:
    explicit DialogCapture(ModalResult answer, std::vector<std::string>* texts);
    ~DialogCapture();
private:
    AppHooks saved_;
};

// The host file system with chosen faults.
class FaultyFileSystem : public ForwardingFileSystem {
public:
    std::function<bool(const std::string&)> failCreate;  // fmCreate opens of matching paths throw
    std::function<bool(const std::string&)> failFolder;  // CreateFolder of matching paths fails
    int64_t writeLimit = -1;                              // created files accept this many bytes, then refuse
    bool failStamp = false;
    std::vector<std::string> opened;                      // every path opened for writing

    bool CreateFolder(const std::string& p) override {
        if (failFolder && failFolder(p)) return false;
        return ForwardingFileSystem::CreateFolder(p);
    }
    bool SetFileStamp(TStream& f, int32_t s) override;
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override;
};

// Files and folders in memory, for loops that restore thousands of times.
class MemoryFileSystem : public FileSystem {
public:
    std::map<std::string, std::string> files;  // by path with '/' separators
    std::set<std::string> folders{"", "/"};

    static std::string Key(std::string p);
    bool FileExists(const std::string& p) override { return files.count(Key(p)) > 0; }
    bool FolderExists(const std::string& p) override { return folders.count(Key(p)) > 0; }
    bool CreateFolder(const std::string& p) override;
    bool FileStamp(const std::string&, int32_t&) override { return false; }
    bool SetFileStamp(TStream&, int32_t) override { return true; }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override;
    size_t MaxPathLength() const override { return 4095; }
};

}  // namespace archive_test
