// Fuzz target: the strict archive reader on any bytes, as an install reads a payload before its restore.
//
// Every fault must be the reader's own (EBackupError naming the offset); anything else, or a memory
// fault, is a finding. An archive it reads through must agree with itself: the content a sink gets is
// the size the reader reports, in pieces of at most one block, and a listing pass (which inflates only
// each entry's last block) sees the same entries. The file list it carries is parsed too.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "framework/Streams.h"

namespace {

std::unique_ptr<TStream> StreamOf(const uint8_t* data, size_t size) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(data, static_cast<int64_t>(size));
    stream->SetPosition(0);
    return stream;
}

// The entries of one pass, or empty when the reader refused the archive.
std::vector<std::string> Pass(const uint8_t* data, size_t size, bool verifyAll) {
    std::vector<std::string> names;
    try {
        sbk::ArchiveReader reader(StreamOf(data, size), "payload");
        sbk::ArchiveReader::Entry entry;
        while (reader.Next(entry)) {
            if (!verifyAll) {
                reader.ReadContent(nullptr, false);
                names.push_back(entry.name);
                continue;
            }
            int64_t sunk = 0;
            std::string list;
            const bool isList = entry.name == sbk::kFileListName;
            const int64_t reported = reader.ReadContent(
                [&](const uint8_t* p, size_t n) {
                    if (n > static_cast<size_t>(sbk::kBlockSize)) std::abort();
                    sunk += static_cast<int64_t>(n);
                    if (isList && list.size() < (1 << 20)) list.append(reinterpret_cast<const char*>(p), n);
                },
                true);
            if (reported != sunk) std::abort();
            if (isList) {
                std::vector<sbk::FileListLine> lines;
                sbk::ParseFileList(list, lines);
            }
            names.push_back(entry.name);
        }
        names.push_back("(end)");
    } catch (const sbk::EBackupError&) {
        names.clear();
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> verified = Pass(data, size, true);
    // An archive the checking pass reads whole is listed whole, entry for entry.
    if (!verified.empty() && Pass(data, size, false) != verified) std::abort();
    return 0;
}
