// The host file system on POSIX: archive paths' backslashes become slashes, stamps use local time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "archive/FileSystem.h"
#include "archive/ArchiveFormat.h"
#include "archive/CodePage.h"

namespace {

// A NUL inside a name would silently cut the path short; such names name nothing.
bool Native(const std::string& path, std::string& out) {
    if (path.find('\0') != std::string::npos) return false;
    out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return true;
}

bool StatOf(const std::string& path, struct stat& st) {
    std::string native;
    return Native(path, native) && ::stat(native.c_str(), &st) == 0;
}

class PosixFileSystem : public FileSystem {
public:
    bool FileExists(const std::string& path) override {
        struct stat st;
        return StatOf(path, st) && S_ISREG(st.st_mode);
    }

    bool FolderExists(const std::string& path) override {
        struct stat st;
        return StatOf(path, st) && S_ISDIR(st.st_mode);
    }

    bool CreateFolder(const std::string& path) override {
        std::string native;
        return Native(path, native) && ::mkdir(native.c_str(), 0755) == 0;
    }

    bool FileStamp(const std::string& path, int32_t& stamp) override {
        struct stat st;
        if (!StatOf(path, st) || !S_ISREG(st.st_mode)) return false;
        struct tm local;
        if (!localtime_r(&st.st_mtime, &local)) return false;
        stamp = sbk::PackStamp(sbk::DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                local.tm_min, local.tm_sec});
        return true;
    }

    bool SetFileStamp(TStream& file, int32_t stamp) override {
        auto* stream = dynamic_cast<TFileStream*>(&file);
        sbk::DosDateTime t;
        if (!stream || !sbk::UnpackStamp(stamp, t)) return false;
        struct tm local = {};
        local.tm_year = t.year - 1900;
        local.tm_mon = t.month - 1;
        local.tm_mday = t.day;
        local.tm_hour = t.hour;
        local.tm_min = t.minute;
        local.tm_sec = t.second;
        local.tm_isdst = -1;  // the zone's own rule for that date decides
        const time_t when = mktime(&local);
        if (when == static_cast<time_t>(-1)) return false;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;  // last access stays
        times[1].tv_sec = when;
        times[1].tv_nsec = 0;
        return ::futimens(static_cast<int>(stream->Handle()), times) == 0;
    }

    std::unique_ptr<TStream> Open(const std::string& path, uint32_t mode) override {
        std::string native;
        if (!Native(path, native)) {
            if ((mode & 0xFF00) == fmCreate) throw EFCreateError("Cannot create file \"" + path + "\". Name holds a NUL");
            throw EFOpenError("Cannot open file \"" + path + "\". Name holds a NUL");
        }
        return std::make_unique<TFileStream>(native, mode);
    }

    size_t MaxPathLength() const override { return PATH_MAX - 1; }

    bool RemoveFile(const std::string& path) override {
        std::string native;
        struct stat st;
        // unlink would take a folder's link too on some systems; a folder is never a file here.
        return Native(path, native) && ::lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
               ::unlink(native.c_str()) == 0;
    }

    bool RemoveFolder(const std::string& path) override {
        std::string native;
        return Native(path, native) && ::rmdir(native.c_str()) == 0;
    }

    bool RenameFile(const std::string& from, const std::string& to) override {
        std::string a, b;
        return Native(from, a) && Native(to, b) && ::rename(a.c_str(), b.c_str()) == 0;
    }

    Kind KindOf(const std::string& path) override {
        std::string native;
        struct stat st;
        if (!Native(path, native) || ::lstat(native.c_str(), &st) != 0) return Kind::None;
        return S_ISLNK(st.st_mode) ? Kind::Link : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
    }

    bool Move(const std::string& from, const std::string& to) override {
        std::string a, b;
        struct stat st;
        if (!Native(from, a) || !Native(to, b)) return false;
        // rename would replace what has the name; the link check keeps even a dangling link.
        if (::lstat(b.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(a.c_str(), b.c_str()) == 0;
    }

    int64_t FreeBytes(const std::string& path) override {
        std::string native;
        struct statvfs st;
        if (!Native(path, native) || ::statvfs(native.c_str(), &st) != 0) return -1;
        return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    }

    bool FlushVolume(const std::string& path) override {
        std::string native;
        const int fd = Native(path, native) ? ::open(native.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) return false;
        const bool flushed = ::syncfs(fd) == 0;
        ::close(fd);
        return flushed;
    }

    bool ListFolder(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        std::string native;
        DIR* dir = Native(path, native) ? ::opendir(native.c_str()) : nullptr;
        if (!dir) return false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        return true;
    }
    // Names on POSIX hosts are UTF-8.
    std::string FromArchiveName(const std::string& name) const override { return sbk::Cp1252ToUtf8(name); }

    // The mode bits play the access list: a folder whose group or others may write it may be changed by
    // them (in a sticky folder they may rename or remove only what is theirs), and an owner other than
    // this program's account or root may change its mode.
    bool OthersWhoMayChange(const std::string& path, FolderChange change, std::vector<std::string>& who) override {
        who.clear();
        std::string native;
        struct stat st;
        if (!Native(path, native) || ::lstat(native.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) who.push_back("uid " + std::to_string(st.st_uid) + " (owner)");
        const bool renamesOnlyTheirs = change == FolderChange::Names && (st.st_mode & S_ISVTX);
        if ((st.st_mode & S_IWGRP) && !renamesOnlyTheirs) who.push_back("group " + std::to_string(st.st_gid));
        if ((st.st_mode & S_IWOTH) && !renamesOnlyTheirs) who.push_back("others");
        return true;
    }

    bool CreateGuardedFolder(const std::string& path) override {
        std::string native;
        return Native(path, native) && ::mkdir(native.c_str(), 0755) == 0;
    }

    bool GuardFolder(const std::string& path) override {
        std::string native;
        if (!Native(path, native)) return false;
        const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        bool done = ::fstat(fd, &st) == 0 && (st.st_uid == ::geteuid() || ::fchown(fd, ::geteuid(), st.st_gid) == 0) &&
                    ::fchmod(fd, 0755) == 0;
        const int error = errno;
        ::close(fd);
        errno = error;
        return done;
    }
};

}  // namespace

FileSystem& HostFileSystem() {
    static PosixFileSystem fs;
    return fs;
}
