// Byte streams: the abstract stream, a memory stream and a file stream (portable interface).
#pragma once
#include <cstdint>
#include <string>

#include "SysUtils.h"

enum class SeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns how many were written. A file stream throws EWriteError with
    // the system's reason when the system refuses the write.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position. Positions past the end are allowed.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size) = 0;
    // Puts what was written on the disk before returning, so that a power cut cannot take it once a
    // rename or another step that depends on it has been made; throws EWriteError when the system
    // cannot. A stream in memory has nothing to put there.
    virtual void Flush() {}

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }

    // Reads exactly count bytes or throws EReadError ("Stream read error").
    void ReadBuffer(void* buffer, int64_t count);
    // Writes exactly count bytes or throws EWriteError ("Stream write error").
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies exactly count bytes from source's position; throws EReadError when source runs short.
    void CopyFrom(TStream& source, int64_t count);

    int32_t ReadInt32();  // little-endian
    void WriteInt32(int32_t value);
};

// A stream over one growing block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    TMemoryStream(TMemoryStream&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_), position_(other.position_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = other.position_ = 0;
    }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t size) override;

    uint8_t* Memory() { return data_; }
    const uint8_t* Memory() const { return data_; }
    void Clear();
    // Replaces the content with the whole of the named file; position 0.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);

private:
    void Reserve(int64_t capacity);
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

// A read-only stream over memory that someone else owns and keeps alive for as long as the stream and
// anything that took a part of it (Part) are used: nothing is copied. Writing and resizing throw
// EWriteError / EStreamError.
class TMemoryView : public TStream {
public:
    TMemoryView(const void* data, int64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t size) override;

    const uint8_t* Memory() const { return data_; }
    // A view of the count bytes at the position, which moves past them; throws EReadError ("Stream read
    // error") when fewer are left.
    TMemoryView Part(int64_t count);

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// Open modes and sharing of TFileStream; a mode is one of the first four, or'ed with one sharing flag.
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,  // create, or empty an existing file; read and write access
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
};

// A stream on a file of the file system. Windows honours the sharing flags; POSIX has none.
class TFileStream : public TStream {
public:
    // Throws EFCreateError or EFOpenError naming the file and the system's reason.
    TFileStream(const std::string& path, uint32_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;
    void Flush() override;

    const std::string& FileName() const { return path_; }
    // The system's handle: a file descriptor on POSIX, a HANDLE on Windows.
    intptr_t Handle() const { return handle_; }

private:
    std::string path_;
    intptr_t handle_;
};
