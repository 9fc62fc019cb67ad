// e2e_record_install: leaves what a finished install leaves for its removal, through the installer's
// own functions, so that the uninstaller can be tested without the installer.
//   e2e_record_install FOLDER SHORTCUT[|TARGET] CREATED_ABOVE [folder:NAME | NAME]...
// writes the record into FOLDER (the files NAME, with their sizes and hashes as they are now, the
// subfolders folder:NAME) and the list entry; when no file SHORTCUT exists yet, it writes one there
// through the system's shell link object, leading to TARGET (by default FOLDER\Vardo_Scan.exe).
// Exit code 0 when both were written; 1 with the reason on standard output otherwise.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "install/InstallRecord.h"
#include "install/Sha256.h"
#include "system/UninstallEntry.h"

namespace {

// A shortcut as the installer's is: made and saved by the system's own shell link object.
bool WriteShortcut(const std::string& path, const std::string& target) {
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    bool saved = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH] = {0};
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        saved = SUCCEEDED(file->Save(wide, TRUE));
        file->Release();
    }
    link->Release();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: e2e_record_install FOLDER SHORTCUT[|TARGET] CREATED_ABOVE [folder:NAME | NAME]...\n");
        return 2;
    }
    const std::string folder = argv[1];
    InstallRecord record;
    record.id = "Belmo_Sistemas.Vardo_Scan";
    record.installFolder = folder;
    record.version = "1.0.0.0";
    record.displayName = "Vardo Scan";
    record.windowTitle = "vardo_scan";
    record.exeName = "Vardo_Scan.exe";
    record.entryKey = "VardoScan";
    const std::string shortcut = argv[2];
    const size_t bar = shortcut.find('|');
    record.shortcut = shortcut.substr(0, bar);
    const std::string target = bar == std::string::npos ? folder + "\\Vardo_Scan.exe" : shortcut.substr(bar + 1);
    if (!record.shortcut.empty() && GetFileAttributesA(record.shortcut.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !WriteShortcut(record.shortcut, target)) {
        std::printf("the shortcut %s cannot be written\n", record.shortcut.c_str());
        return 1;
    }
    record.createdAbove = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i) {
        if (std::strncmp(argv[i], "folder:", 7) == 0)
            record.folders.push_back(argv[i] + 7);
        else {
            std::ifstream file(folder + "\\" + argv[i], std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            record.files.push_back({argv[i], int64_t(content.size()), Sha256Hex(content.data(), content.size())});
        }
    }
    UninstallEntry entry;
    entry.key = record.entryKey;
    entry.displayName = record.displayName;
    entry.displayVersion = "1.0.0.0";
    entry.publisher = "Belmo Sistemas";
    entry.installLocation = folder;
    entry.displayIcon = folder + "\\" + record.exeName;
    entry.estimatedSizeKiB = EstimatedSizeKiB(779230);
    entry.uninstaller = folder + "\\" + kUninstallerFileName;
    try {
        WriteInstallRecord(folder, record);
        WriteUninstallEntry(entry);
    } catch (const Exception& e) {
        std::printf("%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
