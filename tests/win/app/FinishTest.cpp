// The installer window's finish and close paths, with the real window resource and components: the
// product starts once however the finish sequence is entered, not at all when the close button comes
// first, and still when the close button is pressed while the sequence runs; a running copy is asked
// to close before it is ended.
#include <gtest/gtest.h>
#include <windows.h>


#include <fstream>
#include <string>

#include "app/Instala_Vardo_Scan_F.h"
#include "framework/Application.h"
#include "system/Execfile.h"
#include "system/FindWin.h"
#include "system/RunningCopy.h"

namespace {
std::string ProgramFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of('\\'));
}

std::string LogPath() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "vardo_scan.log";
}

int LoggedStarts() {
    std::ifstream log(LogPath());
    int lines = 0;
    for (std::string line; std::getline(log, line);) lines += !line.empty();
    return lines;
}

// A window read from the installer's own resource, as the program makes it, with the demo product
// (built beside this test) standing in for the installed one.
struct Window {
    Window() : form(new T_Finstall(nullptr)) {
        form->LoadFromResource("T_FINSTALL");
        form->install_folder = ProgramFolder();
    }
    ~Window() {
        const PROCESS_INFORMATION& started = form->ExecFile1->ProcessInfo();
        if (started.hProcess) TerminateProcess(started.hProcess, 0);
        delete form;
    }
    T_Finstall* form;
};
}  // namespace

TEST(Finish, TheProductStartsOnceWhenTheTimerFiresInsideTheButtonsSequence) {
    DeleteFileA(LogPath().c_str());
    Window w;
    // The timer falls due during the first tone of the sequence the button started.
    w.form->timerfinaliza->SetInterval(1);
    w.form->timerfinaliza->SetEnabled(true);
    Sleep(20);
    w.form->b_finalizarClick(w.form);
    EXPECT_FALSE(w.form->timerfinaliza->Enabled()) << "the timer's handler ran inside the sequence";
    EXPECT_TRUE(w.form->finishing);
    EXPECT_TRUE(Application().TerminateRequested());
    // And once more from the timer afterwards: still nothing new.
    w.form->timerfinalizaTimer(w.form);
    Sleep(1500);
    EXPECT_EQ(LoggedStarts(), 1);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    EXPECT_STREQ(cwd, ProgramFolder().c_str()) << "the product starts in the install folder";
}

TEST(Finish, TheCloseButtonDuringTheCompletionPanelKeepsTheProductFromStarting) {
    DeleteFileA(LogPath().c_str());
    Window w;
    w.form->w_fim->Show(true);
    w.form->l_sairClick(w.form);
    w.form->timerfinalizaTimer(w.form);
    w.form->b_finalizarClick(w.form);
    Sleep(1000);
    EXPECT_EQ(LoggedStarts(), 0);
    EXPECT_EQ(w.form->ExecFile1->ProcessInfo().hProcess, nullptr);
}

TEST(Finish, TheCloseButtonDuringTheSequenceLetsItRunToItsEnd) {
    DeleteFileA(LogPath().c_str());
    MSG quit;
    PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // left by the tests before: the tones must see the timer
    Window w;
    // The press falls during the first tone, before the product is started.
    auto* press = new TTimer(w.form);
    press->SetInterval(1);
    press->OnTimer.call = [&](TObject*) {
        press->SetEnabled(false);
        w.form->l_sairClick(w.form);
    };
    press->SetEnabled(true);
    Sleep(20);
    w.form->b_finalizarClick(w.form);
    EXPECT_FALSE(press->Enabled()) << "the press did not fall inside the sequence";
    Sleep(1500);
    EXPECT_EQ(LoggedStarts(), 1);
}

// The running-copy check ends a process only while it still owns a window titled "vardo_scan": the
// list it works from may be older than the window.
// The product is asked to close first: one that does closes by itself (its own exit code), one that
// ignores the request is ended once its time is up, and only while it still owns the titled window.
TEST(RunningCopy, AsksFirstAndEndsTheProcessOnlyWhileItStillOwnsTheTitledWindow) {
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "a product that refuses to close" : "a product that closes when asked");
        Window w;
        STARTUPINFOA si = {sizeof si};
        PROCESS_INFORMATION pi = {};
        std::string command = "\"" + ProgramFolder() + "\\Vardo_Scan.exe\"" + (refuses ? " --refuse-close" : "");
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        HWND product = nullptr;
        for (int i = 0; i < 100 && !product; ++i, Sleep(100)) product = FindWindowA(nullptr, "vardo_scan");
        ASSERT_NE(product, nullptr);
        w.form->WinList1->Refresh();
        const int index = w.form->WinList1->WindowList().IndexOf("vardo_scan");
        ASSERT_GE(index, 0);

        SetWindowTextA(product, "vardo_scan renomeado");  // the list still says "vardo_scan"
        w.form->TerminateProcess1Click(index, w.form);
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "a renamed window's process is spared";

        SetWindowTextA(product, "vardo_scan");
        const DWORD started = GetTickCount();
        w.form->TerminateProcess1Click(index, w.form);
        const DWORD took = GetTickCount() - started;
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, refuses ? 0xFFFFFFFFu : 0u);
        if (refuses) EXPECT_GE(took + 100, kCloseWaitMs) << "ended only once its time to close was up";
        else EXPECT_LT(took, kCloseWaitMs) << "no wait beyond its closing";
        // Its window is gone now; the stale entry names a process that no longer owns it.
        w.form->TerminateProcess1Click(index, w.form);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Application().Initialize();
    RegisterInstallerClasses();
    return RUN_ALL_TESTS();
}
