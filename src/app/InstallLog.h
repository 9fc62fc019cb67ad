// The log of a silent install: one line per step, appended to a file in the user's temporary folder.
#pragma once
#include <string>

class InstallLog {
public:
    // Appends to <temporary folder>\<name>.log; a log that cannot be opened is not written (Failed()).
    // The folder may be one that other users write (C:\Windows\Temp for a run as the system): a file
    // of that name that someone else made first (a link, a file with more than one name, or one owned
    // by an account that is neither this process's nor the administrators' nor the system's) is
    // never appended to, since its maker could read what is written or point it at another file; a
    // file <name>.<n>.log beside it, the first that is ours under the same rule, takes the lines instead.
    // With path (a full path, /LOG=) the lines go to that file instead, under the same rule (a file
    // beside it: <path without .log>.<n>.log).
    explicit InstallLog(const std::string& name, const std::wstring& path = std::wstring());
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    // One line: the local date and time, the process id, then text (code page 1252, as the window's).
    void Line(const std::string& text);
    // The log file's name, wide: the temporary folder may need characters outside the code page.
    const std::wstring& Path() const { return path_; }
    // Whether a line could not be written (the file could not be opened, or a write fell short).
    bool Failed() const { return failed_; }
    // Whether a line could not be written into the file /LOG= asked for: a fault of the run, where the
    // default log in the temporary folder is only a help (a full or read-only TEMP installs all the same).
    bool FailedWhereAsked() const { return failed_ && asked_; }

private:
    std::wstring path_;
    bool asked_ = false;
    void* file_ = nullptr;  // the open log's handle
    bool failed_ = false;
};
