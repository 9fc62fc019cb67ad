// TExecFile: starts a program with a chosen window state and priority, optionally waiting for it.
#include "system/Execfile.h"

#include <shellapi.h>

#include <vector>

#include "framework/Application.h"
#include "system/ShellLibrary.h"
#include "system/SystemDeclarations.h"

// Starts a program with CreateProcessA and, if asked, waits for it to end. Execute turns the
// settings into startup info and flags, tries the plain command line, then with Associate set
// tries again through the associated program. Start replaces the handles in processInfo_ only
// after a success, and the waits use those handles, so they must follow it. Failures leave through
// Fail, which records the error before raising OnFail.
WORD ShowWindowOf(TWindowStyle style) {
    switch (style) {
        case wsMinimize: return SW_SHOWMINIMIZED;
        case wsMaximize: return SW_SHOWMAXIMIZED;
        case wsHide: return SW_HIDE;
        case wsMinNoActivate: return SW_SHOWMINNOACTIVE;
        case wsShowNoActivate: return SW_SHOWNA;
        default: return SW_SHOWNORMAL;
    }
}

// pcNormal has no case of its own: it shares the default with any value outside the enum, so
// Execute gets exactly one priority flag to combine with CREATE_NEW_CONSOLE.
DWORD PriorityFlagOf(TPriorityClass priority) {
    switch (priority) {
        case pcIdle: return IDLE_PRIORITY_CLASS;
        case pcHigh: return HIGH_PRIORITY_CLASS;
        case pcRealTime: return REALTIME_PRIORITY_CLASS;
        default: return NORMAL_PRIORITY_CLASS;
    }
}

const ClassInfo& TExecFile::StaticClass() {
    using P = Prop<TExecFile>;
    // Texts written through these setters pass through InString, so a CommandLine of 300
    // characters keeps its first 255.
    static const ClassInfo info = Bind(declared::ExecFile(), TComponent::StaticClass(), {
        P::BoolField<&TExecFile::Associate>("Associate"),
        P::Str("CommandLine", [](TExecFile& e) { return e.CommandLine.str(); },
               [](TExecFile& e, const std::string& v) { e.CommandLine = v; },
               [](TExecFile& e) { return !e.CommandLine.str().empty(); }),
        P::Str("Parameters", [](TExecFile& e) { return e.Parameters.str(); },
               [](TExecFile& e, const std::string& v) { e.Parameters = v; },
               [](TExecFile& e) { return !e.Parameters.str().empty(); }),
        P::EnumField<&TExecFile::Priority, pcNormal>("Priority"),
        P::BoolField<&TExecFile::Wait>("Wait"),
        P::EnumField<&TExecFile::WaitStyle, wRegular>("WaitStyle"),
        P::EnumField<&TExecFile::WindowStyle, wsNorm>("WindowStyle"),
        P::Event<&TExecFile::OnFail>("OnFail"),
    });
    return info;
}
const ClassInfo& TExecFile::Class() const { return StaticClass(); }

TExecFile::TExecFile(TComponent* owner) : TComponent(owner) {}

TExecFile::~TExecFile() { CloseProcessHandles(); }

// Closing the handles does not end the program. Zeroing the structure afterwards lets this run
// again, from Start or the destructor, without closing a handle twice.
void TExecFile::CloseProcessHandles() {
    if (processInfo_.hThread) CloseHandle(processInfo_.hThread);
    if (processInfo_.hProcess) CloseHandle(processInfo_.hProcess);
    processInfo_ = {};
}

bool TExecFile::Execute() {
    startupInfo_ = {};
    startupInfo_.cb = sizeof(startupInfo_);
    // Without STARTF_USESHOWWINDOW the system ignores wShowWindow, and WindowStyle would have no
    // effect.
    startupInfo_.dwFlags = STARTF_USESHOWWINDOW;
    startupInfo_.wShowWindow = ShowWindowOf(WindowStyle);
    const DWORD flags = PriorityFlagOf(Priority) | CREATE_NEW_CONSOLE;

    // The blank is there even for empty Parameters. Each command gets a buffer of its own size, so
    // the association fallback (program path, CommandLine, Parameters) can never overflow one.
    if (const DWORD error = Start(CommandLine.str() + " " + Parameters.str(), flags)) {
        if (!Associate) return Fail(error);
        char found[MAX_PATH] = {0};
        using FindExecutableFn = HINSTANCE(WINAPI*)(LPCSTR, LPCSTR, LPSTR);
        const auto findExecutable = ShellFunction<FindExecutableFn>("FindExecutableA");
        // FindExecutable reports success with a value above 32. The 0 used when the function is
        // not available therefore counts as a failed lookup below.
        const INT_PTR lookup =
            findExecutable ? reinterpret_cast<INT_PTR>(findExecutable(CommandLine.str().c_str(), "", found)) : 0;
        if (lookup <= 32) return Fail(GetLastError());
        associatedProgram_ = found;
        // With CommandLine "notes.txt", empty Parameters and "C:\Windows\notepad.exe" found, the
        // second attempt runs "C:\Windows\notepad.exe notes.txt ".
        if (const DWORD again = Start(associatedProgram_ + " " + CommandLine.str() + " " + Parameters.str(), flags))
            return Fail(again);
    }
    if (!Wait) return true;

    // Set before the wait, because handlers run by WaitRegular may ask Waiting() or
    // ProcessEnded().
    waiting_ = true;
    processEnded_ = false;
    if (WaitStyle == wSuspend) {
        // Blocks this thread: its windows handle no messages until the program ends.
        WaitForSingleObject(processInfo_.hProcess, INFINITE);
        processEnded_ = true;
    } else {
        WaitRegular();
    }
    waiting_ = false;
    // Also reached when a quit request cut the regular wait short; processEnded_ is then still
    // false.
    return true;
}

DWORD TExecFile::Start(const std::string& command, DWORD flags) {
    command_ = command;
    std::vector<char> buffer(command.begin(), command.end());  // CreateProcessA may write to it
    buffer.push_back('\0');
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startupInfo_,
                        &started))
        return GetLastError();
    // Done only after the new start succeeded, so a failed one leaves the previous process's
    // handles in place.
    CloseProcessHandles();
    processInfo_ = started;
    return ERROR_SUCCESS;
}

bool TExecFile::Fail(DWORD error) {
    errorCode_ = error;
    OnFail(this);
    return false;
}

// Alternates between emptying the message queue and testing the process. MWMO_INPUTAVAILABLE makes
// the sleep at the end return for input already in the queue, so a message that came after the
// queue was emptied is not slept over.
void TExecFile::WaitRegular() {
    const HANDLE process = processInfo_.hProcess;
    while (!processEnded_) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The program is ending: hand the request back to the application's loop, whose
                // exit path runs the usual clean-up.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // A zero timeout only polls. Any answer but WAIT_TIMEOUT ends the loop, a failed wait
        // included, which would otherwise repeat forever.
        if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
            processEnded_ = true;
            Application().ProcessMessages();
            break;
        }
        // Sleep until the process ends or a message comes, instead of spinning a processor.
        MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}
