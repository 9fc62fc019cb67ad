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

// stat follows symbolic links, so FileExists, FolderExists and FileStamp answer for a link's
// target, where KindOf reports the link itself.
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
        // The process's umask may take bits away from 0755. A name that already exists gives false
        // too, even when it is a folder.
        return Native(path, native) && ::mkdir(native.c_str(), 0755) == 0;
    }

    bool FileStamp(const std::string& path, int32_t& stamp) override {
        struct stat st;
        if (!StatOf(path, st) || !S_ISREG(st.st_mode)) return false;
        struct tm local;
        // localtime_r fills the caller's own struct; plain localtime would use a buffer shared
        // between threads.
        if (!localtime_r(&st.st_mtime, &local)) return false;
        // struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2
        // and is packed as 2024 and 3.
        stamp = sbk::PackStamp(sbk::DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                local.tm_min, local.tm_sec});
        return true;
    }

    bool SetFileStamp(TStream& file, int32_t stamp) override {
        // The time is set through the open file's handle, which needs a TFileStream; a stream of
        // another type gives false.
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
        // futimens takes the access time first and the modification time second.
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
            // The interface promises a different exception for creating than for opening, so the
            // mode's creation bits choose which one reports the bad name.
            if ((mode & 0xFF00) == fmCreate) throw EFCreateError("Cannot create file \"" + path + "\". Name holds a NUL");
            throw EFOpenError("Cannot open file \"" + path + "\". Name holds a NUL");
        }
        return std::make_unique<TFileStream>(native, mode);
    }

    // PATH_MAX counts the terminating NUL, which is not part of the path's characters.
    size_t MaxPathLength() const override { return PATH_MAX - 1; }

    bool RemoveFile(const std::string& path) override {
        std::string native;
        // lstat looks at the name itself, so a link to a folder does not count as a folder and is
        // unlinked, leaving its target alone.
        struct stat st;
        // unlink would take a folder's link too on some systems; a folder is never a file here.
        return Native(path, native) && ::lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
               ::unlink(native.c_str()) == 0;
    }

    bool RemoveFolder(const std::string& path) override {
        std::string native;
        // rmdir takes only an empty folder and refuses a symbolic link, even one that leads to a
        // folder.
        return Native(path, native) && ::rmdir(native.c_str()) == 0;
    }

    bool RenameFile(const std::string& from, const std::string& to) override {
        std::string a, b;
        // rename replaces an existing file in one step, but fails when the two names are on
        // different file systems.
        return Native(from, a) && Native(to, b) && ::rename(a.c_str(), b.c_str()) == 0;
    }

    Kind KindOf(const std::string& path) override {
        std::string native;
        struct stat st;
        if (!Native(path, native) || ::lstat(native.c_str(), &st) != 0) return Kind::None;
        // Whatever is neither a link nor a folder counts as File, including devices and pipes, for
        // which FileExists says false.
        return S_ISLNK(st.st_mode) ? Kind::Link : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
    }

    bool Move(const std::string& from, const std::string& to) override {
        std::string a, b;
        struct stat st;
        if (!Native(from, a) || !Native(to, b)) return false;
        // rename would replace what has the name; the link check keeps even a dangling link.
        if (::lstat(b.c_str(), &st) == 0) {
            // The lstat that found the name succeeded and so left no error behind; errno is set
            // here to give the caller a reason for the false.
            errno = EEXIST;
            return false;
        }
        return ::rename(a.c_str(), b.c_str()) == 0;
    }

    int64_t FreeBytes(const std::string& path) override {
        std::string native;
        struct statvfs st;
        if (!Native(path, native) || ::statvfs(native.c_str(), &st) != 0) return -1;
        // f_bavail counts the blocks open to ordinary users, without the reserved ones, in units
        // of f_frsize: 1000 blocks of 4096 bytes give 4096000.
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
        // Clearing comes first, so a folder that cannot be opened leaves an empty list and not the
        // caller's old names.
        names.clear();
        std::string native;
        DIR* dir = Native(path, native) ? ::opendir(native.c_str()) : nullptr;
        if (!dir) return false;
        while (const dirent* entry = ::readdir(dir)) {
            // The name is copied at once because the next readdir may overwrite the entry. It
            // stays in the host's own bytes, with no conversion to code page 1252.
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
    // POSIX cannot remove a file through its descriptor. The nearest: each folder on the way is
    // opened by descriptor relative to the last, never through a link (O_NOFOLLOW), so that the file
    // is opened and later unlinked in the folder itself, whatever is renamed or linked above it
    // meanwhile; and the name is unlinked only while it still holds the file that was opened.
    OpenedToRemove OpenToRemove(const std::string& folder, const std::string& relative) override {
        OpenedToRemove opened;
        std::string base, names;
        if (!Native(folder, base) || !Native(relative, names)) {
            opened.why = "o seu nome tem um caractere NUL";
            return opened;
        }
        std::vector<std::string> way;
        for (size_t start = 0;;) {
            const size_t end = names.find('/', start);
            way.push_back(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        const auto fail = [&](Opening result) {
            opened.result = result;
            if (result == Opening::Failed) opened.why = LastSystemError();
            return std::move(opened);
        };
        Descriptor dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0) return fail(errno == ENOENT ? Opening::Gone : Opening::Failed);
        for (size_t i = 0; i + 1 < way.size(); ++i) {
            if (way[i].empty() || way[i] == "." || way[i] == "..") return fail(Opening::Outside);
            Descriptor next(::openat(dir.fd, way[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A link there is refused by O_NOFOLLOW (ELOOP), or by O_DIRECTORY (ENOTDIR) first.
            if (next.fd < 0)
                return fail(errno == ENOENT ? Opening::Gone : errno == ELOOP || errno == ENOTDIR ? Opening::Outside
                                                                                                : Opening::Failed);
            std::swap(dir.fd, next.fd);
        }
        const std::string& name = way.back();
        if (name.empty() || name == "." || name == "..") return fail(Opening::NotPlain);
        // O_NONBLOCK: a FIFO of that name would otherwise wait here for a writer.
        Descriptor file(::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.fd < 0)
            return fail(errno == ENOENT ? Opening::Gone : errno == ELOOP || errno == ENXIO ? Opening::NotPlain
                                                                                         : Opening::Failed);
        struct stat st;
        if (::fstat(file.fd, &st) != 0) return fail(Opening::Failed);
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return fail(Opening::NotPlain);
        opened.result = Opening::Opened;
        opened.file = std::make_unique<PosixFileToRemove>(std::move(dir), std::move(file), name, st);
        return opened;
    }

private:
    struct Descriptor {
        int fd;
        explicit Descriptor(int f) : fd(f) {}
        Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    };

    class PosixFileToRemove : public FileToRemove {
    public:
        PosixFileToRemove(Descriptor folder, Descriptor file, std::string name, const struct stat& st)
            : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)), st_(st) {}

        int64_t Size() const override { return static_cast<int64_t>(st_.st_size); }

        int64_t Read(void* buffer, int64_t count) override {
            for (;;) {
                const ssize_t n = ::read(file_.fd, buffer, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
                if (n >= 0 || errno != EINTR) return n;
            }
        }

        // Between the look and the unlink the name could still be given to another file of that same
        // folder; never to one outside it, which is what matters here.
        bool Remove() override {
            struct stat now;
            if (::fstatat(folder_.fd, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) {
                errno = ESTALE;  // the name no longer holds the file that was read
                return false;
            }
            return ::unlinkat(folder_.fd, name_.c_str(), 0) == 0;
        }

        bool MoveTo(const std::string& to) override {
            std::string native = to;
            std::replace(native.begin(), native.end(), '\\', '/');
            struct stat now;
            if (::fstatat(folder_.fd, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
            if (now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) {
                errno = ESTALE;
                return false;
            }
            return ::renameat2(folder_.fd, name_.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0;
        }

    private:
        Descriptor folder_, file_;
        std::string name_;
        struct stat st_;
    };
};

}  // namespace

FileSystem& HostFileSystem() {
    // The object is built on the first call, which the language makes safe between threads, and
    // every caller gets the same one.
    static PosixFileSystem fs;
    return fs;
}

FileSystem& HostRemovalFileSystem() { return HostFileSystem(); }
FileSystem& HostUserRemovalFileSystem() { return HostFileSystem(); }

FileSystem& HostUserInstallFileSystem() { return HostFileSystem(); }
