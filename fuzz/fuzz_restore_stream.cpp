// Fuzz target: any bytes handed to TBackupFile::RestoreFromStream, restored into a fresh folder.
// Must not crash or hang, and must not write a file or folder outside that folder.
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/backup.h"

namespace {

// The host file system, fenced: a write outside root is a finding.
class FencedFileSystem : public FileSystem {
public:
    std::string root;

    bool FileExists(const std::string& p) override { return HostFileSystem().FileExists(p); }
    bool FolderExists(const std::string& p) override { return HostFileSystem().FolderExists(p); }
    bool CreateFolder(const std::string& p) override {
        Check(p);
        return HostFileSystem().CreateFolder(p);
    }
    bool FileStamp(const std::string& p, int32_t& s) override { return HostFileSystem().FileStamp(p, s); }
    bool SetFileStamp(TStream& f, int32_t s) override { return HostFileSystem().SetFileStamp(f, s); }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        if ((mode & 0xFF00) == fmCreate || (mode & 3) != fmOpenRead) Check(p);
        return HostFileSystem().Open(p, mode);
    }

private:
    // Resolves the path as the POSIX side will see it (backslashes are separators) and stops the
    // run when it leaves root; a relative path, which would land in the current folder, leaves it too.
    void Check(const std::string& path) const {
        std::vector<std::string> parts;
        std::string part;
        for (size_t i = 0; i <= path.size(); ++i) {
            const char c = i < path.size() ? path[i] : '/';
            if (c != '/' && c != '\\') {
                part += c;
                continue;
            }
            if (part == "..") {
                if (parts.empty()) Escape(path);
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        }
        std::string resolved;
        for (const auto& p : parts) resolved += "/" + p;
        if (resolved.compare(0, root.size(), root) != 0 || (resolved.size() > root.size() && resolved[root.size()] != '/'))
            Escape(path);
    }
    [[noreturn]] void Escape(const std::string& path) const {
        std::fprintf(stderr, "write outside the restore folder %s: %s\n", root.c_str(), path.c_str());
        std::abort();
    }
};

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

std::string MakeBase() {
    // tmpfs when there is one: a disk makes every created and removed file slow.
    std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_restore.XXXXXX";
    if (!mkdtemp(&templ[0])) std::abort();
    return templ;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = MakeBase();
    static FencedFileSystem fs;
    fs.root = base + "/dest";

    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);

    TBackupFile backup(nullptr);
    backup.SetFileSystem(&fs);
    // The first byte picks the path rule, so both target mappings are explored.
    backup.SetRestoreFullPath(size == 0 || (data[0] & 1) == 0);
    backup.SetRestoreMode(static_cast<TRestoreMode>(size > 1 ? data[1] % 5 : 0));
    backup.OnNeedDisk.call = [](TObject*, uint16_t, bool& go) { go = false; };  // a stream has no later volume
    backup.OnError.call = [](TObject*, int32_t, const std::string&) {};
    backup.RestoreFromStream(&stream, fs.root);
    RemoveTree(fs.root);
    return 0;
}
