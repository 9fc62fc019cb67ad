// A file system that hands every call to another one (the host's by default): the base of the test
// stand-ins, which override only the calls they change. Deriving from FileSystem itself would leave
// the calls a stand-in forgets at their defaults, which say "cannot" (a file that cannot be removed,
// a folder that cannot be listed) and so make a test pass or fail for the wrong reason.
#pragma once
#include "archive/FileSystem.h"

class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& target = HostFileSystem()) : target_(&target) {}

    bool FileExists(const std::string& p) override { return target_->FileExists(p); }
    bool FolderExists(const std::string& p) override { return target_->FolderExists(p); }
    bool CreateFolder(const std::string& p) override { return target_->CreateFolder(p); }
    bool FileStamp(const std::string& p, int32_t& s) override { return target_->FileStamp(p, s); }
    bool SetFileStamp(TStream& f, int32_t s) override { return target_->SetFileStamp(f, s); }
    std::unique_ptr<TStream> Open(const std::string& p, uint32_t mode) override { return target_->Open(p, mode); }
    size_t MaxPathLength() const override { return target_->MaxPathLength(); }
    std::string FromArchiveName(const std::string& n) const override { return target_->FromArchiveName(n); }
    bool RemoveFile(const std::string& p) override { return target_->RemoveFile(p); }
    bool RemoveFolder(const std::string& p) override { return target_->RemoveFolder(p); }
    bool RenameFile(const std::string& a, const std::string& b) override { return target_->RenameFile(a, b); }
    bool ListFolder(const std::string& p, std::vector<std::string>& n) override { return target_->ListFolder(p, n); }
    Kind KindOf(const std::string& p) override { return target_->KindOf(p); }
    bool Move(const std::string& a, const std::string& b) override { return target_->Move(a, b); }
    int64_t FreeBytes(const std::string& p) override { return target_->FreeBytes(p); }
    bool FlushVolume(const std::string& p) override { return target_->FlushVolume(p); }
    bool RemoveAtRestart(const std::string& p) override { return target_->RemoveAtRestart(p); }
    bool OthersWhoMayChange(const std::string& p, FolderChange c, std::vector<std::string>& who) override {
        return target_->OthersWhoMayChange(p, c, who);
    }
    bool CreateGuardedFolder(const std::string& p) override { return target_->CreateGuardedFolder(p); }
    bool GuardFolder(const std::string& p) override { return target_->GuardFolder(p); }
    OpenedToRemove OpenToRemove(const std::string& f, const std::string& r) override { return target_->OpenToRemove(f, r); }

protected:
    FileSystem& Target() const { return *target_; }

private:
    FileSystem* target_;
};
