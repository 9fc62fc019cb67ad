// Shared pieces of the archive tests (see archive_support.h).
#include "archive_support.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace archive_test {

// Supplies the archive tests with a scratch folder, repeatable file contents, archive bytes, event
// capture and file systems that fail or live in memory. SetUp makes the new folder the current
// directory, and the helpers that take relative paths work from there until TearDown leaves and
// deletes it. Stamps and archive writing go through the host file system. FaultyFileSystem passes
// calls on to its target and wraps created files when a write limit is set, while MemoryFileSystem
// hands out streams that work directly on the strings in its map.
void TempDirTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/archive_test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

// Goes back to the old directory before deleting the test's own. dir_ is absolute, so it still
// names the right folder after the change.
void TempDirTest::TearDown() {
    (void)!chdir(oldCwd_.c_str());
    RemoveTree(dir_);
}

void RemoveTree(const std::string& path) {
    // FTW_DEPTH visits a folder after its contents, when it is empty and can be removed. FTW_PHYS
    // does not follow links, so a link is deleted and its target left alone. A failed remove
    // returns nonzero, which ends the walk.
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use Exists to
// tell them apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool Exists(const std::string& path) {
    // stat follows links, so a link to nothing counts as absent.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
    // Creates each level in turn: for d/sub first d, then d/sub. Starting at 1 passes over the
    // slash of an absolute path, and folders that already exist are left as they are.
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0755);
}

std::vector<std::string> FilesBelow(const std::string& root) {
    // nftw takes a plain function pointer and no user data, so the callback can reach the list
    // only through statics. They are set anew on each call, and two threads must not be in here
    // together.
    static std::vector<std::string>* sink;
    static size_t skip;
    std::vector<std::string> files;
    sink = &files;
    // The extra one is the slash after root: below out, out/a becomes a. root must therefore not
    // end in a slash.
    skip = root.size() + 1;
    nftw(root.c_str(), [](const char* p, const struct stat* st, int, struct FTW*) {
        // With FTW_PHYS a link is reported as itself and not as its target, so links are left out.
        if (S_ISREG(st->st_mode)) sink->push_back(std::string(p).substr(skip));
        return 0;
    }, 16, FTW_PHYS);
    std::sort(files.begin(), files.end());
    return files;
}

int32_t StampOf(const std::string& path) {
    int32_t s = 0;
    return HostFileSystem().FileStamp(path, s) ? s : 0;
}

void SetStamp(const std::string& path, int32_t stamp) {
    TFileStream f(path, fmOpenReadWrite);
    ASSERT_TRUE(HostFileSystem().SetFileStamp(f, stamp)) << path;
}

int32_t Stamp(int y, int mo, int d, int h, int mi, int s) { return sbk::PackStamp(sbk::DosDateTime{y, mo, d, h, mi, s}); }

std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // The seed changes only the lower 32 bits, so the state can never start at zero, from which
    // these shifts would produce nothing but zeros.
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string Text(size_t n) {
    std::string s;
    // Adds whole lines until there is enough, then cuts. For n = 100, three lines of 35 bytes make
    // 105, and the last loses 5.
    for (int line = 0; s.size() < n; ++line) s += "line " + std::to_string(line) + " of some very ordinary text\r\n";
    s.resize(n);
    return s;
}

std::string Deflate(const std::string& content, int level) {
    // size goes in as the room available, enough for the worst case, and comes back as the length
    // really used, to which the buffer is then cut.
    uLongf size = compressBound(content.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(content.data()),
                        content.size(), level), Z_OK);
    out.resize(size);
    return out;
}

Raw& Raw::Int(int32_t v) {
    // Writes the low byte first. Going through unsigned gives negative numbers their two's
    // complement bytes: Stored("abc") writes -3 as FD FF FF FF.
    const uint32_t u = static_cast<uint32_t>(v);
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8 & 0xFF);
    bytes += static_cast<char>(u >> 16 & 0xFF);
    bytes += static_cast<char>(u >> 24 & 0xFF);
    return *this;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, so it is moved back for the reader to start at the
    // first byte.
    s->SetPosition(0);
    return s;
}

std::vector<std::string> WriteArchiveOf(const std::string& archive, const std::vector<SourceSpec>& files,
                                        const std::string& prefix, const sbk::WriterOptions& options) {
    std::vector<sbk::SourceFile> sources;
    for (size_t i = 0; i < files.size(); ++i) {
        // Numbered names keep the sources apart even if two specs share a relative path, and need
        // no subfolders. They are removed only after WriteArchive has returned.
        const std::string path = "src" + std::to_string(i) + ".dat";
        WriteFile(path, files[i].content);
        std::string stored = files[i].relative;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        sources.push_back(sbk::SourceFile{prefix + "\\" + stored, path, files[i].stamp,
                                          static_cast<int64_t>(files[i].content.size())});
    }
    auto names = sbk::WriteArchive(archive, sources, options, HostFileSystem());
    for (size_t i = 0; i < files.size(); ++i) std::remove(("src" + std::to_string(i) + ".dat").c_str());
    return names;
}

// The handlers hold a pointer to this recorder, so it must outlive any event from b. They only
// take notes and leave the by-reference arguments unchanged.
void Recorder::Attach(TBackupFile& b) {
    b.OnProgress.call = [this](TObject*, const std::string& f, TPercentage p, bool&) { progress.push_back({f, p}); };
    b.OnError.call = [this](TObject*, int32_t code, const std::string& text) { errors.emplace_back(code, text); };
    b.OnFileRestored.call = [this](TObject*, std::string& f, std::unique_ptr<TStream>&) { restored.push_back(f); };
}

// The hooks are copied before the message box is replaced, and the destructor puts the copy back,
// so nested captures undo in reverse order. texts may be null; otherwise it must outlive the
// capture.
DialogCapture::DialogCapture(ModalResult answer, std::vector<std::string>* texts) : saved_(Hooks()) {
    Hooks().messageDlg = [answer, texts](const std::string& text, MsgDlgType, MsgDlgButtons) {
        if (texts) texts->push_back(text);
        return answer;
    };
}

DialogCapture::~DialogCapture() { Hooks() = saved_; }

namespace {
// A file that fills up after a number of bytes, like a full disk.
class LimitedStream : public TStream {
public:
    LimitedStream(std::unique_ptr<TStream> inner, int64_t limit) : inner(std::move(inner)), left_(limit) {}
    int64_t Read(void* b, int64_t n) override { return inner->Read(b, n); }
    int64_t Write(const void* b, int64_t n) override {
        // A write that crosses the limit is cut short: with 10 bytes left, two writes of 8 store 8
        // and then 2, and later ones return 0. Bytes written twice count twice.
        const int64_t take = std::min(n, left_);
        left_ -= take;
        return take > 0 ? inner->Write(b, take) : 0;
    }
    int64_t Seek(int64_t o, SeekOrigin origin) override { return inner->Seek(o, origin); }
    void SetSize(int64_t s) override { inner->SetSize(s); }
    std::unique_ptr<TStream> inner;

private:
    int64_t left_;
};
}  // namespace

bool FaultyFileSystem::SetFileStamp(TStream& f, int32_t s) {
    if (failStamp) return false;
    // Hands over the stream that Target() opened, not the wrapper that Open put around it.
    if (auto* limited = dynamic_cast<LimitedStream*>(&f)) return Target().SetFileStamp(*limited->inner, s);
    return Target().SetFileStamp(f, s);
}

std::unique_ptr<TStream> FaultyFileSystem::Open(const std::string& p, uint32_t mode) {
    const bool creating = (mode & 0xFF00) == fmCreate;
    // Noted before the injected failure, so attempts that throw are listed too.
    if (creating || (mode & 3) != fmOpenRead) opened.push_back(p);
    if (creating && failCreate && failCreate(p)) throw EFCreateError("Cannot create file \"" + p + "\". Injected");
    auto s = Target().Open(p, mode);
    if (creating && writeLimit >= 0) return std::make_unique<LimitedStream>(std::move(s), writeLimit);
    return s;
}

std::string MemoryFileSystem::Key(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool MemoryFileSystem::CreateFolder(const std::string& p) {
    const std::string k = Key(p);
    const size_t cut = k.find_last_of('/');
    // The parent of a plain name is "" and that of /x is "/", both present from the start. A name
    // already used by a file is refused, and insert reports false for a folder that exists.
    if (files.count(k) || !folders.count(cut == std::string::npos ? "" : cut == 0 ? "/" : k.substr(0, cut))) return false;
    return folders.insert(k).second;
}

namespace {
// A stream over one string of MemoryFileSystem::files.
class StringStream : public TStream {
public:
    // Keeps a reference into the map. Adding other files leaves it valid, but erasing this one
    // while the stream is open would not.
    explicit StringStream(std::string& data) : data_(data) {}
    int64_t Read(void* b, int64_t n) override {
        // The outer max gives 0 when the position lies beyond the end.
        const int64_t take = std::max<int64_t>(0, std::min<int64_t>(n, int64_t(data_.size()) - at_));
        std::memcpy(b, data_.data() + at_, static_cast<size_t>(take));
        at_ += take;
        return take;
    }
    int64_t Write(const void* b, int64_t n) override {
        // Writing past the end grows the string, and resize fills any gap with zero bytes.
        if (int64_t(data_.size()) < at_ + n) data_.resize(static_cast<size_t>(at_ + n));
        std::memcpy(&data_[static_cast<size_t>(at_)], b, static_cast<size_t>(n));
        at_ += n;
        return n;
    }
    int64_t Seek(int64_t o, SeekOrigin origin) override {
        at_ = (origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? at_ : int64_t(data_.size())) + o;
        return at_;
    }
    void SetSize(int64_t s) override { data_.resize(static_cast<size_t>(s)); }

private:
    std::string& data_;
    int64_t at_ = 0;
};
}  // namespace

std::unique_ptr<TStream> MemoryFileSystem::Open(const std::string& p, uint32_t mode) {
    const std::string k = Key(p);
    const size_t cut = k.find_last_of('/');
    const std::string parent = cut == std::string::npos ? "" : cut == 0 ? "/" : k.substr(0, cut);
    if ((mode & 0xFF00) == fmCreate) {
        if (folders.count(k) || !folders.count(parent)) throw EFCreateError("Cannot create file \"" + p + "\"");
        // Creating an existing file empties it, and a new one gets its map entry here.
        files[k].clear();
    } else if (!files.count(k)) {
        throw EFOpenError("Cannot open file \"" + p + "\"");
    }
    return std::make_unique<StringStream>(files[k]);
}

}  // namespace archive_test
