// What sbk needs of the platform beyond the archive's file system: folder walks and terminals.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sbkcli {

struct FoundFile {
    std::string relative;  // below the walked folder, segments joined by '/'
    std::string path;      // the platform's path of the file
    int64_t size = 0;
};

// Every regular file below folder (links to files followed, links to folders not entered), sorted
// by relative path. Throws Exception naming the folder that cannot be read.
std::vector<FoundFile> ListFilesBelow(const std::string& folder);
bool IsFolder(const std::string& path);
// The folder's own name, from its absolute path ("" for a root).
std::string FolderName(const std::string& folder);
bool StdinIsTerminal();
bool StderrIsTerminal();

}  // namespace sbkcli
