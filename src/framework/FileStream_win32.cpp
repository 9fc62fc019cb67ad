// File stream on Win32 file handles, with the requested sharing.
#include <windows.h>

#include "Streams.h"

namespace {
// Runs TFileStream on a Win32 handle that the constructor opens with the access and sharing packed
// into mode, and the destructor closes. Read and Write move the data in pieces that fit a DWORD;
// Read ends quietly on an error, while Write throws with the system's reason. SetSize works
// through Seek, because Windows cuts or extends a file at its current position.
std::string SystemMessage(DWORD code) {
    char text[512] = {0};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
    // A code the system has no text for is shown by number, as in "Error 12345".
    return n ? std::string(text) : "Error " + std::to_string(code);
}

}  // namespace

std::string LastSystemError() { return SystemMessage(GetLastError()); }

namespace {
// One place raises every fault of a system call: the tools' message names the file, and the
// system's reason travels apart from it too, for the installer's own words around it.
enum class Fault { Create, Open, Write };
[[noreturn]] void Raise(Fault fault, const char* what, const std::string& path, DWORD error) {
    const std::string reason = SystemMessage(error), message = what + ("\"" + path + "\". ") + reason;
    if (fault == Fault::Create) throw EFCreateError(message, reason);
    if (fault == Fault::Open) throw EFOpenError(message, reason);
    throw EWriteError(message, reason);
}

DWORD ShareMode(uint32_t mode) {
    switch (mode & 0xF0) {
        case fmShareExclusive: return 0;
        // The flags turn around here: denying others the right to write means sharing only
        // reading.
        case fmShareDenyWrite: return FILE_SHARE_READ;
        case fmShareDenyRead: return FILE_SHARE_WRITE;
        case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
        default: return 0;  // like the class library: no flag means exclusive
    }
}
}  // namespace

TFileStream::TFileStream(const std::string& path, uint32_t mode) : path_(path), handle_(0) {
    HANDLE h;
    if ((mode & 0xFF00) == fmCreate) {
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareMode(mode & 0xF0), nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            Raise(Fault::Create, "Cannot create file ", path, GetLastError());
    } else {
        const DWORD access = (mode & 3) == fmOpenWrite ? GENERIC_WRITE
                             : (mode & 3) == fmOpenReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                             : GENERIC_READ;
        h = CreateFileA(path.c_str(), access, ShareMode(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            Raise(Fault::Open, "Cannot open file ", path, GetLastError());
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

TFileStream::~TFileStream() {
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        // A DWORD cannot hold every 64-bit count, so a piece is at most 1 GB: 2.5 GB goes as 1, 1
        // and 0.5.
        const DWORD want = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
        DWORD got = 0;
        // A failure and the end of the file look alike to the caller: fewer bytes than asked for.
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(buffer) + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const DWORD want = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
        DWORD put = 0;
        // The system's reason ("There is not enough space on the disk") says more than a short count would.
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), static_cast<const char*>(buffer) + done, want, &put, nullptr))
            Raise(Fault::Write, "Cannot write to ", path_, GetLastError());
        if (put == 0) break;
        done += put;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    const DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, &result, method))
        throw EStreamError("Cannot seek in \"" + path_ + "\"");
    return result.QuadPart;
}

void TFileStream::SetSize(int64_t size) {
    const int64_t here = Position();
    Seek(size, SeekOrigin::Begin);
    if (!SetEndOfFile(reinterpret_cast<HANDLE>(handle_))) throw EWriteError("Cannot set the size of \"" + path_ + "\"");
    // Goes back to the old position, or to the new end if that position was cut off: from 100 with
    // a new size of 40 it becomes 40.
    Seek(here < size ? here : size, SeekOrigin::Begin);
}

void TFileStream::Flush() {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)))
        Raise(Fault::Write, "Cannot flush ", path_, GetLastError());
}
