// What sbk needs of the platform beyond the archive's file system: folder walks, renames, terminals.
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

struct Listing {
    std::vector<FoundFile> files;
    std::vector<std::string> notStored;  // "path: why" for what an archive has no place for
};

// Adds every regular file below folder (links to files followed, links to folders not entered), and
// everything else found there that an archive cannot hold: empty folders, links to folders, broken
// links, FIFOs, sockets, devices. Throws Exception naming the folder that cannot be read.
void WalkFolder(const std::string& folder, Listing& listing);
bool IsFolder(const std::string& path);
// The folder's own name, from its absolute path ("" for a root).
std::string FolderName(const std::string& folder);
// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);
// Puts from in the place of to, replacing what is there in one step; false with the reason in why.
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& why);
int ProcessId();
bool StdinIsTerminal();
bool StderrIsTerminal();

}  // namespace sbkcli
