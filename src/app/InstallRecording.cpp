// What an install leaves so that the product can be removed again: the list of the payload's files,
// the uninstaller beside the product, its record and the entry in the system's list of programs.
#include "InstallRecording.h"

#include <windows.h>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveReader.h"
#include "archive/FileSystem.h"
#include "framework/Streams.h"
#include "install/InstallRecord.h"

PayloadContents ListPayload(const std::string& archive, const std::string& prefix) {
    PayloadContents contents;
    const std::string below = prefix + "\\";
    sbk::ArchiveReader reader(archive, HostFileSystem());
    sbk::ArchiveReader::Entry entry;
    while (reader.Next(entry)) {
        contents.contentSize += reader.ReadContent(nullptr, false);
        if (entry.name.size() > below.size() && SameWindowsPath(entry.name.substr(0, below.size()), below))
            contents.files.push_back(entry.name.substr(below.size()));
    }
    return contents;
}

void PlaceUninstaller(const std::string& folder) {
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, "UNINSTALLER", MAKEINTRESOURCEA(10));  // RT_RCDATA
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw Exception("The installer carries no uninstaller");
    const std::string target = folder + "\\" + kUninstallerFileName;
    const std::string fresh = target + ".new";
    {
        TFileStream file(fresh, fmCreate);
        file.WriteBuffer(bytes, SizeofResource(module, found));
    }
    if (!MoveFileExA(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const std::string why = LastSystemError();
        DeleteFileA(fresh.c_str());
        throw EFCreateError("Cannot create file \"" + target + "\". " + why);
    }
}
