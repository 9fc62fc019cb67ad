// What the portable core asks of the running application: message processing and modal message boxes.
// The Win32 application object installs its own; the defaults suit a command-line tool.
#pragma once
#include <functional>
#include <string>

enum class MsgDlgType { Warning, Error, Information, Confirmation };
enum class MsgDlgButtons { Ok, OkCancel };
enum class ModalResult { Ok, Cancel };

struct AppHooks {
    // Lets pending window messages be handled (a no-op without a window).
    std::function<void()> processMessages;
    // Shows a modal message box and returns the button chosen.
    std::function<ModalResult(const std::string& text, MsgDlgType type, MsgDlgButtons buttons)> messageDlg;
};

// The hooks in force; never empty.
AppHooks& Hooks();
inline void ProcessMessages() { Hooks().processMessages(); }
inline ModalResult MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons) {
    return Hooks().messageDlg(text, type, buttons);
}
