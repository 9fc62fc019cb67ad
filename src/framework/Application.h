// The application object: message loop, pending-message processing, the request to end and the
// default exception report (Win32).
#pragma once
#include <windows.h>

#include <exception>
#include <functional>
#include <string>

#include "Components.h"

class TApplication;
// The one application object of the process, made on first use.
TApplication& Application();

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Installs the hooks of the portable core and initialises COM on this thread.
    void Initialize();
    // Undoes what Initialize and Run set up: ends COM on this thread (once for the one Initialize)
    // and destroys the application window. The program's entry calls it when the main window is gone;
    // the object itself lives until the process ends.
    void Finalize();
    // Runs the message loop until Terminate is asked for; returns the exit code.
    int Run();
    // Asks the loop to end (posted: takes effect when the loop next takes a message).
    void Terminate();
    // Whether Terminate was asked for (the loop may not have taken the request yet).
    bool TerminateRequested() const { return terminateRequested_; }
    // Handles every pending message once, then returns; inside a PaintOnly scope it does no more than
    // ProcessPaintMessages.
    void ProcessMessages();
    // Repaints what needs it and shows the system that the program is alive, so that it never calls the
    // window "not responding"; no other message is handled, so no timer, click or key of the program
    // runs. Cheap to call very often: it looks at the queue at most every 50 ms.
    void ProcessPaintMessages();
    // While one lives, ProcessMessages only paints: for a long operation that processes messages in its
    // middle (the restore engine, after every block) but must not run the program's own handlers there.
    class PaintOnly {
    public:
        PaintOnly() { ++Application().paintOnly_; }
        ~PaintOnly() { --Application().paintOnly_; }
        PaintOnly(const PaintOnly&) = delete;
        PaintOnly& operator=(const PaintOnly&) = delete;
    };
    // The default exception report: an error box with the exception's text; the program goes on.
    void HandleException(TObject* sender, const std::exception& error);
    // A plain message box with an OK button.
    void ShowMessage(const std::string& text);
    // For a run with no one to answer (a silent install): from now on no message box is shown, and
    // the texts of ShowMessage, HandleException and MessageDlg go to report instead (a question is declined).
    void SetQuiet(std::function<void(const std::string&)> report) { quietReport_ = std::move(report); }
    // Runs fn, reporting any exception through HandleException (used around every event handler).
    void Guard(TObject* sender, const std::function<void()>& fn);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);
    // A hidden top-level window that carries the title (made when first asked for).
    HWND Handle();
    void SetMainWindow(HWND window) { mainWindow_ = window; }

private:
    bool ProcessMessage();
    HWND DialogOwner() const;

    HWND handle_ = nullptr;
    HWND mainWindow_ = nullptr;
    std::string title_;
    bool terminated_ = false;
    bool terminateRequested_ = false;
    int exitCode_ = 0;
    bool comInitialized_ = false;
    std::function<void(const std::string&)> quietReport_;
    int paintOnly_ = 0;     // PaintOnly scopes alive
    DWORD lastPaint_ = 0;   // tick count of ProcessPaintMessages' last look at the queue
};
