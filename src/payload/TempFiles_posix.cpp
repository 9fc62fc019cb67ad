// The temporary folder and the few file calls the embedded-file component makes (POSIX side).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFiles.h"

// Thin wrappers over POSIX calls that keep no state between them; only CreateNewFile tells its
// caller why a call failed.
std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    // "/var/tmp/" becomes "/var/tmp", but a lone "/" stays, since stripping it would leave an
    // empty path.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

NewFile CreateNewFile(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_EXCL also refuses a folder or a dangling symbolic link, names for which FileExists
        // returns false.
        if (errno == EEXIST) return NewFile::Taken;
        why = std::strerror(errno);
        return NewFile::Failed;
    }
    ::close(fd);
    return NewFile::Created;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DeleteFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

int ClockSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_sec can reach 60 in a leap second, which wraps to 0.
    return local.tm_sec % 60;
}
