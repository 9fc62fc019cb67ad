// TExecFile: starts a program with a chosen window state and priority, optionally waiting for it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/Components.h"

enum TWindowStyle : uint8_t { wsNorm, wsMinimize, wsMaximize, wsHide, wsMinNoActivate, wsShowNoActivate };
enum TPriorityClass : uint8_t { pcNormal, pcIdle, pcHigh, pcRealTime };
enum TWaitStyle : uint8_t { wRegular, wSuspend };

// The show-window value and the creation flag each setting stands for.
WORD ShowWindowOf(TWindowStyle style);
DWORD PriorityFlagOf(TPriorityClass priority);

// A text of at most 255 characters: assigning a longer one keeps its first 255.
class InString {
public:
    static constexpr size_t kMaxLength = 255;
    InString() = default;
    InString(const std::string& text) : text_(text.substr(0, kMaxLength)) {}  // NOLINT: assigned like a string
    InString(const char* text) : InString(std::string(text)) {}                // NOLINT
    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }  // NOLINT

private:
    std::string text_;
};

class TExecFile : public TComponent {
public:
    explicit TExecFile(TComponent* owner);
    ~TExecFile() override;  // closes the handles of the last started process
    const ClassInfo& Class() const override;
    static const ClassInfo& StaticClass();

    bool Associate = false;   // on a failed start, start the program associated with CommandLine
    InString CommandLine;     // program (quoted when it has blanks) and any leading arguments
    InString Parameters;      // appended after one blank
    TPriorityClass Priority = pcNormal;
    bool Wait = false;
    TWaitStyle WaitStyle = wRegular;
    TWindowStyle WindowStyle = wsNorm;
    TNotifyEvent OnFail;      // called on each failed start; ErrorCode is set first

    // Starts the program; with Wait, returns after it ended. True when a process was started, false
    // (after OnFail) when none could be. A quit request taken from the queue during a regular wait is
    // put back for the application's loop, and the wait ends there.
    bool Execute();

    uint32_t ErrorCode() const { return errorCode_; }
    const std::string& AssociatedProgram() const { return associatedProgram_; }
    // The command line of the last start attempted.
    const std::string& Command() const { return command_; }
    const STARTUPINFOA& StartupInfo() const { return startupInfo_; }
    // The last started process; the component keeps its handles until the next start or its end.
    const PROCESS_INFORMATION& ProcessInfo() const { return processInfo_; }
    bool Waiting() const { return waiting_; }
    bool ProcessEnded() const { return processEnded_; }

private:
    // ERROR_SUCCESS, or the system's error for the failed start.
    DWORD Start(const std::string& command, DWORD flags);
    bool Fail(DWORD error);
    void WaitRegular();
    void CloseProcessHandles();

    uint32_t errorCode_ = 0;
    std::string associatedProgram_;
    std::string command_;
    STARTUPINFOA startupInfo_ = {};
    PROCESS_INFORMATION processInfo_ = {};
    bool waiting_ = false;
    bool processEnded_ = false;
};
