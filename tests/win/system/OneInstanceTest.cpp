// Single-instance guard tests: one guard per window, the mutex, later copies, real copies side by side.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support.h"
#include "framework/Application.h"
#include "framework/Threads.h"
#include "system/OneInstance.h"

using namespace testing_support;

namespace {
// Drives the single-instance guard at two levels. Tests inside this process attach a guard to a
// window, call Loaded by hand and inspect the mutex, the message queue, the dialogs and the
// windows. Tests with real child processes tell the outcome from exit codes, 0 for a copy that
// kept running and 3 for one asked to end. The named mutex, the thread's message queue and the
// application title are shared by all these tests, so each test has to leave them as it found
// them.
bool MutexExists(const std::string& name) {
    const HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (h) CloseHandle(h);
    return h != nullptr;
}

bool TakeQuitRequest() {
    // The request is removed as well as reported, or one case's WM_QUIT would still be queued when
    // the next case expects none.
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

// Stands for another copy of this program: holds the guard mutex.
class OtherCopy {
public:
    // Only the existence of the name matters, so the mutex is created without being owned; the
    // open handle keeps the name alive.
    OtherCopy() : mutex_(CreateMutexA(nullptr, FALSE, GuardMutexName().c_str())) {}
    ~OtherCopy() { CloseHandle(mutex_); }

private:
    HANDLE mutex_;
};
}  // namespace

TEST(OneInstanceCreate, OneGuardPerWindowAndAnOwnerIsRequired) {
    TComponent window(nullptr);
    window.SetName("_Finstall");
    // The window owns the guard, so the pointer is not kept.
    new TOneInstance(&window);
    try {
        new TOneInstance(&window);
        ADD_FAILURE() << "a second guard was accepted";
    } catch (const Exception& e) {
        // The escape \xe1 ends at the space after it; a hex digit there would be read as part of
        // the same character. The text closes with the owner's name.
        EXPECT_STREQ(e.what(), "Programa j\xe1 esta rodando. _Finstall");
    }
    // The refused guard must not stay behind in the window's component list.
    EXPECT_EQ(window.Components().size(), 1u);
    EXPECT_THROW(TOneInstance(nullptr), Exception);
}

TEST(OneInstanceCheck, FirstCopyHoldsTheMutexNamedAfterTheProgramUntilDestroyed) {
    EXPECT_EQ(GuardMutexName(), "system_wintests.exe");
    // A mutex left by an earlier test or another running copy would make this guard a later copy,
    // so the test stops here.
    ASSERT_FALSE(MutexExists(GuardMutexName()));
    {
        TComponent window(nullptr);
        auto* guard = new TOneInstance(&window);
        int reported = 0;
        guard->ApplicationExists.call = [&](TObject*) { ++reported; };
        // The check runs in Loaded, not in the constructor, which leaves time to set properties
        // and handlers first.
        guard->Loaded();
        EXPECT_TRUE(guard->OwnsMutex());
        EXPECT_TRUE(MutexExists(GuardMutexName()));
        EXPECT_EQ(reported, 0);
        EXPECT_FALSE(TakeQuitRequest());
        EXPECT_EQ(guard->AppTitle(), Application().Title());
    }
    // Leaving the block destroyed the window and its guard with it, which gave up the mutex.
    EXPECT_FALSE(MutexExists(GuardMutexName()));
}

TEST(OneInstanceCheck, DesignStateChecksNothing) {
    TComponent window(nullptr);
    auto* guard = new TOneInstance(&window);
    guard->SetState(csDesigning, true);
    guard->Loaded();
    EXPECT_FALSE(MutexExists(GuardMutexName()));
    EXPECT_FALSE(guard->OwnsMutex());
}

TEST(OneInstanceCheck, LaterCopyBySettings) {
    // The expected message and quit follow Terminate as it stands after the handler has run. The
    // last row starts with Terminate on, the handler turns it off, and the outcome is the same as
    // in the third row: short text, exclamation icon, no quit.
    const struct {
        bool terminate;
        bool informUser;
        bool handlerKeepsRunning;  // ApplicationExists sets Terminate False
        bool quits;
        const char* message;
        HICON icon;
    } cases[] = {
        {true, false, false, true, nullptr, nullptr},  // the installer's settings
        {true, true, false, true, TOneInstance::kRunningLong, LoadIconA(nullptr, IDI_HAND)},
        {false, true, false, false, TOneInstance::kRunningShort, LoadIconA(nullptr, IDI_EXCLAMATION)},
        {false, false, false, false, nullptr, nullptr},
        {true, true, true, false, TOneInstance::kRunningShort, LoadIconA(nullptr, IDI_EXCLAMATION)},
    };
    // Held across all cases, so every guard in the loop finds the mutex already taken.
    OtherCopy other;
    for (const auto& c : cases) {
        // Has to exist before Loaded, because a message box would otherwise block the test until
        // somebody closed it.
        DialogAnswerer boxes(Application().Title());
        TComponent window(nullptr);
        auto* guard = new TOneInstance(&window);
        guard->Terminate = c.terminate;
        guard->InformUser = c.informUser;
        int reported = 0;
        guard->ApplicationExists.call = [&](TObject* sender) {
            ++reported;
            EXPECT_EQ(sender, guard);
            if (c.handlerKeepsRunning) guard->Terminate = false;
        };
        guard->Loaded();
        const std::string what = std::string("Terminate ") + (c.terminate ? "on" : "off") + ", InformUser " +
                                 (c.informUser ? "on" : "off") + (c.handlerKeepsRunning ? ", handler keeps it" : "");
        EXPECT_FALSE(guard->OwnsMutex()) << what;
        EXPECT_EQ(reported, 1) << what;
        EXPECT_EQ(TakeQuitRequest(), c.quits) << what;
        const auto seen = boxes.seen();
        // Fatal on a mismatch, since seen[0] is read below.
        ASSERT_EQ(seen.size(), c.message ? 1u : 0u) << what;
        if (c.message) {
            EXPECT_EQ(seen[0].text, c.message) << what;
            // LoadIconA returns a shared handle for a system icon, so comparing handles is enough.
            EXPECT_EQ(seen[0].icon, c.icon) << what << ": wrong icon";
        }
    }
}

// The first copy as the framework builds it: a hidden application window that carries the title,
// and apart from it the form the user sees, minimised; both on a thread of their own that handles
// messages, as the other process would.
class FirstCopyWindows {
public:
    // Returns only after the thread has signalled that both windows exist, so app() and form() can
    // be read without a lock.
    explicit FirstCopyWindows(const std::string& title) {
        const HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Started in the body, not in the initialiser list: by now the later members have their
        // defaults, which can no longer overwrite what the thread stores.
        thread_ = Thread([this, made, title] {
            threadId_ = GetCurrentThreadId();
            app_ = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   nullptr, nullptr);
            // The caption differs from the title, so a search by title finds the hidden window and
            // not this form.
            form_ = CreateWindowExA(0, "STATIC", "_Finstall", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                                    nullptr, nullptr);
            ShowWindow(form_, SW_MINIMIZE);
            SetEvent(made);
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
            // A window can be destroyed only by the thread that created it, so this happens here
            // and not in the destructor.
            DestroyWindow(form_);
            DestroyWindow(app_);
        });
        WaitForSingleObject(made, INFINITE);
        CloseHandle(made);
    }
    ~FirstCopyWindows() {
        // WM_QUIT makes GetMessageA return 0, which ends the loop and lets the thread destroy its
        // windows. The join must follow before the members go, as the thread still uses them.
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND app() const { return app_; }
    HWND form() const { return form_; }

private:
    Thread thread_;
    DWORD threadId_ = 0;
    HWND app_ = nullptr, form_ = nullptr;
};

TEST(OneInstanceCheck, LaterCopyBringsTheFirstCopysFormForward) {
    const std::string savedTitle = Application().Title();
    const std::string title = UniqueName("FirstCopy");
    FirstCopyWindows first(title);
    ASSERT_TRUE(IsIconic(first.form()));
    Application().SetTitle(title);  // this copy's own application window carries the same title
    Application().Handle();
    {
        OtherCopy other;
        TComponent window(nullptr);
        auto* guard = new TOneInstance(&window);
        // Keeps a quit request out of the queue, where later tests would meet it.
        guard->Terminate = false;
        guard->RaisePriorInstance = true;
        guard->Loaded();
    }
    EXPECT_FALSE(IsIconic(first.form())) << "the first copy's form was not restored";
    EXPECT_EQ(GetForegroundWindow(), first.form()) << "the first copy's form is not in front";
    EXPECT_FALSE(IsWindowVisible(first.app())) << "the hidden application window was shown";
    // Raising the first copy leaves this copy's title empty, hence the saved title is put back
    // below.
    EXPECT_EQ(Application().Title(), "");
    Application().SetTitle(savedTitle);
}

TEST(OneInstanceProcesses, SecondCopyEndsACopyUnderAnotherNameRuns) {
    const std::string child = ChildProgram();
    ChildProcess first("guard 4000");
    ASSERT_TRUE(first.started());
    // Without this wait the second copy could reach the mutex first and the roles would be
    // swapped.
    ASSERT_TRUE(PumpUntil([] { return MutexExists("system_testchild.exe"); })) << "the first copy took no mutex";

    ChildProcess second("guard 0");
    EXPECT_EQ(second.Wait(), 3u) << "the second copy was not asked to end";

    TempDir dir;
    const std::string renamed = dir / "vardo_other_name.exe";
    ASSERT_TRUE(CopyFileA(child.c_str(), renamed.c_str(), FALSE));
    // The mutex is named after the executable file, so this copy looks for vardo_other_name.exe
    // and finds it free. It is declared after dir, so the process object goes before the folder
    // that holds its program.
    ChildProcess third("guard 0", renamed);
    EXPECT_EQ(third.Wait(), 0u) << "a copy under another name must have its own mutex";

    EXPECT_EQ(first.Wait(), 0u);
    EXPECT_FALSE(MutexExists("system_testchild.exe"));
}

TEST(OneInstanceProcesses, CopiesStartedTogetherLeaveExactlyOneRunning) {
    std::vector<std::unique_ptr<ChildProcess>> copies;
    // All four are started before any is waited for, so that they compete for the mutex.
    for (int i = 0; i < 4; ++i) copies.push_back(std::make_unique<ChildProcess>("guard 3000"));
    int running = 0, ended = 0;
    for (auto& copy : copies) {
        const DWORD code = copy->Wait();
        // Any other exit code, such as that of a crash, adds to neither sum, so the 1 and 3
        // expected below account for all four copies.
        running += code == 0;
        ended += code == 3;
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(ended, 3);
}
