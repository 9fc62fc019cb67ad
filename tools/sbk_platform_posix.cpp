// sbk's platform helpers on POSIX.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "framework/SysUtils.h"
#include "sbk_platform.h"

namespace sbkcli {

namespace {
void Walk(const std::string& dir, const std::string& relative, std::vector<FoundFile>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) throw Exception("Cannot read folder " + dir + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) throw Exception("Cannot read " + path + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) {
            Walk(path, rel, out);
            continue;
        }
        if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
        if (S_ISREG(st.st_mode)) out.push_back(FoundFile{rel, path, static_cast<int64_t>(st.st_size)});
    }
}
}  // namespace

std::vector<FoundFile> ListFilesBelow(const std::string& folder) {
    std::vector<FoundFile> files;
    Walk(folder, "", files);
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
    return files;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderName(const std::string& folder) {
    char resolved[PATH_MAX];
    std::string path = ::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool StdinIsTerminal() { return ::isatty(0) == 1; }
bool StderrIsTerminal() { return ::isatty(2) == 1; }

}  // namespace sbkcli
