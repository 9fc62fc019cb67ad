// e2e_record_install: leaves what a finished install leaves for its removal, through the installer's
// own functions, so that the uninstaller can be tested without the installer.
//   e2e_record_install FOLDER SHORTCUT CREATED_ABOVE [folder:NAME | NAME]...
// writes the record into FOLDER (the files NAME, with their sizes and hashes as they are now, the
// subfolders folder:NAME) and the list entry.
// Exit code 0 when both were written; 1 with the reason on standard output otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "install/InstallRecord.h"
#include "install/Sha256.h"
#include "system/UninstallEntry.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: e2e_record_install FOLDER SHORTCUT CREATED_ABOVE [folder:NAME | NAME]...\n");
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
    record.shortcut = argv[2];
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
