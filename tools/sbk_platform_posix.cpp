// sbk's platform helpers on POSIX.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/SysUtils.h"
#include "sbk_platform.h"

namespace sbkcli {

namespace {
// Gathers the files below a folder, notes what cannot be stored, and answers small questions about
// paths and terminals through POSIX calls. WalkFolder starts Walk with an empty relative path;
// Walk calls itself for each real folder and appends to the one Listing that all levels share. A
// folder or entry that cannot be read ends the walk with an exception, while MoveIntoPlace hands
// its reason back as text. Reasons come from errno, so Reason must run before another call can
// change it.
std::string Reason() { return std::strerror(errno); }

// Appends what lies below dir; returns how many files it found there, folders below included.
size_t Walk(const std::string& dir, const std::string& relative, Listing& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) throw Exception("Cannot read folder " + dir + ": " + Reason());
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells the two apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Saved first because closedir may overwrite errno. The handle is closed before the recursion
    // below, so a deep tree does not hold one descriptor per level.
    const int readError = errno;
    ::closedir(d);
    if (readError) throw Exception("Cannot read folder " + dir + ": " + std::strerror(readError));
    size_t found = 0;
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        // lstat reports a link as a link, which keeps links to folders, and any loops they form,
        // out of the recursion.
        if (::lstat(path.c_str(), &st) != 0) throw Exception("Cannot read " + path + ": " + Reason());
        if (S_ISDIR(st.st_mode)) {
            if (Walk(path, rel, out) == 0) out.notStored.push_back(path + ": an empty folder");
            found += 1;  // counted once, so that its parent is not reported empty as well
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // Overwrites st with the target's data, so the checks and the size below are the
            // target's.
            if (::stat(path.c_str(), &st) != 0) {
                out.notStored.push_back(path + ": a link to nothing (" + Reason() + ")");
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                out.notStored.push_back(path + ": a link to a folder");
                continue;
            }
        }
        if (S_ISREG(st.st_mode)) {
            out.files.push_back(FoundFile{rel, path, static_cast<int64_t>(st.st_size)});
            ++found;
        } else {
            const char* kind = S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
            out.notStored.push_back(path + ": " + kind);
        }
    }
    return found;
}
}  // namespace

// The count is dropped: an empty top folder adds neither a file nor a note.
void WalkFolder(const std::string& folder, Listing& listing) { Walk(folder, "", listing); }

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// realpath makes "." or a link into the real absolute path; if it fails, the path is used as
// given. "/srv/data" gives "data"; "/" keeps its one slash and gives "".
std::string FolderName(const std::string& folder) {
    char resolved[PATH_MAX];
    std::string path = ::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// An inode number is unique only within its device, so both must match. A path that cannot be
// examined gives false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// rename does not work across file systems, so from must lie on the same one as to.
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& why) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = Reason();
    return false;
}

int ProcessId() { return static_cast<int>(::getpid()); }
bool StdinIsTerminal() { return ::isatty(0) == 1; }
bool StderrIsTerminal() { return ::isatty(2) == 1; }

}  // namespace sbkcli
