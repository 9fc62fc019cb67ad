// The embedded-file component: carries a whole file in the window resource (FileData) and hands it
// out at run time as a temporary file that it deletes again.
#include "FileSrc.h"

#include "CompressStream.h"
#include "TempFiles.h"

const ClassInfo& TFileSource::StaticClass() {
    using P = Prop<TFileSource>;
    static const ClassInfo info{"TFileSource", &TComponent::StaticClass(), {
        P::Bool("Compress", [](TFileSource& f) { return f.Compress(); }, [](TFileSource& f, bool v) { f.SetCompress(v); }, nullptr),
        P::StrField("DisplayLabel", &TFileSource::displayLabel),
        P::Str("Extension", [](TFileSource& f) { return f.Extension(); },
               [](TFileSource& f, const std::string& v) { f.SetExtension(v); },
               [](TFileSource& f) { return !f.Extension().empty(); }),
        P::Str("FileName", [](TFileSource& f) { return f.fileName_; },
               [](TFileSource& f, const std::string& v) { f.SetFileName(v); }, [](TFileSource& f) { return !f.Store(); }),
        P::Bool("Store", [](TFileSource& f) { return f.Store(); }, [](TFileSource& f, bool v) { f.SetStore(v); }, nullptr),
    }, {Declare::Binary("FileData")}};
    return info;
}
const ClassInfo& TFileSource::Class() const { return StaticClass(); }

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

void TFileSource::ReadFileData(TStream& value) {
    fileName_ = MakeTempFile();
    tempFile_ = true;  // owned from here on, so a failure below still deletes it
    TFileStream file(fileName_, fmOpenWrite | fmShareExclusive);
    ReadFileDataValue(value, compress_, file);
}

void TFileSource::WriteFileData(TStream& value) {
    if (!FileExists(fileName_)) throw Exception(Name() + " cannot store file: " + fileName_ + " (file is missing)");
    TFileStream file(fileName_, fmOpenRead | fmShareExclusive);
    const int64_t length = file.Size();
    if (length > INT32_MAX) throw Exception(Name() + " cannot store file: " + fileName_ + " (2 GiB or more)");
    WriteFileDataValue(file, static_cast<int32_t>(length), compress_, value);
}

void RegisterPayloadClasses() {
    RegisterComponentClass("TFileSource", [](TComponent* owner) { return new TFileSource(owner); });
}
