// The log of a silent install: one line per step, appended to a file in the user's temporary folder
// or to the one /LOG= names, opened with the rights of whoever named it.
#pragma once
#include <string>

class InstallLog {
public:
    // Appends to <temporary folder>\<name>.log; a log that cannot be opened is not written.
    // The folder may be one that other users write (C:\Windows\Temp for a run as the system): a file
    // of that name that someone else made first (a link, a file with more than one name, or one owned
    // by an account that is neither this process's nor the administrators' nor the system's) is
    // never appended to, since its maker could read what is written or point it at another file; a
    // file <name>.<n>.log beside it, the first that is ours under the same rule, takes the lines instead.
    // With path (a full path, /LOG=) the lines go to that file instead, under the same rule (a file
    // beside it: <path without .log>.<n>.log); it must be a file on a disk (never a pipe or a device,
    // whose other end could act as the writer). When it cannot be opened, the default log takes the
    // lines, the first of them saying why, and FailedWhereAsked() holds.
    // Only the process the user started opens a path so, with the user's rights, or a process that was
    // started with the administrator's rights (it has those of whoever started it).
    explicit InstallLog(const std::string& name, const std::wstring& path = std::wstring());
    // The elevated copy's log: the file /LOG= named, as the process that started the copy opened it
    // (parentHandle: the handle's value there, 0 when it opened none), duplicated from that process; a
    // path the user chose is never opened here, with the administrator's rights. asked: /LOG= named
    // one. A handle that cannot be taken, or that is no file on a disk, leaves the lines to the default
    // log, the first of them saying why.
    InstallLog(const std::string& name, unsigned long long parentHandle, bool asked);
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    // One line: the local date and time, the process id, then text (code page 1252, as the window's),
    // its control characters escaped (a line break in a value never begins a line of its own).
    void Line(const std::string& text);
    // The handle of the file /LOG= named, open in this process, or null (none asked, or not opened):
    // what the elevated copy takes from this process.
    void* AskedFile() const { return asked_ && !askedFailed_ ? file_ : nullptr; }
    // Whether a line could not be written into the file /LOG= asked for: a fault of the run, where the
    // default log in the temporary folder is only a help (a full or read-only TEMP installs all the same).
    bool FailedWhereAsked() const { return asked_ && (askedFailed_ || failed_); }

private:
    // Takes file (the asked log) when it is a file on a disk; else the default log takes the lines, the
    // first of them why and the system's reason (error, or the kind of the file's).
    void Keep(void* file, unsigned long error, const std::string& name, const std::string& why);
    void OpenDefault(const std::string& name, const std::string& why);

    std::wstring path_;
    bool asked_ = false;
    bool askedFailed_ = false;  // the asked log was not opened: the lines go to the default one
    void* file_ = nullptr;      // the open log's handle
    bool failed_ = false;
};
