// The embedded-file component: carries a whole file in the window resource (FileData) and hands it
// out at run time as a temporary file that it deletes again, or (KeepInMemory) as memory only.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "framework/Components.h"
#include "framework/Streams.h"
#include "payload/SolidStream.h"

class TFileSource : public TComponent {
public:
    explicit TFileSource(TComponent* owner);
    ~TFileSource() override;  // stops a write under way, then deletes a temporary file it made
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    bool Compress() const { return compress_; }
    void SetCompress(bool compress);  // True also sets Store
    bool Store() const { return store_; }
    void SetStore(bool store) { store_ = store; }
    // Keeps the embedded file in memory instead of writing it out: a plain value read from memory (the
    // program's own mapped resource) is used where it lies, a compressed one is expanded into memory.
    // No temporary file is made, so nothing another program can change stands between the resource
    // and its reader, and nothing is left behind when the program is killed.
    bool KeepInMemory() const { return keepInMemory_; }
    void SetKeepInMemory(bool keep) { keepInMemory_ = keep; }
    // With KeepInMemory, after the load: a read-only stream over the embedded file's bytes (valid while
    // the component and the memory it was read from live); null when no value was read. A solid
    // value stays as it came and each stream decodes it afresh as it is read (SolidStream.h), its
    // bytes proved as `check` says.
    std::unique_ptr<TStream> OpenData(SolidCheck check = SolidCheck::Stream) const;
    // With KeepInMemory, after the load: the bytes the value carries the file in, which the payload's
    // hash covers: the file itself, or for a solid value the whole value. Null when none was read.
    TMemoryView* Carried() const { return data_.get(); }
    bool Solid() const { return solid_; }
    // The file the component stands for while it exists, else empty. Never creates anything. A
    // temporary file being written (see ReadFileData) is named already: WaitForFile tells when it is whole.
    std::string FileName() const;
    // Stands for another file: deletes an owned temporary file first; Extension follows the name.
    void SetFileName(const std::string& name);
    const std::string& Extension() const { return extension_; }
    void SetExtension(const std::string& extension) { extension_ = extension; }
    std::string displayLabel;

    void DefineProperties(TFiler& filer) override;
    // Writes the embedded file out to a new temporary file, which the component then owns. Before it
    // returns, the name is reserved, the file opened and the value's length checked. A plain value that
    // is a TMemoryView is written from that memory later, by a thread of its own that the first
    // WaitForFile begins (the memory must outlive the component); any other value is written before
    // the call returns.
    virtual void ReadFileData(TStream& value);
    // Writes the temporary file if it is still to be written, waiting until it is whole and calling
    // meanwhile (if given) about every 20 ms while it waits; rethrows what made the writing fail.
    // Returns at once when nothing is left to write.
    void WaitForFile(const std::function<void()>& meanwhile = nullptr);
    // Fills value with the FileData of the file named by FileName; throws when it is missing.
    virtual void WriteFileData(TStream& value);
    // Stops a write under way, then deletes the owned temporary file, if any; failures are ignored.
    void DeleteTempFile();
    // Chooses and reserves (creates empty) a new file ~fs<seconds><n><Extension> in the temporary folder.
    std::string MakeTempFile();

private:
    class Writer;
    std::unique_ptr<Writer> writer_;  // the temporary file's write, until a wait has seen it end
    bool compress_ = false;
    bool store_ = false;
    bool keepInMemory_ = false;
    bool solid_ = false;  // data_ is a solid value, decoded by each OpenData
    std::unique_ptr<TMemoryView> data_;      // KeepInMemory: the embedded file's bytes
    std::unique_ptr<TMemoryStream> owned_;   // and the memory that holds them, when expanded here
    bool tempFile_ = false;
    std::string extension_;
    std::string fileName_;
};

void RegisterPayloadClasses();
