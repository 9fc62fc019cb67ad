// What an install reads of the installer itself: the list of the payload's files, the payload's
// proof of wholeness, and the uninstaller it leaves beside the product.
#include "InstallRecording.h"

#include <windows.h>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "archive/FileSystem.h"
#include "framework/Streams.h"
#include "install/InstallRecord.h"
#include "install/Sha256.h"
#include "payload/CompressStream.h"

PayloadContents ListPayload(std::unique_ptr<TStream> archive, const std::string& prefix) {
    PayloadContents contents;
    const std::string below = prefix + "\\";
    auto add = [&](const std::string& name, int32_t stamp, int64_t size) {
        contents.contentSize += size;
        if (name.size() > below.size() && SameWindowsPath(name.substr(0, below.size()), below)) {
            contents.files.push_back(name.substr(below.size()));
            contents.stamps.push_back(stamp);
        }
    };
    sbk::ArchiveReader reader(std::move(archive), "payload");
    sbk::ArchiveReader::Entry entry;
    if (!reader.Next(entry)) return contents;
    if (entry.name != sbk::kFileListName) {
        // No index: every entry is passed over once.
        do add(entry.name, entry.stamp, reader.ReadContent(nullptr, false));
        while (reader.Next(entry));
        return contents;
    }
    // The archive's own index, checked against its entries when the payload was made: a few kilobytes
    // read instead of the whole archive, a piece at a time and each piece's whole lines at once: the
    // list of a payload of many files is never held whole beside the paths made of it.
    std::string pending;
    bool whole = true;
    reader.ReadContent([&](const uint8_t* p, size_t n) {
        if (!whole) return;
        pending.append(reinterpret_cast<const char*>(p), n);
        const size_t end = pending.rfind("\r\n");
        if (end == std::string::npos) return;
        whole = sbk::ParseFileList(pending.substr(0, end + 2),
                                   [&](sbk::FileListLine& line) { add(line.name, line.stamp, line.size); });
        pending.erase(0, end + 2);
    }, true);
    if (!whole || !pending.empty())
        throw sbk::EBackupError(sbk::BackupErrorText(sbk::BackupError::CannotReadArchive), "its file list is damaged");
    return contents;
}

namespace {
struct ResourceBytes {
    const void* data = nullptr;
    size_t size = 0;
};

ResourceBytes Resource(const char* name) {
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    return bytes ? ResourceBytes{bytes, SizeofResource(module, found)} : ResourceBytes{};
}
}  // namespace

std::vector<uint8_t> UninstallerBytes() {
    const ResourceBytes bytes = Resource("UNINSTALLER");
    if (!bytes.data) throw Exception("o instalador n\xe3o traz o desinstalador");
    TMemoryView value(bytes.data, static_cast<int64_t>(bytes.size));
    TMemoryStream program;
    try {
        ReadFileDataValue(value, true, program);
    } catch (const std::exception& e) {
        // The codec's detail is the tools' English: the installer's words go around it.
        throw Exception(std::string("o desinstalador que o instalador traz n\xe3o p\xf4" "de ser lido: ") + e.what());
    }
    return std::vector<uint8_t>(program.Memory(), program.Memory() + program.Size());
}

bool PayloadIsWhole(const void* bytes, size_t size) {
    const ResourceBytes expected = Resource("PAYLOAD_SHA256");
    return expected.data && expected.size >= 64 &&
           std::string(static_cast<const char*>(expected.data), 64) == Sha256Hex(bytes, size);
}
