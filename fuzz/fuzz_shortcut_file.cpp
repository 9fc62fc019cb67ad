// Fuzz target: any bytes as the shortcut the uninstaller finds where its record says it made one, read
// by ReadShortcutFile. Its lengths and offsets come from whoever wrote the file: none may make it crash,
// read past the bytes, loop or allocate by them. The same bytes are also served by a file whose size
// lies (one byte more than it yields, as a file cut while it is read; larger than any shortcut; no
// size at all), which must end as "unreadable" or "no shortcut" without a read.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "ForwardingFileSystem.h"
#include "install/ShortcutTarget.h"

namespace {

constexpr int64_t kLargestShortcut = 1 << 20;  // the reader's own bound

// The input's bytes as a file that reports `reported` as its size, and counts what is read from it.
class TLyingStream : public TStream {
public:
    TLyingStream(const std::string& bytes, int64_t reported, int64_t& reads)
        : bytes_(bytes), reported_(reported), reads_(reads) {}
    int64_t Read(void* buffer, int64_t count) override {
        ++reads_;
        const int64_t left = int64_t(bytes_.size()) - position_;
        const int64_t n = count < left ? count : left;
        if (n <= 0) return 0;
        bytes_.copy(static_cast<char*>(buffer), size_t(n), size_t(position_));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { std::abort(); }  // a reader never writes
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        position_ = (origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : reported_) + offset;
        return position_;
    }
    int64_t Size() override { return reported_; }
    void SetSize(int64_t) override { std::abort(); }

private:
    const std::string& bytes_;
    int64_t reported_;
    int64_t& reads_;
    int64_t position_ = 0;
};

// One file, at the only path asked for; every other call would reach the host and is a finding.
class OneFileSystem : public ForwardingFileSystem {
public:
    static constexpr const char* kPath = "C:\\Users\\Public\\Desktop\\Vardo Scan.lnk";
    OneFileSystem(const std::string& bytes, int64_t reported) : bytes_(bytes), reported_(reported) {}
    int64_t reads = 0;

    Kind KindOf(const std::string& p) override {
        if (p != kPath) std::abort();
        return Kind::File;
    }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        if (p != kPath || (mode & 3) != fmOpenRead || (mode & 0xFF00) == fmCreate) std::abort();
        return std::make_unique<TLyingStream>(bytes_, reported_, reads);
    }
    bool FileExists(const std::string&) override { std::abort(); }
    bool FolderExists(const std::string&) override { std::abort(); }
    bool CreateFolder(const std::string&) override { std::abort(); }
    bool RemoveFile(const std::string&) override { std::abort(); }
    bool RemoveFolder(const std::string&) override { std::abort(); }
    bool RenameFile(const std::string&, const std::string&) override { std::abort(); }
    bool Move(const std::string&, const std::string&) override { std::abort(); }

private:
    const std::string& bytes_;
    int64_t reported_;
};

ShortcutFile Read(const std::string& bytes, int64_t reported, int64_t& reads) {
    OneFileSystem fs(bytes, reported);
    const ShortcutFile found = ReadShortcutFile(fs, OneFileSystem::kPath);
    reads = fs.reads;
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input in a buffer of its own length: a read past it is a finding for AddressSanitizer, an
    // index past it one for the library's checks.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int64_t length = int64_t(size);
    int64_t reads = 0;

    const ShortcutFile whole = Read(bytes, length, reads);
    if (length > kLargestShortcut) {
        if (whole.state != ShortcutFile::State::NotAShortcut || reads != 0) std::abort();
    } else {
        // Read whole, and judged by the same bytes as the reader of bytes alone judges them.
        if (whole.state != ShortcutFile::State::Read || whole.target != ShortcutLocalTarget(bytes)) std::abort();
    }

    if (length < kLargestShortcut && Read(bytes, length + 1, reads).state != ShortcutFile::State::Unreadable)
        std::abort();
    for (const int64_t reported : {kLargestShortcut + 1, std::numeric_limits<int64_t>::max(), int64_t(-1)}) {
        const ShortcutFile found = Read(bytes, reported, reads);
        if (found.state != ShortcutFile::State::NotAShortcut || reads != 0 || !found.target.empty()) std::abort();
    }
    return 0;
}
