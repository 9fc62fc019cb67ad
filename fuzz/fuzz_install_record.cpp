// Fuzz target: any bytes as an install record, the text the uninstaller trusts to say what it may
// remove. A damaged record must end in EInstallRecordError, never a crash, a hang or another
// exception; a record that reads is written back (as version 2, when it is one) and reads the same,
// and none of its paths leaves the install folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/InstallRecord.h"

namespace {

bool Same(const InstallRecord& a, const InstallRecord& b) {
    return a.id == b.id && a.installFolder == b.installFolder && a.version == b.version &&
           a.displayName == b.displayName && a.windowTitle == b.windowTitle && a.exeName == b.exeName &&
           a.entryKey == b.entryKey && a.shortcut == b.shortcut && a.createdAbove == b.createdAbove &&
           a.folders == b.folders && a.files == b.files;
}

// A relative path that climbs out ("..", a drive, a root) is what the reader exists to refuse.
bool LeavesFolder(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos) return true;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
        if (path.compare(start, i - start, "..") == 0) return true;
        start = i + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    InstallRecord record;
    try {
        record = ParseInstallRecord(text);
    } catch (const EInstallRecordError&) {
        return 0;
    }
    if (record.createdAbove < 0 || LeavesFolder(record.exeName)) std::abort();
    for (const std::string& folder : record.folders)
        if (LeavesFolder(folder)) std::abort();
    for (const RecordedFile& file : record.files)
        if (LeavesFolder(file.path)) std::abort();
    if (record.id.empty()) return 0;  // version 1: written back only with what version 2 adds
    const std::string again = FormatInstallRecord(record);
    // Folders are written deepest first: a record in another order reads back reordered, then stays.
    const InstallRecord back = ParseInstallRecord(again);
    if (FormatInstallRecord(back) != again) std::abort();
    InstallRecord sorted = record;
    sorted.folders = DeepestFirst(sorted.folders);
    if (!Same(sorted, back)) std::abort();
    return 0;
}
