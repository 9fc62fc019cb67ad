// The application object: message loop, pending-message processing, the request to end and the
// default exception report (Win32).
#include "Application.h"

#include <objbase.h>

#include "AppHooks.h"

namespace {
const char kWindowClass[] = "TApplication";

UINT DialogFlags(MsgDlgType type, MsgDlgButtons buttons) {
    UINT flags = buttons == MsgDlgButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    switch (type) {
        case MsgDlgType::Warning: flags |= MB_ICONWARNING; break;
        case MsgDlgType::Error: flags |= MB_ICONERROR; break;
        case MsgDlgType::Information: flags |= MB_ICONINFORMATION; break;
        case MsgDlgType::Confirmation: flags |= MB_ICONQUESTION; break;
    }
    return flags;
}
}  // namespace

TApplication& Application() {
    static TApplication* app = new TApplication();  // lives until the process ends
    return *app;
}

TApplication::TApplication() : TComponent(nullptr) {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    name = name.substr(name.find_last_of("\\/:") + 1);
    title_ = name.substr(0, name.rfind('.'));
}

HWND TApplication::Handle() {
    // Made on first use only: a window costs start-up time, and most runs never ask for this one.
    if (!handle_) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kWindowClass;
        RegisterClassA(&wc);
        handle_ = CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, title_.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    }
    return handle_;
}

TApplication::~TApplication() { Finalize(); }

void TApplication::Finalize() {
    if (handle_) DestroyWindow(handle_);
    handle_ = nullptr;
    if (comInitialized_) CoUninitialize();
    comInitialized_ = false;
}

void TApplication::Initialize() {
    comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
    Hooks().processMessages = [this] { ProcessMessages(); };
    Hooks().messageDlg = [this](const std::string& text, MsgDlgType type, MsgDlgButtons buttons) {
        // A quiet run has nobody to answer: the question is reported and taken as declined, so that a
        // prompt (the engine's "insert disk" among them) can never hold an unattended run for ever.
        if (quietReport_) {
            quietReport_(text);
            return buttons == MsgDlgButtons::OkCancel ? ModalResult::Cancel : ModalResult::Ok;
        }
        const int r = MessageBoxA(DialogOwner(), text.c_str(), title_.c_str(), DialogFlags(type, buttons) | MB_TASKMODAL);
        return r == IDOK ? ModalResult::Ok : ModalResult::Cancel;
    };
}

HWND TApplication::DialogOwner() const {
    // A box belongs to the main window while it is on screen, so that it stays above it.
    return mainWindow_ && IsWindowVisible(mainWindow_) ? mainWindow_ : nullptr;
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    if (handle_) SetWindowTextA(handle_, title.c_str());
}

bool TApplication::ProcessMessage() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        exitCode_ = static_cast<int>(msg.wParam);
        return true;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

void TApplication::ProcessMessages() {
    if (paintOnly_) {
        ProcessPaintMessages();
        return;
    }
    while (!terminated_ && ProcessMessage()) {
    }
}

void TApplication::ProcessPaintMessages() {
    const DWORD now = GetTickCount();
    if (now - lastPaint_ < 50) return;  // unsigned: right across the counter's wrap too
    lastPaint_ = now;
    // Looking at the queue is what shows the system that the program is alive; messages that other
    // threads send are handled inside the look, as they must be. Of the posted ones only paint messages
    // leave the queue, a bounded number: a window that never validates cannot hold us here.
    MSG msg;
    for (int i = 0; i < 64 && PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) DispatchMessageA(&msg);
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

int TApplication::Run() {
    Handle();  // from now on the title can be found by another copy of the program
    while (!terminated_) {
        if (!ProcessMessage()) WaitMessage();
    }
    return exitCode_;
}

void TApplication::Terminate() {
    terminateRequested_ = true;
    PostQuitMessage(0);
}

void TApplication::HandleException(TObject*, const std::exception& error) {
    if (quietReport_) return quietReport_(error.what());
    MessageBoxA(DialogOwner(), error.what(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void TApplication::ShowMessage(const std::string& text) {
    if (quietReport_) return quietReport_(text);
    MessageBoxA(DialogOwner(), text.c_str(), title_.c_str(), MB_OK | MB_TASKMODAL);
}

void TApplication::Guard(TObject* sender, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        HandleException(sender, e);
    }
}
