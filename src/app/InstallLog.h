// The log of a silent install: one line per step, appended to a file in the user's temporary folder.
#pragma once
#include <string>

class InstallLog {
public:
    // Appends to <temporary folder>\<name>.log; a log that cannot be opened is silently not written.
    explicit InstallLog(const std::string& name);
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    // One line: the local date and time, the process id, then text (code page 1252, as the window's).
    void Line(const std::string& text);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    void* file_ = nullptr;  // the open log's handle
};
