// The embedded-file component: carries a whole file in the window resource (FileData) and hands it
// out at run time as a temporary file that it deletes again.
#pragma once
#include <string>

#include "framework/Components.h"

class TFileSource : public TComponent {
public:
    explicit TFileSource(TComponent* owner) : TComponent(owner) {}
    ~TFileSource() override;  // deletes a temporary file it made
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    bool Compress() const { return compress_; }
    void SetCompress(bool compress);  // True also sets Store
    bool Store() const { return store_; }
    void SetStore(bool store) { store_ = store; }
    // The file the component stands for while it exists, else empty. Never creates anything.
    std::string FileName() const;
    // Stands for another file: deletes an owned temporary file first; Extension follows the name.
    void SetFileName(const std::string& name);
    const std::string& Extension() const { return extension_; }
    void SetExtension(const std::string& extension) { extension_ = extension; }
    std::string displayLabel;

    void DefineProperties(TFiler& filer) override;
    // Writes the embedded file out to a new temporary file, which the component then owns.
    virtual void ReadFileData(TStream& value);
    // Fills value with the FileData of the file named by FileName; throws when it is missing.
    virtual void WriteFileData(TStream& value);
    // Deletes the owned temporary file, if any; failures are ignored.
    void DeleteTempFile();
    // Chooses and reserves (creates empty) a new file ~fs<seconds><n><Extension> in the temporary folder.
    std::string MakeTempFile();

private:
    bool compress_ = false;
    bool store_ = false;
    bool tempFile_ = false;
    std::string extension_;
    std::string fileName_;
};

void RegisterPayloadClasses();
