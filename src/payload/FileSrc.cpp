// The embedded-file component: carries a whole file in the window resource (FileData) and hands it
// out at run time as a temporary file that it deletes again, or as memory only.
#include "FileSrc.h"

#include <atomic>
#include <chrono>
#include <exception>

#include "CompressStream.h"
#include "SolidStream.h"
#include "TempFiles.h"
#include "framework/Threads.h"

// Writes the bytes of a plain FileData value, straight from the memory that holds them, into the open
// temporary file on a thread of its own, begun by the first wait: the window need not wait for hundreds
// of megabytes to reach the disk, and the writing does not compete with the window's making (measured
// under Wine: a 100 MB payload written meanwhile delayed the window by half). The file is closed
// before the write counts as done.
class TFileSource::Writer {
public:
    Writer(const uint8_t* bytes, int64_t count, std::unique_ptr<TFileStream> file)
        : bytes_(bytes), count_(count), file_(std::move(file)) {}
    // Stops a write under way at its next piece and waits for the thread: the file may then be deleted.
    ~Writer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Begins the write if it has not begun, then waits up to timeout; true when the file is closed,
    // whole or not.
    bool WaitFor(std::chrono::milliseconds timeout) {
        if (!thread_.joinable()) thread_ = Thread([this] { Run(); });
        MutexLock lock(mutex_);
        return done_changed_.wait_for(lock, timeout, [this] { return done_; });
    }
    // After WaitFor said true: throws what made the write fail, if anything did.
    void Rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    void Run() {
        // Pieces of 1 MiB: a destroyed component waits no longer than one piece takes.
        constexpr int64_t kPiece = 1 << 20;
        try {
            for (int64_t at = 0; at < count_ && !stop_; at += kPiece)
                file_->WriteBuffer(bytes_ + at, count_ - at < kPiece ? count_ - at : kPiece);
        } catch (...) {
            error_ = std::current_exception();
        }
        file_.reset();  // closed before anyone hears that the write is over
        MutexLock lock(mutex_);
        done_ = true;
        done_changed_.notify_all();
    }

    const uint8_t* bytes_;
    int64_t count_;
    std::unique_ptr<TFileStream> file_;  // the thread's alone once it runs
    std::atomic<bool> stop_{false};
    Mutex mutex_;
    ConditionVariable done_changed_;
    bool done_ = false;
    std::exception_ptr error_;  // written by the thread before done_, read after it
    Thread thread_;
};

const ClassInfo& TFileSource::StaticClass() {
    using P = Prop<TFileSource>;
    static const ClassInfo declared{"TFileSource", &TComponent::StaticClass(), {
        Declare::Bool("Compress"), Declare::Str("DisplayLabel"), Declare::Str("Extension"), Declare::Bool("KeepInMemory"),
        Declare::Str("FileName"), Declare::Bool("Store"),
    }, {Declare::Binary("FileData")}};
    static const ClassInfo info = Bind(declared, TComponent::StaticClass(), {
        P::Bool("Compress", [](TFileSource& f) { return f.Compress(); }, [](TFileSource& f, bool v) { f.SetCompress(v); }, nullptr),
        P::StrField<&TFileSource::displayLabel>("DisplayLabel"),
        P::Str("Extension", [](TFileSource& f) { return f.Extension(); },
               [](TFileSource& f, const std::string& v) { f.SetExtension(v); },
               [](TFileSource& f) { return !f.Extension().empty(); }),
        P::Bool("KeepInMemory", [](TFileSource& f) { return f.KeepInMemory(); },
                [](TFileSource& f, bool v) { f.SetKeepInMemory(v); }, [](TFileSource& f) { return f.KeepInMemory(); }),
        P::Str("FileName", [](TFileSource& f) { return f.fileName_; },
               [](TFileSource& f, const std::string& v) { f.SetFileName(v); }, [](TFileSource& f) { return !f.Store(); }),
        P::Bool("Store", [](TFileSource& f) { return f.Store(); }, [](TFileSource& f, bool v) { f.SetStore(v); }, nullptr),
    });
    return info;
}
const ClassInfo& TFileSource::Class() const { return StaticClass(); }

TFileSource::TFileSource(TComponent* owner) : TComponent(owner) {}

TFileSource::~TFileSource() { DeleteTempFile(); }

void TFileSource::SetCompress(bool compress) {
    compress_ = compress;
    if (compress) store_ = true;
}

std::string TFileSource::FileName() const { return FileExists(fileName_) ? fileName_ : std::string(); }

void TFileSource::SetFileName(const std::string& name) {
    DeleteTempFile();
    fileName_ = name;
    tempFile_ = false;
    const size_t dot = name.rfind('.');
    const size_t sep = name.find_last_of("\\:");
    extension_ = dot != std::string::npos && (sep == std::string::npos || dot > sep) ? name.substr(dot) : std::string();
}

void TFileSource::DefineProperties(TFiler& filer) {
    TComponent::DefineProperties(filer);
    filer.DefineBinaryProperty("FileData", [this](TStream& s) { ReadFileData(s); }, [this](TStream& s) { WriteFileData(s); },
                               store_);
}

void TFileSource::DeleteTempFile() {
    writer_.reset();  // the file is closed and no longer written when it goes
    if (tempFile_) DeleteFileQuietly(fileName_);
}

std::string TFileSource::MakeTempFile() {
    const std::string folder = TempFolder();
    const std::string prefix =
        folder + (folder.find('/') != std::string::npos ? "/" : "\\") + "~fs" + std::to_string(ClockSeconds());
    // Create-new reserves the name in one step, so two installers never share a file; a name that
    // is taken, or appears between the test and the creation, moves us on to the next counter. Any
    // other refusal (a read-only, missing or full folder) would refuse every name: it ends the load.
    for (unsigned n = 0;; ++n) {
        const std::string candidate = prefix + std::to_string(n) + extension_;
        if (FileExists(candidate)) continue;
        std::string why;
        switch (CreateNewFile(candidate, why)) {
            case NewFile::Created: return candidate;
            case NewFile::Taken: break;
            case NewFile::Failed:
                throw EFCreateError("Cannot create a temporary file in \"" + folder + "\". " + why);
        }
        if (n >= 100000) throw EFCreateError("Cannot create a temporary file in \"" + folder + "\". Every name is taken");
    }
}

std::unique_ptr<TStream> TFileSource::OpenData(SolidCheck check) const {
    if (!data_) return nullptr;
    auto bytes = std::make_unique<TMemoryView>(data_->Memory(), data_->Size());
    if (solid_) return std::make_unique<TSolidReader>(std::move(bytes), check);
    return bytes;
}

void TFileSource::ReadFileData(TStream& value) {
    if (keepInMemory_) {
        data_.reset();
        owned_.reset();
        solid_ = false;
        auto* memory = dynamic_cast<TMemoryView*>(&value);
        if (memory && !compress_) {
            const int32_t length = ReadFileDataLength(value);
            data_ = std::make_unique<TMemoryView>(memory->Part(length));
            return;
        }
        // A solid file is never expanded whole: its value stays where it lies, its header checked.
        if (memory && compress_ && IsSolidValueAt(value)) {
            const int64_t at = value.Position();
            const int64_t length = ReadSolidHeader(value).ValueLength();
            value.SetPosition(at);
            data_ = std::make_unique<TMemoryView>(memory->Part(length));
            solid_ = true;
            return;
        }
        auto expanded = std::make_unique<TMemoryStream>();
        ReadFileDataValue(value, compress_, *expanded);
        data_ = std::make_unique<TMemoryView>(expanded->Memory(), expanded->Size());
        owned_ = std::move(expanded);
        return;
    }
    WaitForFile();  // a file of an earlier load is whole before this one begins
    fileName_ = MakeTempFile();
    tempFile_ = true;  // owned from here on, so a failure below still deletes it
    auto file = std::make_unique<TFileStream>(fileName_, fmOpenWrite | fmShareExclusive);
    auto* memory = dynamic_cast<TMemoryView*>(&value);
    if (compress_ || !memory) {
        ReadFileDataValue(value, compress_, *file);
        return;
    }
    // A damaged value fails the load here and now; only the bytes' writing is left for later.
    const int32_t length = ReadFileDataLength(value);
    const TMemoryView bytes = memory->Part(length);
    writer_ = std::make_unique<Writer>(bytes.Memory(), length, std::move(file));
}

void TFileSource::WaitForFile(const std::function<void()>& meanwhile) {
    if (!writer_) return;
    while (!writer_->WaitFor(std::chrono::milliseconds(20)))
        if (meanwhile) meanwhile();
    const std::unique_ptr<Writer> done = std::move(writer_);
    done->Rethrow();
}

void TFileSource::WriteFileData(TStream& value) {
    WaitForFile();
    if (!FileExists(fileName_)) throw Exception(Name() + " cannot store file: " + fileName_ + " (file is missing)");
    TFileStream file(fileName_, fmOpenRead | fmShareExclusive);
    const int64_t length = file.Size();
    if (length > INT32_MAX) throw Exception(Name() + " cannot store file: " + fileName_ + " (2 GiB or more)");
    WriteFileDataValue(file, static_cast<int32_t>(length), compress_, value);
}

void RegisterPayloadClasses() {
    RegisterComponentClass("TFileSource", Create<TFileSource>);
}
