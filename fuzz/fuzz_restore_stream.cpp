// Fuzz target: any bytes handed to TBackupFile::RestoreFromStream, restored into a fresh folder.
// Must not crash or hang, and must not write a file or folder outside that folder, nor one that Windows
// would take for a device or a data stream.
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "ForwardingFileSystem.h"
#include "archive/RestoreEngine.h"

namespace {

// The host file system, fenced: a write outside root is a finding.
class FencedFileSystem : public ForwardingFileSystem {
public:
    std::string root;

    bool CreateFolder(const std::string& p) override {
        Check(p);
        return ForwardingFileSystem::CreateFolder(p);
    }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override {
        if ((mode & 0xFF00) == fmCreate || (mode & 3) != fmOpenRead) Check(p);
        return ForwardingFileSystem::Open(p, mode);
    }

private:
    // Resolves the path as Windows would (both slashes separate; trailing dots and blanks of a segment
    // are dropped, so "..." and ".. " climb like "..") and stops the run when it leaves root, when a
    // segment below root opens a device or a data stream, or when the path is relative (it would land
    // in the current folder).
    void Check(const std::string& path) const {
        std::vector<std::string> parts;
        std::string part;
        for (size_t i = 0; i <= path.size(); ++i) {
            const char c = i < path.size() ? path[i] : '/';
            if (c != '/' && c != '\\') {
                part += c;
                continue;
            }
            const size_t kept = part.find_last_not_of(". ");
            const std::string trimmed = kept == std::string::npos ? std::string() : part.substr(0, kept + 1);
            if (trimmed.empty() && part.compare(0, 2, "..") == 0) {
                if (parts.empty()) Escape(path, "above the root");
                parts.pop_back();
            } else if (!trimmed.empty()) {
                parts.push_back(part);
            }
            part.clear();
        }
        std::string resolved;
        for (const auto& p : parts) resolved += "/" + p;
        if (resolved.compare(0, root.size(), root) != 0 || (resolved.size() > root.size() && resolved[root.size()] != '/'))
            Escape(path, "outside the restore folder");
        for (const auto& p : std::vector<std::string>(parts.begin() + RootDepth(), parts.end())) {
            if (p.find(':') != std::string::npos) Escape(path, "a data stream");
            std::string device = p.substr(0, p.find('.'));
            while (!device.empty() && device.back() == ' ') device.pop_back();
            for (char& c : device) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            static const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
            const bool numbered = device.size() == 4 && (device.compare(0, 3, "COM") == 0 || device.compare(0, 3, "LPT") == 0) &&
                                  (std::isdigit(static_cast<unsigned char>(device[3])) || device[3] == '\xB9' ||
                                   device[3] == '\xB2' || device[3] == '\xB3');
            if (devices.count(device) || numbered) Escape(path, "a device");
        }
    }
    size_t RootDepth() const { return static_cast<size_t>(std::count(root.begin(), root.end(), '/')); }
    [[noreturn]] void Escape(const std::string& path, const char* what) const {
        std::fprintf(stderr, "write to %s (folder %s): %s\n", what, root.c_str(), path.c_str());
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
    // Every input's files go when it is done; the folder itself goes when the run ends, or each run (the
    // build's seed run among them) would leave one behind.
    static std::string made;
    made = templ;
    std::atexit([] { RemoveTree(made); });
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
