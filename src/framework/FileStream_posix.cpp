// File stream on POSIX file descriptors (sharing flags have no meaning here).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Streams.h"

// Runs TFileStream on a POSIX descriptor, which the constructor opens, the other methods use and
// the destructor closes. Read and Write repeat the system call until the count is met, since one
// call may move less. Read reports an error only as a short count, while the other operations
// throw. LastSystemError reads errno, so it must be called before another call changes it.
std::string LastSystemError() { return std::strerror(errno); }

namespace {
// One system call moves at most this much, so that a 64-bit count never narrows to a smaller size_t.
constexpr int64_t kMaxTransfer = 0x40000000;
size_t Transfer(int64_t left) { return static_cast<size_t>(left < kMaxTransfer ? left : kMaxTransfer); }
}  // namespace

TFileStream::TFileStream(const std::string& path, uint32_t mode) : path_(path), handle_(-1) {
    int flags;
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        flags = O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 3) {
            case fmOpenWrite: flags = O_WRONLY; break;
            case fmOpenReadWrite: flags = O_RDWR; break;
            default: flags = O_RDONLY; break;
        }
    }
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        const std::string reason = std::strerror(errno);
        if (flags & O_CREAT) throw EFCreateError("Cannot create file \"" + path + "\". " + reason, reason);
        throw EFOpenError("Cannot open file \"" + path + "\". " + reason, reason);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFOpenError("Cannot open file \"" + path + "\". Is a directory");
    }
    handle_ = fd;
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(static_cast<int>(handle_), static_cast<char*>(buffer) + done, Transfer(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(static_cast<int>(handle_), static_cast<const char*>(buffer) + done, Transfer(count - done));
        if (n < 0 && errno == EINTR) continue;
        // The system's reason ("No space left on device") says more than a short count would.
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            throw EWriteError("Cannot write to \"" + path_ + "\". " + reason, reason);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    if (r < 0) throw EStreamError("Cannot seek in \"" + path_ + "\"");
    return r;
}

void TFileStream::SetSize(int64_t size) {
    // The file position stays where it was, even beyond a shorter end.
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
        throw EWriteError("Cannot set the size of \"" + path_ + "\"");
}

void TFileStream::Flush() {
    if (::fsync(static_cast<int>(handle_)) != 0) {
        const std::string reason = std::strerror(errno);
        throw EWriteError("Cannot flush \"" + path_ + "\". " + reason, reason);
    }
}
